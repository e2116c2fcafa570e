// The widgets on a frame loop with a manual clock: the rolling counter (its values over time,
// padding, pop and stop), the flip-book, the sprite-frame animator, toggled groups, the blur
// (its size, that it blurs, its edges) and the blurred background's three ways of showing, and the
// widgets built from a template through the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/renderers/SpriteRenderer.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/Toggle.h"
#include "ui/widgets/BlurImage.h"
#include "ui/widgets/BlurPasses.h"
#include "ui/widgets/FrameAnimations.h"
#include "ui/widgets/ToggleTarget.h"
#include "ui/widgets/UINumberEffect.h"
#include "ui/widgets/WidgetComponents.h"

namespace {

using engine::Color;
using engine::SceneObject;
using engine::Vector3;

class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Clock::Instance().SetManual(true);
        ui::RegisterWidgetComponents();
        Frame();
    }
    void TearDown() override {
        for (const auto& root : engine::SceneManager::GetActiveScene()->GetRootGameObjects())
            engine::Object::DestroyImmediate(root);
        Frame();
    }
    static void Frame(double seconds = 0.05) { engine::FrameLoop::Instance().RunFrame(seconds); }

    // A counter on a text that shows `shown`.
    static std::shared_ptr<ui::UINumberEffect> Counter(const std::string& shown,
                                                       std::shared_ptr<engine::Text>* text = nullptr) {
        auto object = SceneObject::Create("Counter");
        object->SetActive(false);
        auto label = object->AddComponent<engine::Text>();
        label->text = shown;
        auto counter = object->AddComponent<ui::UINumberEffect>();
        object->SetActive(true);
        if (text) *text = label;
        return counter;
    }
};

TEST_F(Widgets, TheCounterRollsFromWhatItShowsToTheTarget) {
    std::shared_ptr<engine::Text> text;
    auto counter = Counter("0", &text);
    counter->SetNumber(100);
    std::vector<int> shown;
    float popped = 0;
    for (int i = 0; i < 14; ++i) {
        Frame();
        shown.push_back(std::stoi(text->text));
        if (i == 3) popped = counter->transform()->localScale().x;
    }
    EXPECT_EQ(shown.back(), 100);
    EXPECT_FALSE(counter->counting());
    // Rising through the half second, never past the target, and not there before the time is up.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i], shown[i - 1]);
    EXPECT_GT(shown[3], 0);
    EXPECT_LT(shown[7], 100);
    // It popped while counting, and is back at rest once the count and the return have run.
    EXPECT_GT(popped, 1.0f);
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(counter->transform()->localScale(), Vector3::one());

    // The same target again changes nothing; a lower one counts down from the shown value.
    counter->SetNumber(100);
    EXPECT_FALSE(counter->counting());
    counter->SetNumber(40);
    Frame();
    Frame();
    EXPECT_LT(std::stoi(text->text), 100);
    EXPECT_GT(std::stoi(text->text), 40);
    counter->Stop(7);
    EXPECT_EQ(text->text, "7");
    EXPECT_EQ(counter->mNumberFrom, 7);
    EXPECT_EQ(counter->mNumberTo, 7);
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_EQ(text->text, "7");  // the stopped count does not come back
}

TEST_F(Widgets, TheCounterStartsFromTheTextAndPadsWhenAsked) {
    EXPECT_EQ(Counter("250")->mNumber, 250);
    EXPECT_EQ(Counter("no number")->mNumber, 0);
    const struct {
        int64_t number;
        int digits;
        const char* shown;
    } cases[] = {{5, 3, "005"}, {1234, 3, "1234"}, {0, 0, "0"}, {42, 0, "42"}, {-5, 3, "-005"}, {7, 1, "7"}};
    for (const auto& c : cases) EXPECT_EQ(ui::UINumberEffect::Format(c.number, c.digits), c.shown) << c.number;
}

TEST_F(Widgets, TheCounterPopsAndReturns) {
    auto counter = Counter("0");
    counter->transform()->SetLocalScale({2, 2, 2});
    counter->mNormalScale = {2, 2, 2};
    counter->_effectTime = 1.0f;
    counter->SetNumber(10);
    for (int i = 0; i < 6; ++i) Frame();  // 0.3 s: the pop is at its height
    EXPECT_NEAR(counter->transform()->localScale().x, 2.2f, 1e-4);
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_NEAR(counter->transform()->localScale().x, 2.0f, 1e-4);

    // The special pop goes from the current scale and comes back without waiting for the count.
    counter->_specialEffect = true;
    counter->_effectTime = 5.0f;
    counter->SetNumber(20);
    for (int i = 0; i < 12; ++i) Frame();  // 0.6 s: up 0.3 s and back 0.2 s
    EXPECT_NEAR(counter->transform()->localScale().x, 2.0f, 1e-4);
    EXPECT_TRUE(counter->counting());
}

TEST_F(Widgets, AnInactiveCounterKeepsItsTargetWithoutCounting) {
    std::shared_ptr<engine::Text> text;
    auto counter = Counter("3", &text);
    counter->gameObject()->SetActive(false);
    counter->SetNumber(9);
    Frame();
    EXPECT_EQ(counter->mNumberTo, 9);
    EXPECT_EQ(text->text, "3");
}

