// Input files for `zorv run --input` come from whoever runs the client.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/engine/input/InputScript.h"

using engine::InputEvent;
using engine::InputScript;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const InputScript script = InputScript::Parse(text, 64, 48);
    int lines = 1;
    for (char c : text) lines += c == '\n';
    // Every event kept is on the reference screen, in time order, with a finite duration.
    const auto onScreen = [&script](const engine::Vector2& p) {
        return p.x >= 0 && p.y >= 0 && p.x < static_cast<float>(script.referenceWidth) &&
               p.y < static_cast<float>(script.referenceHeight);
    };
    if (script.referenceWidth < 1 || script.referenceHeight < 1) __builtin_trap();
    double previous = 0;
    int lastLine = 0;
    for (const InputEvent& e : script.events) {
        if (!(e.time >= previous) || !std::isfinite(e.time) || !(e.duration >= 0) || !std::isfinite(e.duration))
            __builtin_trap();
        if (e.line <= lastLine || e.line > lines) __builtin_trap();
        if (e.type == InputEvent::Type::Wait ? e.target.empty() : !onScreen(e.from) || !onScreen(e.to)) __builtin_trap();
        // A gesture's second finger stays on the screen too, and lifts within the gesture.
        if (e.type == InputEvent::Type::Gesture && (!onScreen(e.from2) || !onScreen(e.to2) || !(e.lift < e.duration)))
            __builtin_trap();
        previous = e.time;
        lastLine = e.line;
    }
    // Every bad line is named once, in order, with a reason.
    lastLine = 0;
    for (const auto& error : script.errors) {
        if (error.line <= lastLine || error.line > lines || error.reason.empty()) __builtin_trap();
        lastLine = error.line;
    }
    return 0;
}
