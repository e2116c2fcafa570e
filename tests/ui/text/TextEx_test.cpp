// The rich text on a screen: emoji images on their placeholders (the placeholder glyph hidden),
// underlines one quad per line, and taps from the pointer input on any character of a link,
// also wrapped over lines and inside a right-to-left run.
#include "ui/text/TextEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/UiSceneSupport.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/input/PointerInput.h"
#include "platform/engine/render/ScreenRenderer.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/VertexHelper.h"
#include "support/GoldenImage.h"

using namespace engine;
using namespace ui;

namespace {

class TextExTest : public enginetest::UiSceneTest {
protected:
    void SetUp() override {
        UiSceneTest::SetUp();
        Screen::SetResolution(kW, kH);
        PointerInput::Instance().Reset();
        auto canvas = CanvasRoot();
        auto go = Child(canvas, {0, 0, kW, kH}, "Chat");
        text = go->AddComponent<TextEx>();
        text->SetFontSize(24);
        text->color = Color(1, 1, 1, 1);
        text->SetOnClickURL([this](const std::string& link) { clicked.push_back(link); });
        for (int i = 0; i < 2; ++i) {
            auto image = Child(go, {0, 0, 24, 24}, "Emoji")->AddComponent<Image>();
            image->rectTransform()->SetPivot({0.5f, 0.5f});
            images.push_back(image);
        }
        table = go->AddComponent<EmojiCreate>();
        table->emojis.resize(12);
        auto face = Texture2D::Create(24, 24);
        face->SetPixels(std::vector<Color>(24 * 24, Color(1, 0.8f, 0.1f, 1)));
        frame = Sprite::Create("smile", face, {0, 0, 24, 24});
        table->emojis[11].listSpriteInfor = {{frame}};
        text->m_EmojiData = table;
    }
    void TearDown() override {
        PointerInput::Instance().Reset();
        UiSceneTest::TearDown();
    }

    // A tap at the middle of character c, from the records of the last mesh.
    void TapCharacter(int c) {
        VertexHelper vh;
        text->BuildMesh(vh);
        const auto& ch = text->m_CharInfos.at(static_cast<size_t>(c));
        const auto& line = text->m_LineInfos.at(static_cast<size_t>(text->GetLineIndex(c)));
        // The rectangle's pivot is its lower left corner, at the screen's.
        const Vector2 at{ch.cursorPos.x + ch.charWidth / 2, ch.cursorPos.y - static_cast<float>(line.height) / 2};
        PointerInput::Instance().Press(at);
        PointerInput::Instance().Release(at);
    }

