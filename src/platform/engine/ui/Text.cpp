/*
 * Lays out a string in its rectangle and turns the layout into quads. GetGenerationSettings
 * gathers the fields into one record; cachedTextGenerator compares that record and the string with
 * those of the last layout and runs the generator only on a difference. OnPopulateMesh draws from
 * this kept layout, while the preferred sizes use a second generator and so leave it alone. The
 * public fields can be written without any notice, which is why the comparison happens on each
 * request.
 */
#include "platform/engine/ui/Text.h"

#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/core/Rect.h"
#include "platform/engine/text/FontFace.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/VertexHelper.h"

namespace engine {

namespace {

// Decides whether the kept layout may be reused. A setting left out of this comparison would not
// cause a new layout when it changes.
bool SameSettings(const text::TextGenerationSettings& a, const text::TextGenerationSettings& b) {
    return a.font == b.font && a.generationExtents == b.generationExtents && a.pivot == b.pivot &&
           a.textAnchor == b.textAnchor && a.fontSize == b.fontSize && a.fontStyle == b.fontStyle &&
           a.lineSpacing == b.lineSpacing && a.richText == b.richText && a.resizeTextForBestFit == b.resizeTextForBestFit &&
           a.resizeTextMinSize == b.resizeTextMinSize && a.resizeTextMaxSize == b.resizeTextMaxSize &&
           a.horizontalOverflow == b.horizontalOverflow && a.verticalOverflow == b.verticalOverflow && a.color == b.color;
}

}  // namespace

// A new text element starts dark grey.
Text::Text() { color = Color(50.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1.0f); }

Text::~Text() = default;

bool Text::SetFontSize(int size) {
    if (size < 0) return false;
    fontSize_ = size;
    return true;
}

std::shared_ptr<text::FontFace> Text::fontFace() const {
    if (font) {
        // A font without a usable face falls through to the default one.
        if (auto face = font->face()) return face;
    }
    return text::DefaultFontFace();
}

text::TextGenerationSettings Text::GetGenerationSettings(const Vector2& extents) const {
    text::TextGenerationSettings s;
    s.font = fontFace();
    s.generationExtents = extents;
    const auto rt = rectTransform();
    s.pivot = rt ? rt->pivot() : Vector2{0.5f, 0.5f};
    s.textAnchor = alignment;
    s.fontSize = fontSize_;
    s.fontStyle = fontStyle;
    s.lineSpacing = lineSpacing;
    s.richText = supportRichText;
    s.resizeTextForBestFit = resizeTextForBestFit;
    s.horizontalOverflow = horizontalOverflow;
    s.verticalOverflow = verticalOverflow;
    s.color = color;
    return s;
}

const text::TextGenerator& Text::cachedTextGenerator() {
    const auto rt = rectTransform();
    const Rect r = rt ? rt->rect() : Rect();
    const text::TextGenerationSettings settings = GetGenerationSettings({r.width, r.height});
    const std::string& shown = layoutText();
    // The first-time flag is needed because an empty string equals the initial laidOut_. The atlas
    // generation is compared too, since the texture coordinates in the kept quads belong to the
    // atlas they were made from; the null check covers the case where no font loads.
    const bool stale = !laidOutOnce_ || shown != laidOut_ || !SameSettings(settings, laidOutWith_) ||
                       (settings.font && generator_.atlasGeneration() != settings.font->atlas().generation());
    if (stale) {
        generator_.Populate(shown, settings);
        laidOut_ = shown;
        laidOutWith_ = settings;
        laidOutOnce_ = true;
    }
    return generator_;
}

float Text::preferredWidth() {
    // Measured with measure_, so that asking for a size does not overwrite the layout being drawn.
    return measure_.GetPreferredWidth(layoutText(), GetGenerationSettings({0, 0})) / pixelsPerUnit();
}

float Text::preferredHeight() {
    const auto rt = rectTransform();
    // The height depends on where lines wrap, so the current width goes in; without a rectangle it
    // is 0.
    const float width = rt ? rt->rect().width : 0;
    return measure_.GetPreferredHeight(layoutText(), GetGenerationSettings({width, 0})) / pixelsPerUnit();
}

void Text::OnPopulateMesh(VertexHelper& vh) {
    const text::TextGenerator& layout = cachedTextGenerator();
    const std::vector<UIVertex>& verts = layout.verts();
    if (verts.size() < 4) return;
    const float upp = 1.0f / pixelsPerUnit();
    // The closing quad marks the end of the text and is never drawn.
    for (size_t i = 0; i + 8 <= verts.size(); i += 4) {
        UIVertex quad[4];
        for (int k = 0; k < 4; ++k) {
            // Works on a copy, because the kept layout must stay in layout pixels for its other
            // readers.
            quad[k] = verts[i + static_cast<size_t>(k)];
            quad[k].position = {quad[k].position.x * upp, quad[k].position.y * upp, 0};
        }
        vh.AddUIVertexQuad(quad);
    }
}

}  // namespace engine
