/*
 * Turns serialized descriptor sets and .proto source into descriptors in one pool, finds types
 * there by name and creates empty messages of them. Both kinds of input end in Build, which first
 * has EnsureImported supply the imports; that may call Build again for another file of the set or
 * for one that ships with the library. Failures return false or null with the reason in error, and
 * files built before the failure stay in the pool. Messages made here depend on the factory and
 * the pool, so they must be gone before the schema object is.
 */
#include "platform/luabind/PbcSchema.h"

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <climits>
#include <map>
#include <set>

namespace luabind {

namespace gp = google::protobuf;

namespace {

// Keeps the first few build errors as "file: element: message" lines.
class BuildErrors : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*,
                  ErrorLocation, const std::string& message) override {
        // count_ goes on past the kept five, which is how Text knows to end with "; ...": seven
        // errors give five texts and that mark.
        if (count_++ >= kKept) return;
        if (!text_.empty()) text_ += "; ";
        text_ += filename;
        if (!element.empty()) text_ += ": " + element;
        text_ += ": " + message;
    }
    std::string Text() const {
        return count_ > kKept ? text_ + "; ..." : text_;
    }

private:
    static constexpr int kKept = 5;
    int count_ = 0;
    std::string text_;
};

// Syntax errors of .proto text, as "file:line:column: message" (1-based like compilers print).
class TextErrors : public gp::io::ErrorCollector {
public:
    explicit TextErrors(std::string_view fileName) : fileName_(fileName) {}
    void AddError(int line, gp::io::ColumnNumber column, const std::string& message) override {
        if (count_++ >= kKept) return;
        if (!text_.empty()) text_ += "; ";
        // The parser counts lines and columns from 0, so an error at 0, 4 is shown as 1:5.
        text_ += fileName_ + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message;
    }
    bool Any() const { return count_ > 0; }
    std::string Text() const { return count_ > kKept ? text_ + "; ..." : text_; }

private:
    static constexpr int kKept = 5;
    std::string fileName_;
    int count_ = 0;
    std::string text_;
};

// Descriptors write full names as ".game.Stats", but the pool looks them up as "game.Stats"; one
// leading dot is removed.
std::string WithoutLeadingDot(std::string_view name) {
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    return std::string(name);
}

}  // namespace

class PbcSchema::SetBuilder {
public:
    // Files of the set not built yet, by name. The pointers refer into the parsed set, which has
    // to outlive this object.
    std::map<std::string, const gp::FileDescriptorProto*> waiting;
    std::set<std::string> building;  // import cycle guard
};

// The factory's initializer reads pool_, so pool_ has to be declared before factory_ in the class.
PbcSchema::PbcSchema()
    : pool_(std::make_unique<gp::DescriptorPool>()),
      factory_(std::make_unique<gp::DynamicMessageFactory>(pool_.get())) {}

// Factory before pool: prototypes point into the pool's descriptors.
PbcSchema::~PbcSchema() {
    factory_.reset();
    pool_.reset();
}

// Looks in the pool, then in the set, then among the library's own files, so a set's own copy of a
// well-known file wins over the library's. Without a set, as for .proto text, other imports must
// have been registered before.
const gp::FileDescriptor* PbcSchema::EnsureImported(const std::string& name, SetBuilder* set, std::string& error) {
    if (const gp::FileDescriptor* have = pool_->FindFileByName(name)) return have;
    if (set != nullptr) {
        auto it = set->waiting.find(name);
        if (it != set->waiting.end()) return Build(*it->second, set, error);
    }
    // The well-known files (timestamp, any, wrappers...) come with the library: copy them in.
    if (const gp::FileDescriptor* known = gp::DescriptorPool::generated_pool()->FindFileByName(name)) {
        gp::FileDescriptorProto proto;
        known->CopyTo(&proto);
        return Build(proto, set, error);
    }
    error = "import \"" + name + "\" is not registered";
    return nullptr;
}

