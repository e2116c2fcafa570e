// The stored last-start time is read back from stored settings, which a user can edit.
#include <cstdint>
#include <string>

#include "platform/engine/core/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    engine::Ticks t = 0;
    if (engine::Clock::ParseText(text, t)) {
        // Whatever parses must print and parse back to the same instant.
        engine::Ticks again = 0;
        if (!engine::Clock::ParseText(engine::Clock::ToText(t), again) || again != t) __builtin_trap();
    }
    return 0;
}
