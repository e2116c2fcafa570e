#pragma once
// PatchConfig: the patch server's "patchs.txt": the client version the patches lead to and, per
// distribution channel, the whole packages and the patches from older packages. Sizes are KiB;
// MD5s are of whole package files.
//
// Parse follows GatewayConfig's rule: missing or null members keep their defaults, a member of
// the wrong type makes the whole file unreadable, and sizes written as strings are read with a
// warning.
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/Result.h"

namespace Base {

struct PatchConfig {
    struct ChannelPatch {
        std::string oldVersion;  // the client version the patch applies to
        std::string patch_all;   // file name below the patch URL, full package
        std::string oldmd5_all;  // MD5 of the package it applies to
        int size_all = 0;
        std::string patch_mini;  // the same for the mini package
        std::string oldmd5_mini;
        int size_mini = 0;
    };
    struct Channel {
        std::string sdk;
        std::string platform;
        std::string source;
        std::string md5_all;  // the whole full package
        int size_all = 0;
        std::string md5_mini;  // the whole mini package
        int size_mini = 0;
        std::vector<ChannelPatch> patchs;
    };

    std::string newVersion;
    std::vector<Channel> channels;

    // Why not, for text that is not a JSON object of these members.
    static sys::Result<PatchConfig> Parse(std::string_view json);
};

}  // namespace Base
