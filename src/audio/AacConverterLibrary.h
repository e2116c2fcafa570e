#pragma once
// AacConverterLibrary: the native library "aac_converter" (libaac_converter.so,
// platform/aac/AacConverter.h), opened by name at run time where the client keeps its native
// libraries (platform/sys/NativeLibrary.h). Functions() opens it and looks up every function on
// first use; a missing library or function throws std::runtime_error naming it, on every call
// until it is there (success is kept for the process). Any thread.
#include <optional>
#include <string>
#include <vector>

#include "platform/aac/AacConverter.h"

namespace Base {

class AacConverterLibrary {
public:
    AacConverterLibrary() = delete;

    static constexpr const char* kName = "aac_converter";  // libaac_converter.so

    struct Calls {
        decltype(&::StartEncode) StartEncode;
        decltype(&::EncodeOneFrame) EncodeOneFrame;
        decltype(&::EndEncode) EndEncode;
        decltype(&::StartDecode) StartDecode;
        decltype(&::DecodeOneFrame) DecodeOneFrame;
        decltype(&::EndDecode) EndDecode;
        decltype(&::AacConverterPcmCodec) PcmCodec;
        decltype(&::AacConverterAacCodec) AacCodec;
        decltype(&::AacConverterAacOutput) AacOutput;
        decltype(&::AacConverterMp3Output) Mp3Output;
    };

    static const Calls& Functions();

    // The folders the library is looked for in instead of the usual order (no system search);
    // std::nullopt restores that order. The functions found are forgotten and looked for again at
    // the next Functions(): call it while no handle uses them.
    static void SetLibraryFolders(std::optional<std::vector<std::string>> folders);
};

}  // namespace Base
