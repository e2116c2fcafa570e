#pragma once
// Text: a graphic that shows a string in a font, at a size, aligned in its rectangle.
//
// Only the settings are kept for now: the text generator (glyph metrics, one quad per character,
// preferred size, best fit) is not part of the engine yet, so nothing is laid out. Main thread.
#include <memory>
#include <string>

#include "platform/engine/text/TextStyle.h"
#include "platform/engine/ui/Graphic.h"

namespace engine {

class Font;

class Text : public Graphic {
public:
    Text();
    ~Text() override;

    std::string text;
    std::shared_ptr<Font> font;  // none: the engine's default font
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    float lineSpacing = 1.0f;
    bool supportRichText = true;
    bool resizeTextForBestFit = false;
    // The font sizes best fit stays between.
    int resizeTextMinSize = 10;
    int resizeTextMaxSize = 40;

    int fontSize() const { return fontSize_; }
    // False (nothing changed) below 0.
    bool SetFontSize(int size);

private:
    int fontSize_ = 14;
};

}  // namespace engine
