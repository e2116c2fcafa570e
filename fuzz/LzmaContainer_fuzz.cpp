// LZMA containers arrive from the content server and from packed archives on disk.
#include <cstdint>
#include <span>

#include "base/LzmaContainer.h"
#include "platform/engine/core/Console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (engine::Console::SetEcho(false), true);
    (void)quiet;
    // A small bound keeps forged lengths cheap; the decoder must refuse them before allocating.
    auto out = Base::LzmaContainer::Decode(std::span<const uint8_t>(data, size), nullptr, 1 << 20);
    if (out && out->size() > (1u << 20)) __builtin_trap();
    return 0;
}
