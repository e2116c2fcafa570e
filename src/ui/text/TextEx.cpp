// Index: parse and text (SetText, GetShowingText), emoji images (GetImages, ShowEmojiImages,
// PlaceEmoji), the mesh (PrepareUnderscore, OnPopulateMesh), the click (LinkAt, OnPointerClick).
#include "ui/text/TextEx.h"

#include <algorithm>
#include <charconv>

#include "platform/engine/core/Color.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/text/FontFace.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/VertexHelper.h"
#include "ui/text/EmojiFrames.h"
#include "ui/widgets/UIAtlas.h"

namespace ui {

using engine::text::UIVertex;

namespace {

// GetImages moves images to this x, far to the side, until PlaceEmoji gives them a place.
constexpr float kParkedX = -10000;
// Where an emoji's image goes from its placeholder's top-left corner, in units.
constexpr float kTableEmojiDx = 26, kTableEmojiDy = -20;
// The y is a fixed local position, not a distance from the corner, so a large emoji ignores its
// placeholder's height.
constexpr float kLargeEmojiDx = 112, kLargeEmojiY = -140;

// The emoji's number, from its name; 0 (no emoji) for a name that is not one.
int NumberOf(const EmojiInfo& info) {
    int number = 0;
    const std::string& name = info.emoji.name;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // The whole name must be consumed: "12" gives 12, while "12a" and an empty name give 0, which
    // EmojiFrames then refuses.
    return error == std::errc() && end == name.data() + name.size() ? number : 0;
}

}  // namespace

TextEx::TextEx() = default;
TextEx::~TextEx() = default;

void TextEx::Start() {
    m_LastText.clear();
    GetImages();
}

// An empty value only clears the text and leaves the shown text to showingText. Any other change
// is parsed at once, because ShowEmojiImages works from the emoji list that GetShowingText fills.
void TextEx::SetText(const std::string& value) {
    if (value.empty()) {
        if (!text.empty()) {
            text.clear();
            SetVerticesDirty();
        }
        return;
    }
    if (value == text) return;
    text = value;
    GetShowingText();
    ShowEmojiImages();
    SetVerticesDirty();
}

const std::string& TextEx::showingText() {
    // An empty text equals a cleared m_LastText, so the first test alone would miss it; the second
    // notices shown text left over from before.
    if (m_LastText != text || (text.empty() && !m_ShowingText.empty())) {
        GetShowingText();
        m_LastText = text;
    }
    return m_ShowingText;
}

// Clearing the cache key makes the next showingText parse again, unless the text is empty and
// nothing is shown.
void TextEx::SetVerticesDirty() { m_LastText.clear(); }

engine::Vector2 TextEx::getSize() { return {preferredWidth(), preferredHeight()}; }

// Parses unconditionally and replaces all the records together, so their positions always belong
// to the m_ShowingText stored beside them. It leaves m_LastText alone; showingText sets that.
const std::string& TextEx::GetShowingText() {
    RichTextParse parse = ParseRichText(text, fontSize(), m_Big, engine::Color32::From(color));
    m_EmojiInfos.clear();
    for (const EmojiMark& mark : parse.emoji) {
        EmojiInfo info{mark.startPos, mark.endPos, {}};
        info.emoji.name = std::to_string(mark.number);
        m_EmojiInfos.push_back(std::move(info));
    }
    m_UnderLineInfos = std::move(parse.underlines);
    m_UrlInfos = std::move(parse.links);
    // Only a text with links needs to receive pointer events.
    raycastTarget = !m_UrlInfos.empty();
    m_ShowingText = std::move(parse.shown);
    // Parks the images again, so one whose emoji has gone does not stay at its old place.
    GetImages();
    return m_ShowingText;
}

// Gathering happens on the first call only, in child order, and that order decides which image
// serves which emoji. Children added or activated later are not picked up. Parking happens on each
// call.
void TextEx::GetImages() {
    if (!imagesGathered_) {
        imagesGathered_ = true;
        const auto own = transform();
        for (int i = 0; own && i < own->childCount(); ++i) {
            const auto child = own->GetChild(i);
            const auto go = child ? child->gameObject() : nullptr;
            if (!go || !go->activeSelf()) continue;
            if (auto image = go->GetComponent<engine::Image>()) m_ImageEmoji.push_back(image);
        }
    }
    for (const auto& image : m_ImageEmoji) {
        if (!image || image->IsDestroyed()) continue;
        const auto t = image->transform();
        if (t) t->SetLocalPosition({kParkedX, t->localPosition().y, 0});
    }
}

// False means the number is below 1 or lies outside the table, or there is no table. A table entry
// without frames still returns true with an empty list, so callers must check before taking the
// first frame.
bool TextEx::EmojiFrames(int number, std::vector<SpriteInfo>& frames) const {
    frames.clear();
    if (number < 1) return false;
    if (number <= kLargestTableEmoji) {
        if (!m_EmojiData || static_cast<size_t>(number - 1) >= m_EmojiData->emojis.size()) return false;
        frames = m_EmojiData->emojis[static_cast<size_t>(number - 1)].listSpriteInfor;
        return true;
    }
    SpriteInfo large;
    // Large numbers count from the end of the table range: 203 asks for "b1_3".
    large.sprite = UIAtlas::GetSprite("Emoji", "b1_" + std::to_string(number - kLargestTableEmoji));
    frames.push_back(std::move(large));
    return true;
}

void TextEx::ShowEmojiImages() {
    // Everything is switched off first, so images beyond the last emoji stay hidden.
    for (const auto& image : m_ImageEmoji)
        if (image && !image->IsDestroyed()) image->SetEnabled(false);
    std::vector<SpriteInfo> frames;
    for (size_t j = 0; j < m_EmojiInfos.size(); ++j) {
        // A missing image skips its emoji but keeps the pairing by index, whereas an emoji without
        // an entry ends the loop and leaves the later images off.
        if (j >= m_ImageEmoji.size() || !m_ImageEmoji[j] || m_ImageEmoji[j]->IsDestroyed()) continue;
        if (!EmojiFrames(NumberOf(m_EmojiInfos[j]), frames)) break;
        const auto& image = m_ImageEmoji[j];
        image->SetEnabled(true);
        image->sprite = frames.empty() ? nullptr : frames.front().sprite;
        image->SetNativeSize();
    }
}

// Expects `verts` in layout pixels, before scaling, with at least four more vertices than
// `vertexCount`; `upp` turns pixels into local units.
void TextEx::PlaceEmoji(std::vector<UIVertex>& verts, int vertexCount, float upp) {
    std::vector<SpriteInfo> frames;
    for (size_t j = 0; j < m_EmojiInfos.size(); ++j) {
        if (j >= m_ImageEmoji.size() || !m_ImageEmoji[j] || m_ImageEmoji[j]->IsDestroyed()) continue;
        const int number = NumberOf(m_EmojiInfos[j]);
        if (!EmojiFrames(number, frames)) break;
        // Each character owns four vertices, so a placeholder starting at character 5 has vertices
        // 20 to 23.
        const int first = 4 * m_EmojiInfos[j].startPos;
        if (first >= vertexCount) continue;
        const engine::Vector3 corner = verts[static_cast<size_t>(first)].position;
        // With all four corners on one texture point the quad has no glyph picture to show.
        for (int k = 0; k < 4; ++k) verts[static_cast<size_t>(first + k)].uv0 = {0, 0};
        const auto& image = m_ImageEmoji[j];
        if (const auto t = image->transform()) {
            if (number > kLargestTableEmoji) {
                t->SetLocalPosition({upp * corner.x + kLargeEmojiDx, kLargeEmojiY, 0});
            } else {
                // With upp 0.5, a corner at (40, -10) and no extra offset, the image goes to (46,
                // -25).
                t->SetLocalPosition({upp * corner.x + kTableEmojiDx,
                                     upp * corner.y + kTableEmojiDy + static_cast<float>(m_emojiOffset), 0});
            }
        }
        PlayEmojiFrames(*image, frames);
    }
}

// Lays out a lone "_" with the text's own settings. If that fails m_UnderLineChar stays empty,
// which OnPopulateMesh takes as a sign to draw no underlines.
void TextEx::PrepareUnderscore(const engine::text::TextGenerationSettings& settings, float& base) {
    m_UnderLineChar.clear();
    base = 0;
    if (!underscore_.Populate("_", settings) || underscore_.verts().size() < 4) return;
    const auto& glyph = underscore_.verts();
    // The atlas keeps glyphs upright, so the coordinate that runs along the baseline is u: the
    // middle of the underscore stretches without its rounded ends.
    for (int i = 0; i < 4; ++i) {
        UIVertex v = glyph[static_cast<size_t>(i)];
        // Corners 0 and 3 are the left side, 1 and 2 the right. For a glyph whose u runs from 0.10
        // to 0.20 they become 0.12 and 0.18.
        const float t = (i == 0 || i == 3) ? 0.2f : 0.8f;
        v.uv0.x = glyph[0].uv0.x + (glyph[1].uv0.x - glyph[0].uv0.x) * t;
        m_UnderLineChar.push_back(v);
    }
    const auto& lines = underscore_.lines();
    // The bottom of the underscore's own line, against which OnPopulateMesh measures how far to
    // shift the glyph for each text line.
    if (!lines.empty()) base = lines[0].topY - static_cast<float>(lines[0].height);
}

// Clearing comes first, so each early return leaves an empty mesh. The layout's characters and
// lines are copied to members because LinkAt and GetLineIndex read them later.
void TextEx::OnPopulateMesh(engine::VertexHelper& vh) {
    vh.Clear();
    const auto rt = rectTransform();
    if (!rt || !fontFace()) return;
    const engine::Rect r = rt->rect();
    const float upp = 1.0f / pixelsPerUnit();
    float base = 0;
    PrepareUnderscore(GetGenerationSettings({r.width, r.height}), base);

    const engine::text::TextGenerator& layout = cachedTextGenerator();
    // The UI is not snapped to pixels: the rounding offset is nothing.
    const engine::Vector3 offset{0, 0, 0};
    m_CharInfos = layout.characters();
    m_LineInfos = layout.lines();
    verts_ = layout.verts();
    const int n = static_cast<int>(verts_.size()) - 4;  // the closing quad is never drawn
    if (n <= 0) return;
    if (m_EmojiData) PlaceEmoji(verts_, n, upp);

    auto scaled = [&](UIVertex v) {
        v.position = {v.position.x * upp + offset.x, v.position.y * upp + offset.y, 0};
        return v;
    };
    const bool underscore = m_UnderLineChar.size() == 4;
    // `u` is the underline in progress and `line` the current line; both only move forward as the
    // loop walks the vertices once.
    size_t u = 0, line = 0;
    engine::Color32 underlineColor;
    for (int i = 0; i < n; ++i) {
        m_TempVerts[static_cast<size_t>(i % 4)] = scaled(verts_[static_cast<size_t>(i)]);
        if (i % 4 == 3) vh.AddUIVertexQuad(m_TempVerts.data());
        if (!underscore || u >= m_UnderLineInfos.size() || m_LineInfos.empty()) continue;
        const UnderlineInfo& info = m_UnderLineInfos[u];
        const engine::text::UILineInfo& li = m_LineInfos[std::min(line, m_LineInfos.size() - 1)];
        const bool lastLine = line + 1 >= m_LineInfos.size();
        // A line ends at the vertex before the next line's first character: if that is character
        // 6, at vertex 23.
        const bool lineEnd = lastLine ? i == n - 1 : i == 4 * m_LineInfos[line + 1].startCharIdx - 1;
        // Characters 3 up to 8 cover vertices 12 to 31. With a line break before character 6, one
        // quad opens at 12 and closes at 23, and a second opens at 24 and closes at 31.
        const int start = 4 * info.startPos, end = 4 * info.endPos - 1;
        const bool inside = start < i && i < end;
        // Moves the underscore from its own line to this one. With base -20 and a line of top -40
        // and height 20, y0 is -40, so a glyph corner at -18 lands at -58, still 2 above the
        // line's bottom.
        const float y0 = li.topY - static_cast<float>(li.height) - base;
        auto underlineVertex = [&](int corner, float x) {
            UIVertex v = m_UnderLineChar[static_cast<size_t>(corner)];
            v.position = {upp * x + offset.x, upp * (v.position.y + y0) + offset.y, 0};
            v.color = underlineColor;
            return v;
        };
        if (i == start || (i == 4 * li.startCharIdx && inside)) {
            // Taken once per underline, so the parts on later lines keep the colour of the first
            // character.
            if (i == start) underlineColor = info.setColor ? info.color : verts_[static_cast<size_t>(i)].color;
            const float x = verts_[static_cast<size_t>(i)].position.x;
            m_TempVerts2[0] = underlineVertex(0, x);
            m_TempVerts2[3] = underlineVertex(3, x);
        } else if (i == end || (lineEnd && inside)) {
            // Here `i` is a character's fourth vertex, so i - 2 and i - 1 are its two right-hand
            // corners.
            m_TempVerts2[1] = underlineVertex(1, verts_[static_cast<size_t>(i - 2)].position.x);
            m_TempVerts2[2] = underlineVertex(2, verts_[static_cast<size_t>(i - 1)].position.x);
            vh.AddUIVertexQuad(m_TempVerts2.data());
            // A line end alone keeps `u`, so the same underline carries on at the next line's
            // start.
            if (i == end) ++u;
        }
        if (lineEnd) ++line;
    }
}

int TextEx::GetLineIndex(int charIndex) const {
    int found = 0;
    for (size_t r = 0; r < m_LineInfos.size(); ++r)
        if (m_LineInfos[r].startCharIdx <= charIndex) found = static_cast<int>(r);
    return found;
}

// The first matching link wins. The pointer refers into m_UrlInfos and is good only until the next
// parse.
const URLInfo* TextEx::LinkAt(const engine::Vector2& local) const {
    const float ppu = pixelsPerUnit();
    for (const URLInfo& link : m_UrlInfos) {
        for (int c = std::max(link.startPos, 0); c < link.endPos && c < static_cast<int>(m_CharInfos.size()); ++c) {
            const engine::text::UICharInfo& ch = m_CharInfos[static_cast<size_t>(c)];
            const engine::Vector2 cursor{ch.cursorPos.x / ppu, ch.cursorPos.y / ppu};
            const float width = ch.charWidth / ppu;
            const int lineIndex = GetLineIndex(c);
            const float height = lineIndex < static_cast<int>(m_LineInfos.size())
                                     ? static_cast<float>(m_LineInfos[static_cast<size_t>(lineIndex)].height) / ppu
                                     : 0;
            // cursorPos is the box's top-left corner and y grows upwards. At 2 pixels per unit, a
            // cursor at (100, -20), width 24 and line height 40 accept x from 50 to 62 and y from
            // -30 to -10.
            if (cursor.x <= local.x && local.x <= cursor.x + width && cursor.y >= local.y && local.y >= cursor.y - height)
                return &link;
        }
    }
    return nullptr;
}

void TextEx::OnPointerClick(const engine::PointerEvent& eventData) {
    if (!m_OnClickURL || !eventData) return;
    const auto t = transform();
    if (!t) return;
    // The records of what shows now: the text may have changed since it was last drawn, or never
    // been drawn (a client that draws only for pictures).
    engine::VertexHelper mesh;
    BuildMesh(mesh);
    // Screen-space UI lies in world coordinates that are the screen's pixels.
    const engine::Vector3 local = t->InverseTransformPoint({eventData->position.x, eventData->position.y, 0});
    if (const URLInfo* link = LinkAt({local.x, local.y})) {
        const std::string str = link->str;  // the callback may change the text
        m_OnClickURL(str);
    }
}

}  // namespace ui