const gp::FileDescriptor* PbcSchema::Build(const gp::FileDescriptorProto& proto, SetBuilder* set, std::string& error) {
    const std::string& name = proto.name();
    if (set != nullptr) {
        // A name is still in building while its imports are being built. If a imports b and b
        // imports a, the second Build of a fails here, and the callers put "b" and then "a" in
        // front of the error.
        if (!set->building.insert(name).second) {
            error = "import cycle through \"" + name + "\"";
            return nullptr;
        }
    }
    for (const std::string& dependency : proto.dependency()) {
        if (EnsureImported(dependency, set, error) == nullptr) {
            error = "\"" + name + "\": " + error;
            return nullptr;
        }
    }
    BuildErrors errors;
    // The pool needs the imports built by now. It takes an identical file a second time, but
    // refuses different content under a known name.
    const gp::FileDescriptor* file = pool_->BuildFileCollectingErrors(proto, &errors);
    if (file == nullptr) {
        error = errors.Text();
        if (error.empty()) error = "\"" + name + "\" does not build";
    }
    if (set != nullptr) {
        set->building.erase(name);
        // Tells the loop in AddDescriptorSet that this file is done; proto itself stays valid, as
        // the set owns it.
        set->waiting.erase(name);
    }
    return file;
}

bool PbcSchema::AddDescriptorSet(std::string_view bytes, std::string& error) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        error = "descriptor set too large";
        return false;
    }
    gp::FileDescriptorSet fileSet;
    if (!fileSet.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        error = "not a serialized FileDescriptorSet";
        return false;
    }
    SetBuilder set;
    // All names are collected before the first Build, so files may come in any order, importers
    // ahead of their imports.
    for (const gp::FileDescriptorProto& file : fileSet.file()) {
        if (file.name().empty()) {
            error = "a file of the set has no name";
            return false;
        }
        if (!set.waiting.emplace(file.name(), &file).second) {
            error = "the set holds \"" + file.name() + "\" twice";
            return false;
        }
    }
    for (const gp::FileDescriptorProto& file : fileSet.file()) {
        // Already built as an import of an earlier one?
        if (set.waiting.count(file.name()) == 0) continue;
        if (Build(file, &set, error) == nullptr) return false;
    }
    return true;
}

bool PbcSchema::AddProtoText(std::string_view fileName, std::string_view text, std::string& error) {
    if (fileName.empty()) {
        error = "a .proto file needs a name";
        return false;
    }
    // Editors like to start files with a byte order mark; the tokenizer does not.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        error = "\"" + std::string(fileName) + "\" is too large";
        return false;
    }
    gp::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
    TextErrors syntaxErrors(fileName);
    gp::io::Tokenizer tokenizer(&input, &syntaxErrors);
    gp::compiler::Parser parser;
    // Tokenizer and parser share one collector, so their errors come out as one list.
    parser.RecordErrorsTo(&syntaxErrors);
    gp::FileDescriptorProto proto;
    bool parsed = false;
    {
        // Files without a syntax line are proto2, as always; the library would warn on the console.
        gp::LogSilencer quiet;
        parsed = parser.Parse(&tokenizer, &proto);
    }
    if (!parsed || syntaxErrors.Any()) {
        error = syntaxErrors.Any() ? syntaxErrors.Text() : std::string(fileName) + ": does not parse";
        return false;
    }
    // The parser leaves the name empty, and later files find this one by it when they import it.
    proto.set_name(std::string(fileName));
    return Build(proto, nullptr, error) != nullptr;
}

// Null for an unknown name; a found descriptor belongs to the pool.
const gp::Descriptor* PbcSchema::FindMessage(std::string_view fullName) const {
    return pool_->FindMessageTypeByName(WithoutLeadingDot(fullName));
}

const gp::EnumDescriptor* PbcSchema::FindEnum(std::string_view fullName) const {
    return pool_->FindEnumTypeByName(WithoutLeadingDot(fullName));
}

// The prototype stays with the factory, while the new message belongs to the caller, who must
// delete it.
gp::Message* PbcSchema::NewMessage(const gp::Descriptor* type) {
    const gp::Message* prototype = factory_->GetPrototype(type);
    return prototype != nullptr ? prototype->New() : nullptr;
}

}  // namespace luabind