TEST_F(Widgets, TheFlipBookStepsThroughItsTexturesAtItsFrameRate) {
    auto object = SceneObject::Create("Flip");
    object->SetActive(false);
    auto renderer = object->AddComponent<engine::SpriteRenderer>();
    renderer->sharedMaterial = engine::Material::Create("Sprites/Default");
    auto flip = object->AddComponent<ui::TextureAnimation>();
    std::vector<std::shared_ptr<engine::Texture2D>> textures;
    for (int i = 0; i < 3; ++i) textures.push_back(engine::Texture2D::Create(4, 4));
    flip->texures = textures;
    flip->frameRate = 10;
    object->SetActive(true);
    // One second of 25 ms frames: the textures in turn, each shown for about 0.1 s (a frame either
    // way, since a frame's end may fall on either side of a tenth).
    std::vector<int> runs, lengths;
    for (int i = 0; i < 40; ++i) {
        Frame(0.025);
        const auto current = renderer->material()->mainTexture();
        const int index = static_cast<int>(std::find(textures.begin(), textures.end(), current) - textures.begin());
        if (runs.empty() || runs.back() != index) {
            runs.push_back(index);
            lengths.push_back(0);
        }
        ++lengths.back();
    }
    ASSERT_GE(runs.size(), 9u);
    ASSERT_LE(runs.size(), 11u);
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], static_cast<int>(i % 3)) << i;
    for (size_t i = 1; i + 1 < lengths.size(); ++i) {
        EXPECT_GE(lengths[i], 3) << i;
        EXPECT_LE(lengths[i], 5) << i;
    }

    auto empty = SceneObject::Create("Empty")->AddComponent<ui::TextureAnimation>();
    Frame();
    Frame();
    EXPECT_TRUE(engine::IsNullOrDestroyed(empty));
}

TEST_F(Widgets, TheSpriteAnimatorLoopsPlaysOnceAndPlaysBackward) {
    auto object = SceneObject::Create("Frames");
    auto image = object->AddComponent<engine::Image>();
    auto animation = object->AddComponent<ui::UGUISpriteAnimation>();
    animation->ImageSource = image;
    auto texture = engine::Texture2D::Create(4, 1);
    std::vector<ui::SpriteInfo> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back({engine::Sprite::Create("f" + std::to_string(i), texture, {static_cast<float>(i), 0, 1, 1})});
    animation->FPS = 20;  // one frame per 0.05 s frame
    animation->SetFrames(frames);
    EXPECT_EQ(animation->FrameCount(), 4);
    EXPECT_EQ(image->sprite->name(), "f0");
    const auto play = [&](int count) {
        std::string names;
        for (int i = 0; i < count; ++i) {
            Frame();
            names += image->sprite->name().substr(1);
        }
        return names;
    };
    EXPECT_EQ(play(6), "123012");
    animation->PlayReverse();
    EXPECT_EQ(play(4), "1032");
    animation->Pause();
    EXPECT_EQ(play(2), "22");
    animation->Resume();
    animation->Loop = false;
    EXPECT_EQ(play(4), "1000");
    EXPECT_FALSE(animation->IsPlaying);
    animation->Rewind();
    animation->Foward = true;
    EXPECT_EQ(play(5), "12333");
    animation->Stop();
    EXPECT_EQ(image->sprite->name(), "f0");
    EXPECT_EQ(play(2), "00");
}

TEST_F(Widgets, AToggleSwitchesItsTwoGroups) {
    auto on = SceneObject::Create("On"), off = SceneObject::Create("Off");
    auto object = SceneObject::Create("Tab");
    object->SetActive(false);
    auto toggle = object->AddComponent<engine::Toggle>();
    toggle->SetIsOn(false);
    auto target = object->AddComponent<ui::ToggleTarget>();
    target->targets = {on, {}};
    target->UnselectTargets = {off};
    object->SetActive(true);  // wakes with the current value
    EXPECT_FALSE(on->activeSelf());
    EXPECT_TRUE(off->activeSelf());
    toggle->SetIsOn(true);
    EXPECT_TRUE(on->activeSelf());
    EXPECT_FALSE(off->activeSelf());
    engine::Object::DestroyImmediate(object);
    toggle.reset();
}

std::shared_ptr<engine::Texture2D> HalfBlackHalfWhite(int width, int height) {
    auto texture = engine::Texture2D::Create(width, height);
    std::vector<Color> pixels(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y * width + x)] = x < width / 2 ? Color(0, 0, 0, 1) : Color(1, 1, 1, 1);
    texture->SetPixels(pixels);
    return texture;
}

