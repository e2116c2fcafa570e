/*
 * Converts the text of the patch configuration into a PatchConfig, from the root through its
 * channels to their patches. ReadChannel and ReadPatch build one element each and report trouble
 * by throwing, and Parse gathers those exceptions, along with JSON syntax errors, in one catch.
 * The result is therefore either a complete configuration or a failure with the exception's text.
 */
#include "update/PatchConfig.h"

#include <nlohmann/json.hpp>

#include "update/JsonFields.h"

namespace Base {
namespace {

namespace F = JsonFields;

PatchConfig::ChannelPatch ReadPatch(const nlohmann::json& v) {
    // A null element is not skipped the way a null member is: it is no object, so it fails the
    // whole parse.
    F::RequireObject(v, "an element of \"patchs\"");
    PatchConfig::ChannelPatch p;
    F::Read(v, "oldVersion", p.oldVersion);
    F::Read(v, "patch_all", p.patch_all);
    F::Read(v, "oldmd5_all", p.oldmd5_all);
    F::Read(v, "size_all", p.size_all);
    F::Read(v, "patch_mini", p.patch_mini);
    F::Read(v, "oldmd5_mini", p.oldmd5_mini);
    F::Read(v, "size_mini", p.size_mini);
    return p;
}

PatchConfig::Channel ReadChannel(const nlohmann::json& v) {
    F::RequireObject(v, "an element of \"channels\"");
    PatchConfig::Channel c;
    F::Read(v, "sdk", c.sdk);
    F::Read(v, "platform", c.platform);
    F::Read(v, "source", c.source);
    F::Read(v, "md5_all", c.md5_all);
    F::Read(v, "size_all", c.size_all);
    F::Read(v, "md5_mini", c.md5_mini);
    F::Read(v, "size_mini", c.size_mini);
    if (const nlohmann::json* patchs = F::Array(v, "patchs")) {
        for (const auto& p : *patchs) c.patchs.push_back(ReadPatch(p));
    }
    return c;
}

}  // namespace

sys::Result<PatchConfig> PatchConfig::Parse(std::string_view json) {
    try {
        const nlohmann::json root = nlohmann::json::parse(json.begin(), json.end());
        F::RequireObject(root, "the patch configuration");
        PatchConfig config;
        F::Read(root, "newVersion", config.newVersion);
        // A missing or null list gives a null pointer here and leaves channels empty, which still
        // counts as success.
        if (const nlohmann::json* channels = F::Array(root, "channels")) {
            for (const auto& c : *channels) config.channels.push_back(ReadChannel(c));
        }
        return config;
    } catch (const std::exception& e) {
        return sys::Fail(e.what());
    }
}

}  // namespace Base
