/*
 * Encodes the pack's resources and settings as byte vectors, without touching the disk itself. The
 * two protobuf messages map resource keys to their data and share one deterministic serializer,
 * while the settings become JSON text enciphered in place. ResourcePaths records just the names
 * for which PackagedName departs from the bundle file name.
 */
#include "app/pack/ListWriter.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <climits>
#include <nlohmann/json.hpp>

#include "app/pack/ContentFolder.h"
#include "app/pack/PackError.h"
#include "net/Rc4.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"

namespace {

std::vector<uint8_t> SerializeDeterministic(const google::protobuf::MessageLite& message) {
    std::string out;
    {
        // The coded stream buffers its output and trims the string when it is destroyed, so `out`
        // has its final length only after this scope ends.
        google::protobuf::io::StringOutputStream stream(&out);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        if (!message.SerializeToCodedStream(&coded)) throw PackError("a resource list could not be encoded");
    }
    return {out.begin(), out.end()};
}

}  // namespace

int32_t ListWriter::SizeKiB(size_t bytes) {
    // Rounds up without adding to `bytes`, which could wrap: 1024 gives 1023 / 1024 + 1 = 1, and
    // 1025 gives 2. Zero is handled apart because 0 - 1 would wrap to the largest size_t.
    const size_t kib = bytes == 0 ? 1 : (bytes - 1) / 1024 + 1;
    return kib > INT32_MAX ? INT32_MAX : static_cast<int32_t>(kib);
}

std::string ListWriter::PackagedName(const PlannedResource& resource) {
    if (!resource.packageName.empty()) return resource.packageName;
    return Base::ResourceManager::GetResourceFileName(resource.key, resource.suffix);
}

std::vector<uint8_t> ListWriter::ResourceList(const std::vector<PackedResource>& resources) {
    Base::NewResourceDatas list;
    auto& map = *list.mutable_resources();
    for (const auto& r : resources) {
        Base::NewResourceData data;
        data.set_path(r.plan.ProjectPath());
        data.set_type(static_cast<Base::ResourceType>(r.plan.type));
        data.set_crc(r.crc);
        data.set_size(SizeKiB(r.size));
        for (const auto& key : r.plan.depends) data.add_depends(key);
        data.set_suffix(r.plan.suffix);
        // A resource outside a combined file leaves all four fields unset.
        if (!r.rootname.empty()) {
            data.set_rootname(r.rootname);
            data.set_startpos(r.startpos);
            data.set_endpos(r.endpos);
            data.set_bigfile(true);
        }
        // Keys need to be unique among the resources; a repeated key would replace the earlier
        // entry.
        map[r.plan.key] = std::move(data);
    }
    return SerializeDeterministic(list);
}

std::optional<std::vector<uint8_t>> ListWriter::ResourcePaths(const std::vector<PackedResource>& resources) {
    Base::ResourcePaths paths;
    for (const auto& r : resources) {
        if (r.plan.packaged && !r.plan.packageName.empty()) (*paths.mutable_savepaths())[r.plan.key] = r.plan.packageName;
    }
    // PackageWriter adds no "paths.ab" when it gets nullopt.
    if (paths.savepaths().empty()) return std::nullopt;
    return SerializeDeterministic(paths);
}

std::vector<uint8_t> ListWriter::BuildSettings(const ContentSettings& settings) {
    const nlohmann::json record = {
        {"MiniBuild", settings.MiniBuild},       {"SelectIp", settings.SelectIp},
        {"Debug", settings.Debug},               {"UploadLogUrl", settings.UploadLogUrl},
        {"DownloadName", settings.DownloadName},
    };
    // ensure_ascii: the client decodes the file as ASCII.
    const std::string text = record.dump(-1, ' ', true);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    Rc4::ApplyDefaultKey(bytes.data(), bytes.size());
    return bytes;
}