TEST_F(Widgets, TheBlurShrinksByItsRateAndSoftensEdges) {
    auto blur = SceneObject::Create("Blur")->AddComponent<ui::BlurImage>();
    const auto source = HalfBlackHalfWhite(1024, 512);
    const auto blurred = blur->DrawTexture(source);
    ASSERT_NE(blurred, nullptr);
    EXPECT_EQ(blurred->width(), 128);
    EXPECT_EQ(blurred->height(), 64);
    // The hard edge in the middle turns into a ramp; far from it the halves keep their colour, and
    // the outer edges stay as they were (nothing wraps in from the other side).
    const float mid = blurred->GetPixel(64, 32).r, before = blurred->GetPixel(63, 32).r;
    EXPECT_GT(mid, 0.05f);
    EXPECT_LT(before, 0.95f);
    EXPECT_GT(mid, before);
    EXPECT_NEAR(blurred->GetPixel(0, 32).r, 0.0f, 1e-4);
    EXPECT_NEAR(blurred->GetPixel(127, 32).r, 1.0f, 1e-4);
    EXPECT_NEAR(blurred->GetPixel(127, 32).a, 1.0f, 1e-4);
    ASSERT_NE(ui::BlurImage::SharedMaterial(), nullptr);

    // Small and odd sizes keep at least one pixel; nothing comes of a missing or empty picture.
    const auto tiny = blur->DrawTexture(engine::Texture2D::Create(5, 3));
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->width(), 1);
    EXPECT_EQ(tiny->height(), 1);
    EXPECT_EQ(blur->DrawTexture(nullptr), nullptr);
    EXPECT_EQ(blur->DrawTexture(engine::Texture2D::Create()), nullptr);
    blur->rate = 40;
    EXPECT_EQ(blur->DrawTexture(source), nullptr);

    // Disabling any blur lets the shared material go; the next blur makes it again.
    blur->gameObject()->SetActive(false);
    EXPECT_EQ(ui::BlurImage::SharedMaterial(), nullptr);
}

TEST_F(Widgets, TheBlurredBackgroundShowsAtOnceFadesInOrFallsBack) {
    const auto picture = [](const char* name) {
        auto object = SceneObject::Create(name);
        return object->AddComponent<engine::RawImage>();
    };
    auto sharp = picture("Sharp"), soft = picture("Soft"), fade = picture("Fade");
    fade->gameObject()->SetActive(false);
    auto blur = SceneObject::Create("Background")->AddComponent<ui::BlurImage>();
    blur->rawimage = sharp;
    blur->rawimageCD = soft;
    blur->rimgForFade = fade;
    const auto source = HalfBlackHalfWhite(64, 32);

    blur->SetTexture(source, false);
    ASSERT_NE(soft->texture, nullptr);
    EXPECT_EQ(soft->texture->width(), 8);
    EXPECT_TRUE(soft->gameObject()->activeSelf());
    EXPECT_FALSE(sharp->gameObject()->activeSelf());
    EXPECT_EQ(blur->mTexture, source);

    blur->SetTexture(nullptr, false);
    EXPECT_EQ(soft->texture, nullptr);
    EXPECT_FALSE(soft->gameObject()->activeSelf());
    EXPECT_TRUE(sharp->gameObject()->activeSelf());

    // The fade: a copy of the fade image comes in over half a second, then the blurred image shows.
    blur->SetTexture(source, true);
    const auto copies = [] {
        int n = 0;
        for (const auto& root : engine::SceneManager::GetActiveScene()->GetRootGameObjects())
            if (root->name() == "Fade(Clone)" && !root->IsDestroyed()) ++n;
        return n;
    };
    EXPECT_EQ(copies(), 1);
    EXPECT_FALSE(soft->gameObject()->activeSelf());
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_TRUE(soft->gameObject()->activeSelf());
    EXPECT_FALSE(sharp->gameObject()->activeSelf());
    EXPECT_EQ(copies(), 0);
}

TEST_F(Widgets, WidgetsComeFromTemplatesWithTheirFields) {
    const auto made = engine::GameObjectTemplate::FromJson("Counter", R"({"name": "Counter",
        "components": [{"type": "Text", "fields": {"text": "12"}},
                       {"type": "UINumberEffect", "fields": {"_nuberLength": 4, "_effectTime": 0.2, "_scale": 0}},
                       {"type": "UGUISpriteAnimation", "fields": {"FPS": 12, "Loop": false, "SpriteFrames": []}}],
        "children": [{"name": "A", "id": 1}, {"name": "Tab", "components": [{"type": "Toggle", "fields": {"isOn": false}},
                     {"type": "ToggleTarget", "fields": {"targets": [{"target": {"ref": 1}}]}}]}]})",
                                                          nullptr);
    ASSERT_NE(made, nullptr);
    const auto object = engine::Instantiate(made);
    ASSERT_NE(object, nullptr);
    const auto counter = object->GetComponent<ui::UINumberEffect>();
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->_nuberLength, 4);
    EXPECT_EQ(counter->mNumber, 12);
    EXPECT_FALSE(object->GetComponent<ui::UGUISpriteAnimation>()->Loop);
    counter->SetNumber(30);
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(object->GetComponent<engine::Text>()->text, "0030");
    // The toggle started off, so its target object is hidden.
    EXPECT_FALSE(object->transform()->GetChild(0)->gameObject()->activeSelf());
}

}  // namespace
