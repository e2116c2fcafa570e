#pragma once
// TextEx: a text with inline emoji, underlines and links (RichTextMarkup.h gives the markup).
//
// The written text is turned into the shown text (markers removed, each emoji a placeholder
// quad), which the text generator lays out. The mesh is the layout's quads with the placeholders'
// glyphs hidden, plus the underlines: the font's underscore glyph, its middle stretched under each
// underlined stretch, one quad per line the stretch covers, from the first character's left edge
// to the last one's right edge on that line. Emoji show on child images moved onto the
// placeholders: table emoji (1 to 200) from `m_EmojiData`, large ones (above 200, with `m_Big`)
// as sprite "b1_<n - 200>" of the atlas "Emoji". A click on any character of a link tells
// `m_OnClickURL` the link's text; the character and line records of the mesh, made again for the
// click, decide, so a link wrapped over lines or inside a right-to-left run is hit where it shows.
//
// The parse is kept for the written text it was made from (`m_LastText`); SetVerticesDirty forces
// a new one. The emoji images are the image components of the active children, gathered once.
// Main thread.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/input/PointerHandlers.h"
#include "platform/engine/text/TextGenerator.h"
#include "platform/engine/ui/Text.h"
#include "ui/text/Emoji.h"
#include "ui/text/RichTextMarkup.h"

namespace engine {
class Image;
}

namespace ui {

struct EmojiInfo {
    int startPos = 0;
    int endPos = 0;
    Emoji emoji;  // its name is the emoji's number
};

class TextEx : public engine::Text,
               public engine::PointerClickHandler,
               public engine::PointerDownHandler,
               public engine::PointerUpHandler {
public:
    TextEx();
    ~TextEx() override;

    std::shared_ptr<EmojiCreate> m_EmojiData;
    int m_emojiOffset = 0;
    bool m_Big = false;
    std::string m_LastText;
    std::string m_ShowingText;
    std::vector<UnderlineInfo> m_UnderLineInfos;
    std::vector<URLInfo> m_UrlInfos;
    std::vector<EmojiInfo> m_EmojiInfos;
    std::vector<engine::text::UIVertex> m_UnderLineChar;
    std::vector<engine::text::UICharInfo> m_CharInfos;
    std::vector<engine::text::UILineInfo> m_LineInfos;
    std::vector<std::shared_ptr<engine::Image>> m_ImageEmoji;
    std::function<void(const std::string&)> m_OnClickURL;

    // The written text.
    const std::string& GetText() const { return text; }
    void SetText(const std::string& value);
    // The shown text, parsed again only when the written text changed since.
    const std::string& showingText();
    void SetOnClickURL(std::function<void(const std::string&)> callback) { m_OnClickURL = std::move(callback); }
    // The shown text's preferred width and height.
    engine::Vector2 getSize();
    static bool IsBigEmoji(const std::string& text) { return ui::IsBigEmoji(text); }
    void SetVerticesDirty();
    const std::string& GetShowingText();
    void GetImages();
    int GetLineIndex(int charIndex) const;

    // The link under a point of the rectangle's local space (the click's test); null for none.
    const URLInfo* LinkAt(const engine::Vector2& local) const;

    const std::string& layoutText() override { return showingText(); }
    void OnPointerClick(const engine::PointerEvent& eventData) override;
    void OnPointerDown(const engine::PointerEvent&) override {}
    void OnPointerUp(const engine::PointerEvent&) override {}

protected:
    void Start() override;
    void OnPopulateMesh(engine::VertexHelper& vh) override;

private:
    // The frames of emoji `number`, and whether there are any to show (false ends placement).
    bool EmojiFrames(int number, std::vector<SpriteInfo>& frames) const;
    void ShowEmojiImages();
    void PlaceEmoji(std::vector<engine::text::UIVertex>& verts, int vertexCount, float upp);
    void PrepareUnderscore(const engine::text::TextGenerationSettings& settings, float& base);

    bool imagesGathered_ = false;
    engine::text::TextGenerator underscore_;
    std::vector<engine::text::UIVertex> verts_;  // the layout's vertices, placeholders hidden
    std::array<engine::text::UIVertex, 4> m_TempVerts{};
    std::array<engine::text::UIVertex, 4> m_TempVerts2{};
};

}  // namespace ui