    static constexpr int kW = 320, kH = 120;
    std::shared_ptr<TextEx> text;
    std::vector<std::shared_ptr<Image>> images;
    std::shared_ptr<EmojiCreate> table;
    std::shared_ptr<Sprite> frame;
    std::vector<std::string> clicked;
};

TEST_F(TextExTest, AnEmojiShowsOnItsImageOverItsHiddenPlaceholder) {
    text->SetText("a\u219112\u2193b");
    EXPECT_EQ(text->showingText(), "a<quad size=24 width=1.58>b");
    ASSERT_EQ(text->m_EmojiInfos.size(), 1u);
    EXPECT_EQ(text->m_EmojiInfos[0].startPos, 1);
    EXPECT_EQ(text->m_EmojiInfos[0].endPos, 26);
    EXPECT_TRUE(images[0]->enabled());
    EXPECT_FALSE(images[1]->enabled());
    EXPECT_EQ(images[0]->sprite, frame);
    VertexHelper vh;
    text->BuildMesh(vh);
    // The placeholder quad is the shown text's second; its glyph points at nothing.
    for (int k = 4; k < 8; ++k) EXPECT_EQ(vh.vertices()[static_cast<size_t>(k)].uv0, Vector2(0, 0));
    const Vector3 corner = text->cachedTextGenerator().verts()[4].position;
    EXPECT_FLOAT_EQ(images[0]->transform()->localPosition().x, corner.x + 26);
    EXPECT_FLOAT_EQ(images[0]->transform()->localPosition().y, corner.y - 20);
    EXPECT_FLOAT_EQ(images[1]->transform()->localPosition().x, -10000);  // parked
    auto animation = images[0]->gameObject()->GetComponent<UGUISpriteAnimation>();
    ASSERT_TRUE(animation);
    EXPECT_TRUE(animation->Loop);
    EXPECT_EQ(animation->SpriteFrames, std::vector<std::shared_ptr<Sprite>>{frame});

    // A number beyond the table ends placement; the text still draws.
    text->SetText("\u219150\u2193x");
    EXPECT_FALSE(images[0]->enabled());
    text->BuildMesh(vh);
    EXPECT_GT(vh.currentVertCount(), 0);
}

TEST_F(TextExTest, AWrappedUnderlineIsOneQuadPerLine) {
    text->SetText("[:one two three four five six seven:]");
    VertexHelper vh;
    text->BuildMesh(vh);
    ASSERT_GE(text->m_LineInfos.size(), 2u);
    const int characters = static_cast<int>(text->showingText().size());
    EXPECT_EQ(vh.currentVertCount(), 4 * characters + 4 * static_cast<int>(text->m_LineInfos.size()));
    // Each underline quad spans its line's characters, below their tops.
    const auto& v = vh.vertices();
    const size_t firstUnderline = 4 * static_cast<size_t>(text->m_LineInfos[1].startCharIdx);
    EXPECT_FLOAT_EQ(v[firstUnderline].position.x, text->cachedTextGenerator().verts()[0].position.x);
    EXPECT_LT(v[firstUnderline].position.y, text->m_LineInfos[0].topY);
    EXPECT_EQ(v[firstUnderline].color, Color32(255, 255, 255, 255));
}

TEST_F(TextExTest, ATapOnAnyCharacterOfALinkReachesTheCallback) {
    text->SetText("plain words first, then [ua link that wraps onto the next lineu] and after");
    EXPECT_TRUE(text->raycastTarget);
    const URLInfo link = text->m_UrlInfos.at(0);
    EXPECT_EQ(link.str, "a link that wraps onto the next line");
    TapCharacter(link.startPos);
    TapCharacter(link.endPos - 1);  // on the next line, with that line's height
    EXPECT_LT(text->GetLineIndex(link.startPos), text->GetLineIndex(link.endPos - 1));
    TapCharacter(0);
    EXPECT_EQ(clicked, (std::vector<std::string>{link.str, link.str}));

    text->SetText("no links here");
    VertexHelper vh;
    text->BuildMesh(vh);
    EXPECT_FALSE(text->raycastTarget);
}

TEST_F(TextExTest, ALinkInsideAHebrewRunIsHitWhereItShows) {
    text->SetText("go \u05e9\u05dc\u05d5\u05dd [u\u05e2\u05d5\u05dcu] \u05d8\u05d5\u05d1 end");
    const URLInfo link = text->m_UrlInfos.at(0);
    VertexHelper vh;
    text->BuildMesh(vh);
    // In visual order the link's letters stand right to left: its first is rightmost.
    EXPECT_GT(text->m_CharInfos[static_cast<size_t>(link.startPos)].cursorPos.x,
              text->m_CharInfos[static_cast<size_t>(link.endPos - 1)].cursorPos.x);
    for (int c = link.startPos; c < link.endPos; ++c) TapCharacter(c);
    TapCharacter(link.startPos - 2);  // the letter before, in the same run
    EXPECT_EQ(clicked, std::vector<std::string>(3, link.str));
}

// The chat line as the screen shows it: the text, its underlined link and the emoji image.
TEST_F(TextExTest, AChatLineMatchesItsGolden) {
    text->SetText("Mia: hi \u219112\u2193 see [:[uzorv.demo/songu]:] now");
    const engine::Frame shot = ScreenRenderer::Render();
    EXPECT_EQ(shot.rgba, ScreenRenderer::Render().rgba);
    EXPECT_TRUE(testsupport::MatchesGolden(shot, "text_chat_line"));
}

}  // namespace
