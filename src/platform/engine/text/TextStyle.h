#pragma once
// How a text sits in its rectangle and how its characters look: the settings a text component
// hands the text generator, shared by the component and the generator.
#include <cstdint>

#include "platform/engine/core/Color.h"

namespace engine {

// Where text sits in its rectangle.
enum class TextAnchor {
    UpperLeft = 0,
    UpperCenter = 1,
    UpperRight = 2,
    MiddleLeft = 3,
    MiddleCenter = 4,
    MiddleRight = 5,
    LowerLeft = 6,
    LowerCenter = 7,
    LowerRight = 8,
};

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

// Lines wider than the rectangle wrap, or run on past its edge.
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
// Lines below the rectangle are dropped, or shown past its edge.
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };

namespace text {

// The look of a stretch of characters: the base settings, changed by rich-text tags.
struct CharStyle {
    float size = 14;
    bool sizeFromMarkup = false;  // a <size> tag set it; otherwise it follows the text's size
    bool bold = false;
    bool italic = false;
    Color32 color{255, 255, 255, 255};
    bool operator==(const CharStyle&) const = default;
};

}  // namespace text
}  // namespace engine
