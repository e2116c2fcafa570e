#pragma once
// The message schemas one Lua state has registered for the "pbc" module: a descriptor pool fed
// with serialized descriptor sets and .proto source text, and the factory that makes dynamic
// messages of its types.
//
// Imports resolve among the files registered before, the other files of the same set, and the
// well-known files linked into the protobuf library (google/protobuf/*.proto). Registering a
// file that is already there with the same content does nothing; different content under the same
// name is an error. No Lua in here: the script glue is PbcCodec and Pbc.
#include <memory>
#include <string>
#include <string_view>

namespace google::protobuf {
class Descriptor;
class DescriptorPool;
class DynamicMessageFactory;
class EnumDescriptor;
class FileDescriptor;
class FileDescriptorProto;
class Message;
}  // namespace google::protobuf

namespace luabind {

class PbcSchema {
public:
    PbcSchema();
    ~PbcSchema();
    PbcSchema(const PbcSchema&) = delete;
    PbcSchema& operator=(const PbcSchema&) = delete;

    // A serialized FileDescriptorSet. Files come in any order; each is built after its imports.
    // On failure `error` says which file and why; files built before the failing one stay.
    bool AddDescriptorSet(std::string_view bytes, std::string& error);
    // One .proto file's source text, registered under `fileName` (the name others import it by).
    bool AddProtoText(std::string_view fileName, std::string_view text, std::string& error);

    // Full names, with or without the leading dot; nullptr when not registered.
    const google::protobuf::Descriptor* FindMessage(std::string_view fullName) const;
    const google::protobuf::EnumDescriptor* FindEnum(std::string_view fullName) const;

    // A new empty message of a registered type; the caller deletes it before this schema goes.
    google::protobuf::Message* NewMessage(const google::protobuf::Descriptor* type);

private:
    // Builds `proto` after making sure each of its imports is in the pool; `set` holds the other
    // files of a descriptor set still waiting to be built (nullptr for a single file).
    class SetBuilder;
    const google::protobuf::FileDescriptor* EnsureImported(const std::string& name, SetBuilder* set,
                                                           std::string& error);
    const google::protobuf::FileDescriptor* Build(const google::protobuf::FileDescriptorProto& proto,
                                                  SetBuilder* set, std::string& error);

    std::unique_ptr<google::protobuf::DescriptorPool> pool_;
    std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
};

}  // namespace luabind
