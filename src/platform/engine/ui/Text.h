#pragma once
// Text: a graphic that shows a string in a font, at a size, aligned in its rectangle.
//
// The text generator lays it out (TextGenerator.h): one quad per character, markup kept as
// empty quads, character and line records, preferred sizes, best fit. The layout is kept and
// made again only when the string, a setting, the rectangle's size or the font's glyph atlas
// changed, so components above it (rich text, letter spacing) read the records of what is drawn.
// Its mesh is the layout's quads without the closing one, with texture coordinates in the font's
// glyph atlas. Without a font, or with one whose bytes are not a font, the engine's default font
// (DejaVu Sans) is used. One unit of the rectangle is one pixel of the layout. Main thread.
#include <memory>
#include <string>

#include "platform/engine/text/TextGenerator.h"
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
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;

    int fontSize() const { return fontSize_; }
    // False (nothing changed) below 0.
    bool SetFontSize(int size);

    // The face the text is laid out in (its font's, else the default); null when not even the
    // default reads.
    std::shared_ptr<text::FontFace> fontFace() const;
    float pixelsPerUnit() const { return 1.0f; }
    // The settings of a layout in a rectangle of that size.
    text::TextGenerationSettings GetGenerationSettings(const Vector2& extents) const;
    // The layout of the text in its rectangle, up to date.
    const text::TextGenerator& cachedTextGenerator();
    // The laid-out string: the text itself here; rich text shows another.
    virtual const std::string& layoutText() { return text; }

    // Without wrapping, and wrapped in the rectangle's width.
    float preferredWidth();
    float preferredHeight();

    bool drawsMesh() const override { return true; }

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    int fontSize_ = 14;
    text::TextGenerator generator_;
    text::TextGenerator measure_;
    // What the kept layout was made from.
    std::string laidOut_;
    text::TextGenerationSettings laidOutWith_;
    bool laidOutOnce_ = false;
};

}  // namespace engine
