/*
 * Scans the bytes once, tracking open brackets and whether it is inside a string, and stops at the
 * first bracket past the limit.
 */
#include "platform/engine/assets/JsonNesting.h"

namespace engine {

std::optional<size_t> FindJsonNestingPast(std::span<const uint8_t> text, size_t maxDepth) {
    size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = text[i];
        if (inString) {
            if (escaped) {
                // The byte after a backslash is passed over, so an escaped quote does not end the
                // string.
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The test on depth keeps unmatched closing brackets from wrapping the unsigned count
            // below zero.
            if (++depth > maxDepth) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace engine
