/*
 * Resolves the codec's entry points once and hands out one shared table of function pointers.
 * Functions() opens the library and fills the table under a mutex, and later calls return the kept
 * table. SetLibraryFolders empties it under the same mutex, which makes the next Functions()
 * search again.
 */
#include "audio/AacConverterLibrary.h"

#include <mutex>
#include <stdexcept>

#include "log/Debugger.h"
#include "platform/sys/NativeLibrary.h"

namespace Base {
namespace {

constexpr const char* kFile = "libaac_converter.so";

struct State {
    std::mutex lock;
    std::optional<std::vector<std::string>> folders;
    bool found = false;
    AacConverterLibrary::Calls calls{};
};

State& GetState() {
    static State* state = new State;  // encoder workers may still call in while the process exits
    return *state;
}

// F is deduced from the field, whose type comes from the header's declaration, so the cast does
// not catch a name paired with the wrong field.
template <class F>
void Bind(const sys::NativeLibrary& library, const char* name, F& out) {
    void* symbol = sys::FindSymbol(library, name);
    if (!symbol)
        throw std::runtime_error(std::string("the native library \"") + AacConverterLibrary::kName + "\" (" + library.path +
                                 ") has no function \"" + name + "\"");
    out = reinterpret_cast<F>(symbol);
}

}  // namespace

const AacConverterLibrary::Calls& AacConverterLibrary::Functions() {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.found) return state.calls;
    auto library = sys::OpenNativeLibrary(kFile, state.folders);
    if (!library)
        throw std::runtime_error(std::string("the native library \"") + kName + "\" cannot be loaded: " + library.message());
    // Bind throws at the first missing name, so the table is filled locally: a partial set never
    // reaches state.calls, and found stays false for the next try.
    Calls calls{};
    Bind(*library, "StartEncode", calls.StartEncode);
    Bind(*library, "EncodeOneFrame", calls.EncodeOneFrame);
    Bind(*library, "EndEncode", calls.EndEncode);
    Bind(*library, "StartDecode", calls.StartDecode);
    Bind(*library, "DecodeOneFrame", calls.DecodeOneFrame);
    Bind(*library, "EndDecode", calls.EndDecode);
    Bind(*library, "AacConverterPcmCodec", calls.PcmCodec);
    Bind(*library, "AacConverterAacCodec", calls.AacCodec);
    Bind(*library, "AacConverterAacOutput", calls.AacOutput);
    Bind(*library, "AacConverterMp3Output", calls.Mp3Output);
    state.calls = calls;
    state.found = true;
    Debugger::Log(std::string("AacConverterLibrary: native library \"") + kName + "\" from " + library->path);
    return state.calls;
}

void AacConverterLibrary::SetLibraryFolders(std::optional<std::vector<std::string>> folders) {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.folders = std::move(folders);
    state.found = false;
    // References returned earlier point at this same table, so their holders see null pointers
    // from here on.
    state.calls = Calls{};
}

}  // namespace Base
