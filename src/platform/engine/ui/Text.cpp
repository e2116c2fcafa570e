#include "platform/engine/ui/Text.h"

namespace engine {

// A new text element starts dark grey.
Text::Text() { color = Color(50.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1.0f); }

Text::~Text() = default;

bool Text::SetFontSize(int size) {
    if (size < 0) return false;
    fontSize_ = size;
    return true;
}

}  // namespace engine
