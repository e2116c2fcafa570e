// The visual effects: effect switching with its timed hide, the outline's scale, the effect test
// tools' wrap-around, the camera-facing sprite, the scrolling and tinted materials, the bloom on
// empty, tiny and rendered pictures, and the effects built from a template through the registry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/visual/BloomPasses.h"
#include "effects/visual/BoardOutLine.h"
#include "effects/visual/Billboard.h"
#include "effects/visual/EffectTarget.h"
#include "effects/visual/EffectTestTools.h"
#include "effects/visual/MaterialAnimators.h"
#include "effects/visual/MobileBloom.h"
#include "effects/visual/ParticleMask.h"
#include "effects/visual/VisualEffectComponents.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/camera/Camera.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/render/ScreenRenderer.h"
#include "platform/engine/renderers/ParticleSystem.h"
#include "platform/engine/renderers/SpriteRenderer.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/Mask.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/ScrollRect.h"
#include "support/LogCapture.h"

namespace {

using namespace effects;
using engine::Color;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

// Both sides divide by 4, so the quarter-size picture that the bloom works on is exactly 16 x 12.
constexpr int kScreenWidth = 64;
constexpr int kScreenHeight = 48;

// The clock, the screen size and the active scene are shared by the whole process, so the fixture
// sets them up before each test and clears the scene afterwards. An object left behind would
// change later tests: the billboard test, for one, starts by relying on there being no main
// camera.
class VisualEffects : public ::testing::Test {
protected:
    void SetUp() override {
        // With a manual clock, time moves by the seconds handed to RunFrame, so the timed effects
        // do not depend on how fast the machine is.
        engine::Clock::Instance().SetManual(true);
        engine::Screen::SetResolution(kScreenWidth, kScreenHeight);
        // Templates find component types by name, so the types must be registered before one is
        // built. This runs before each test of the fixture, so registering again has to be
        // harmless.
        RegisterVisualEffectComponents();
        Frame();
    }
    void TearDown() override {
        for (const auto& root : engine::SceneManager::GetActiveScene()->GetRootGameObjects())
            engine::Object::DestroyImmediate(root);
        Frame();
        // The size is global and would otherwise stay at 64 x 48 for tests that run after this
        // fixture.
        engine::Screen::SetResolution(1280, 720);
    }
    static void Frame(double seconds = 0.1) { engine::FrameLoop::Instance().RunFrame(seconds); }
    static void FramesFor(double seconds) {
        // The small margin absorbs rounding: ten additions of 0.1 come to slightly less than 1,
        // which would run an eleventh frame for one second. FramesFor(1.8) runs 18 frames.
        for (double t = 0; t < seconds - 1e-9; t += 0.1) Frame();
    }
};

TEST_F(VisualEffects, ShowEffectShowsOneEffectAndHidesItWhenTimed) {
    auto target = SceneObject::Create("Target")->AddComponent<EffectTarget>();
    auto a = SceneObject::Create("A"), b = SceneObject::Create("B");
    a->SetActive(false);
    b->SetActive(false);
    // The slots hold weak references, so the list does not keep its effects alive. The last slot
    // is deliberately empty.
    target->mEffects = {a, b, {}};

    target->ShowEffect(0, 0);  // no time: stays
    EXPECT_TRUE(a->activeSelf());
    FramesFor(5);
    EXPECT_TRUE(a->activeSelf());

    target->ShowEffect(1, 2);  // hides the shown one, hides itself after 2 s
    EXPECT_FALSE(a->activeSelf());
    EXPECT_TRUE(b->activeSelf());
    // The checks at 1.8 s and 2.2 s bracket the 2 s limit by two frames on each side, so the test
    // does not depend on which exact frame hides the effect.
    FramesFor(1.8);
    EXPECT_TRUE(b->activeSelf());
    FramesFor(0.4);
    EXPECT_FALSE(b->activeSelf());

    target->ShowEffect(0, 2);  // a second show cancels the first one's hide
    // The first show's hide is due at 2 s and the second show comes at 1 s. The 3 s that follow
    // run well past the old deadline, so a hide that was still pending would be noticed.
    FramesFor(1);
    target->ShowEffect(0, 0);
    FramesFor(3);
    EXPECT_TRUE(a->activeSelf());
    EXPECT_EQ(target->mEffect.lock(), a);
}

TEST_F(VisualEffects, ShowEffectPastTheEndOrOfAnEmptySlotOnlyLogs) {
    testsupport::LogCapture log;
    auto target = SceneObject::Create("Target")->AddComponent<EffectTarget>();
    auto a = SceneObject::Create("A");
    target->mEffects = {a, {}};
    target->ShowEffect(0, 0);
    // 2 is just past the two slots, 1 is the empty slot, and the others are far outside on either
    // side. The refusal has to come before the current effect is hidden, or the effect shown would
    // be lost to a bad index.
    for (int index : {2, 1, -1, 1000}) {
        target->ShowEffect(index, 1);
        EXPECT_TRUE(a->activeSelf()) << index;
    }
    EXPECT_EQ(log.Count("No Effect!!!"), 4u);
    EXPECT_EQ(target->mEffect.lock(), a);
}

TEST_F(VisualEffects, ParticlesClipToTheMaskOfTheirScrollViewAndFollowItsScrolling) {
    // List (scroll view, 200 x 100 at the origin) > Viewport (mask) > Content (400 x 300) > Sparks.
    auto list = SceneObject::Create("List");
    engine::RectTransform::Of(*list)->SetSizeDelta(Vector2(200, 100));
    auto view = list->AddComponent<engine::ScrollRect>();
    auto viewport = SceneObject::Create("Viewport");
    viewport->transform()->SetParent(list->transform(), false);
    auto viewportRect = engine::RectTransform::Of(*viewport);
    viewportRect->SetSizeDelta(Vector2(200, 100));
    auto content = SceneObject::Create("Content");
    content->transform()->SetParent(viewport->transform(), false);
    auto contentRect = engine::RectTransform::Of(*content);
    contentRect->SetSizeDelta(Vector2(400, 300));
    view->content = contentRect;
    auto sparks = SceneObject::Create("Sparks");
    sparks->transform()->SetParent(content->transform(), false);
    // The object is inactive while its components are added, so ParticleMask first wakes when the
    // renderer and its material are already in place.
    sparks->SetActive(false);
    sparks->AddComponent<engine::ParticleSystemRenderer>()->sharedMaterial = engine::Material::Create("UI/Particles");
    auto clip = sparks->AddComponent<ParticleMask>();

    sparks->SetActive(true);  // no mask yet: nothing is clipped until one comes
    // The material is ready as soon as the object is active, even though no mask has been found.
    ASSERT_TRUE(clip->mt);
    Frame();
    EXPECT_FLOAT_EQ(clip->mt->GetFloat("_UseUIAlphaClip"), 0);
    // The mask arrives after the particles are already running, and one frame is enough for it to
    // be picked up.
    viewport->AddComponent<engine::Mask>();
    Frame();
    EXPECT_FLOAT_EQ(clip->mt->GetFloat("_UseUIAlphaClip"), 1);
    // The rectangle is stored as left, bottom, right, top. A 200 x 100 viewport centred on the
    // origin gives -100, -50, 100, 50.
    EXPECT_EQ(clip->mt->GetVector("_ClipRect"), engine::Vector4(-100, -50, 100, 50));

    list->transform()->SetPosition(Vector3(30, 40, 0));  // scrolling clips again
    // No frame runs between the move and the check, so it is the scroll call itself that refreshes
    // the rectangle. Shifting the list by (30, 40) turns -100, -50, 100, 50 into -70, -10, 130,
    // 90.
    EXPECT_TRUE(view->SetNormalizedPosition(Vector2(1, 0)));
    EXPECT_EQ(clip->mt->GetVector("_ClipRect"), engine::Vector4(-70, -10, 130, 90));
    // The content exceeds the viewport by 400 - 200 = 200 across and 300 - 100 = 200 down. A
    // normalised x of 1 moves it the full 200 to the left, and a y of 0 the full 200 up.
    EXPECT_EQ(contentRect->anchoredPosition(), Vector2(-200, 200));
    // A position that is not a number is refused and reported through the return value.
    EXPECT_FALSE(view->SetNormalizedPosition(Vector2(NAN, 0)));

    sparks->SetActive(false);  // disabled: unclipped, and scrolling no longer reaches it
    EXPECT_FLOAT_EQ(clip->mt->GetFloat("_UseUIAlphaClip"), 0);
    EXPECT_TRUE(clip->mask.expired());
    // The scroll itself succeeds, so the flag staying at 0 below shows that the disabled component
    // no longer reacts to it.
    EXPECT_TRUE(view->SetNormalizedPosition(Vector2(0, 1)));
    EXPECT_FLOAT_EQ(clip->mt->GetFloat("_UseUIAlphaClip"), 0);
}

TEST_F(VisualEffects, OutlineWidensTheElementByItsValueOnEachSide) {
    auto body = SceneObject::Create("Body");
    auto rect = engine::RectTransform::Of(*body);
    rect->SetSizeDelta(Vector2(100, 50));
    auto bodyImage = body->AddComponent<engine::Image>();
    bodyImage->type = engine::Image::Type::Sliced;
    auto frame = SceneObject::Create("Frame");
    // The result is dropped on purpose: the call is made to give the frame a RectTransform, which
    // the cast further down depends on.
    engine::RectTransform::Of(*frame);
    auto outline = frame->AddComponent<BoardOutLine>();
    outline->mBody = rect;
    outline->ResetOutLine();
    const Vector3 scale = frame->transform()->localScale();
    // The scale is (size + 2 * value) / size on each axis. The test leaves value at its default,
    // which these numbers put at 2: 104 / 100 = 1.04 and 54 / 50 = 1.08.
    EXPECT_FLOAT_EQ(scale.x, 1.04f);
    EXPECT_FLOAT_EQ(scale.y, 1.08f);
    EXPECT_FLOAT_EQ(scale.z, 1.0f);
    const auto frameRect = std::dynamic_pointer_cast<engine::RectTransform>(frame->transform());
    ASSERT_TRUE(frameRect);
    // The frame takes the body's size unchanged; the widening comes from the scale alone.
    EXPECT_EQ(frameRect->sizeDelta(), Vector2(100, 50));
    const auto image = frame->GetComponent<engine::Image>();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->type, engine::Image::Type::Sliced);
    // The image takes over the body's sliced type but leaves the centre unfilled, so only the
    // border is drawn.
    EXPECT_FALSE(image->fillCenter);

    outline->mBody.reset();  // nothing to outline: left as it is
    // A scale of 3 is nothing the outline would compute for this body, so any write by
    // ResetOutLine would show.
    frame->transform()->SetLocalScale(Vector3(3, 3, 3));
    outline->ResetOutLine();
    EXPECT_EQ(frame->transform()->localScale(), Vector3(3, 3, 3));
}

TEST_F(VisualEffects, EffectTestsWrapAroundAndMakeTheirEffectAfterAFrameAndATenth) {
    auto role = SceneObject::Create("Role");
    // The tool sits on the parent and the part on a child. The loop sets and steps only the tool,
    // so the part's matching number proves that the tool passes it down.
    auto tool = role->AddComponent<RoleEffectTest>();
    auto body = SceneObject::Create("Body");
    body->transform()->SetParent(role->transform(), false);
    auto part = body->AddComponent<MeshRendererEffectTest>();
    struct Case {
        int from;
        bool next;
        int expected;
    };
    // Effects are numbered 1 to 21, and 0 means none chosen yet. Stepping forward from 21 wraps to
    // 1, and stepping back from 1 or from 0 lands on 21.
    const Case cases[] = {{0, true, 1}, {20, true, 21}, {21, true, 1}, {1, false, 21}, {2, false, 1}, {0, false, 21}};
    for (const Case& c : cases) {
        tool->mCurrentEffect = c.from;
        c.next ? tool->NextEffect() : tool->LastEffect();
        EXPECT_EQ(tool->mCurrentEffect, c.expected) << c.from << (c.next ? " next" : " last");
        EXPECT_EQ(part->mCurrentEffect, c.expected);
    }
    EXPECT_TRUE(part->isTesting());
    // No frame has run since the first step, so the part is waiting and has made nothing yet.
    EXPECT_TRUE(part->mEffect.expired());
    // The first frame serves the one-frame wait, the second is longer than the tenth of a second
    // that follows it, and the third leaves room for the effect to be made.
    engine::FrameLoop::Instance().RunFrame(0.01);
    engine::FrameLoop::Instance().RunFrame(0.2);
    engine::FrameLoop::Instance().RunFrame(0.01);
    const auto made = part->mEffect.lock();
    ASSERT_TRUE(made);
    // The last case stepped back from 0 to 21, and the most recent request is the one that counts.
    EXPECT_EQ(made->name(), "Effect21");
    EXPECT_EQ(made->transform()->parent(), body->transform());
    EXPECT_FALSE(part->isTesting());

    tool->ClearEffect();  // the effect made last goes at the end of the frame
    Frame();
    // The shared pointer taken above keeps the object in memory, so it can still be asked whether
    // it was destroyed.
    EXPECT_TRUE(made->IsDestroyed());
}

TEST_F(VisualEffects, BillboardFacesTheMainCameraAndFindsALateOne) {
    auto sprite = SceneObject::Create("Sprite");
    sprite->transform()->SetPosition(Vector3(3, 1, 5));
    sprite->AddComponent<billboard>();
    Frame();  // no camera yet: nothing turns
    EXPECT_EQ(sprite->transform()->forward(), Vector3::forward());

    // The object carries the main camera's name but no Camera component: the billboard finds it by
    // name and needs just its transform.
    auto camera = SceneObject::Create(engine::Camera::kMainCameraName);
    camera->transform()->SetEulerAngles(Vector3(30, -60, 0));
    Frame();
    Frame();
    const Vector3 facing = sprite->transform()->forward();
    // The sprite turns against the camera's viewing direction, not towards the camera's position,
    // so where the two stand does not enter the expected result.
    const Vector3 away = camera->transform()->forward();
    EXPECT_NEAR(facing.x, -away.x, 1e-4);
    EXPECT_NEAR(facing.y, -away.y, 1e-4);
    EXPECT_NEAR(facing.z, -away.z, 1e-4);
}

TEST_F(VisualEffects, MaterialsScrollAndTintWhileVisibleAndTheTintedOneRemovesItself) {
    auto quad = SceneObject::Create("Quad");
    auto renderer = quad->AddComponent<engine::SpriteRenderer>();
    renderer->sharedMaterial = engine::Material::Create("Particles/Additive");
    auto scroller = quad->AddComponent<uv_donghua1>();
    scroller->Offsetx = 0.5f;
    scroller->Offsety = -1;
    auto tint = quad->AddComponent<TavelMaterial>();
    tint->life = 1;
    tint->UVTile = Vector2(2, 3);
    // Both keys have the value 1, so the curve is flat and the expected tint does not depend on
    // how much time has passed.
    tint->alphaCurve = engine::AnimationCurve({{0, 1}, {1000, 1}});
    Frame();
    const auto material = renderer->material();
    ASSERT_TRUE(material);
    // Engine time may already have run on in earlier tests, so the expected offsets are taken from
    // the current time and not from the 0.1 s frame. At time t they are 0.5 * t and -1 * t.
    const auto t = static_cast<float>(engine::Time::time());
    EXPECT_NEAR(material->mainTextureOffset().x, 0.5f * t, 1e-4);
    EXPECT_NEAR(material->mainTextureOffset().y, -t, 1e-4);
    EXPECT_EQ(material->mainTextureScale(), Vector2(2, 3));
    EXPECT_EQ(material->GetColor("_TintColor"), Color(0.5f, 0.5f, 0.5f, 0.5f));
    // A new material has a tiling of 1 x 1, so the 2 x 3 above must have been written by the
    // effect and stays with that one material.
    EXPECT_EQ(engine::Material::Create("x")->mainTextureScale(), Vector2(1, 1));

    renderer->enabled = false;  // not visible: the scroller waits
    const Vector2 held = material->mainTextureOffset();
    Frame();
    EXPECT_EQ(material->mainTextureOffset(), held);

    // With the two frames above this makes 1.3 s, past the life of 1 s. The renderer is still
    // disabled, so the life runs on while nothing is visible, and its end destroys the whole
    // object and not just the component.
    FramesFor(1.1);
    EXPECT_TRUE(quad->IsDestroyed());
}

TEST(AnimationCurve, HoldsItsEndsAndInterpolatesBetweenKeys) {
    // The keys are given out of order and have to be sorted by time. At 0.5 the value is a quarter
    // of the way from 1 to 0, which is 0.75; outside the keys the nearest end holds, and a curve
    // without keys gives 0.
    const engine::AnimationCurve curve({{2, 0}, {0, 1}});
    EXPECT_FLOAT_EQ(curve.Evaluate(-1), 1);
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f), 0.75f);
    EXPECT_FLOAT_EQ(curve.Evaluate(9), 0);
    EXPECT_FLOAT_EQ(engine::AnimationCurve().Evaluate(1), 0);
    EXPECT_FLOAT_EQ(engine::AnimationCurve::Constant(0, 2, 1).Evaluate(5), 1);
}

// ---- bloom ----

TEST(BloomPasses, EmptyAndOnePixelImagesAndValuesThatAreNotNumbers) {
    auto material = engine::Material::Create("Hidden/Bloom");
    material->SetFloat("_BloomAmount", NAN);
    material->SetFloat("_BlurAmount", INFINITY);
    material->SetFloat("_LuminanceThreshold", NAN);
    material->SetVector("_B_S_C", engine::Vector4(NAN, NAN, NAN, NAN));
    const BloomImage empty;
    // An empty source still yields a picture of the requested size: 4 * 4 pixels with 4 channels
    // are 64 floats. A requested size of zero yields an empty one.
    EXPECT_TRUE(BrightPass(empty, 4, 4, *material).rgba.size() == 64);
    EXPECT_TRUE(BrightPass(BloomImage::Of(engine::Frame::Blank(2, 2)), 0, 0, *material).empty());
    EXPECT_TRUE(CombinePass(empty, empty, *material).empty());

    engine::Frame one = engine::Frame::Blank(1, 1);
    one.Set(0, 0, engine::Color32(250, 240, 230, 255));
    const BloomImage source = BloomImage::Of(one);
    const BloomImage bright = BrightPass(source, 1, 1, *material);
    // The blur is applied twice, the second pass reading the first one's result. With a single
    // pixel there are no neighbours, so each sample has to stay inside the picture.
    const BloomImage blurred = BlurPass(BlurPass(bright, 1, 1, *material), 1, 1, *material);
    const BloomImage out = CombinePass(source, blurred, *material);
    ASSERT_EQ(out.rgba.size(), 4u);
    for (float v : out.rgba) EXPECT_TRUE(std::isfinite(v));
    // Settings that are not finite count as neutral, so the pixel must come back with exactly its
    // original bytes.
    EXPECT_EQ(out.ToFrame().At(0, 0), one.At(0, 0));  // every setting neutral
}

TEST_F(VisualEffects, BloomSpreadsBrightPixelsOfARenderedCameraAndLeavesDarkOnesDark) {
    auto eye = SceneObject::Create(engine::Camera::kMainCameraName);
    auto camera = eye->AddComponent<engine::Camera>();
    camera->orthographic = true;
    camera->clearFlags = engine::Camera::ClearFlags::SolidColor;
    // A black background lets the test tell unlit pixels by a red value of 0.
    camera->backgroundColor = Color(0, 0, 0, 1);
    eye->transform()->SetPosition({0, 0, -10});
    auto white = engine::Texture2D::Create(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) white->SetPixel(x, y, Color::white());
    auto quad = SceneObject::Create("Quad");
    quad->AddComponent<engine::SpriteRenderer>()->sprite = engine::Sprite::Create("white", white, {0, 0, 2, 2}, {0.5f, 0.5f}, 1.0f);

    // This picture is taken before the bloom is added and is the reference for all comparisons
    // below.
    const engine::Frame plain = engine::ScreenRenderer::Render();
    auto bloom = eye->AddComponent<MobileBloom>();  // no shader yet: the picture stays
    EXPECT_EQ(engine::ScreenRenderer::Render().rgba, plain.rgba);
    EXPECT_FALSE(bloom->bloomMaterial());

    bloom->bloomShader = "Hidden/Bloom";
    bloom->BloomAmount = 2;
    // The fields are changed without running a frame; the next render has to pick them up by
    // itself.
    bloom->BlurAmount = 0.4f;  // the narrowest blur: one working pixel each side
    const engine::Frame bloomed = engine::ScreenRenderer::Render();
    ASSERT_EQ(bloomed.width, kScreenWidth);
    ASSERT_EQ(bloomed.rgba.size(), plain.rgba.size());
    // The passes work at a quarter of the screen, 16 x 12, while the finished picture keeps the
    // full 64 x 48.
    EXPECT_EQ(MobileBloom::scrWidth(), kScreenWidth / 4);
    EXPECT_EQ(MobileBloom::scrHeight(), kScreenHeight / 4);
    const auto material = bloom->bloomMaterial();
    ASSERT_TRUE(material);
    EXPECT_EQ(material->shaderName(), "Hidden/Bloom");
    EXPECT_FLOAT_EQ(material->GetFloat("_BloomAmount"), 2);
    EXPECT_FLOAT_EQ(material->GetFloat("_BlurAmount"), 0.4f);
    // The threshold, the colour vector and the bloom colour are not set in this test, so these
    // lines pin the component's defaults.
    EXPECT_FLOAT_EQ(material->GetFloat("_LuminanceThreshold"), 0.5f);
    EXPECT_EQ(material->GetVector("_B_S_C"), engine::Vector4(0, 1, 1, 0));
    EXPECT_EQ(material->GetColor("_BloomColor"), Color::white());

    // The sprite's 2 x 2 units sit in the middle; find a dark pixel next to it that now glows.
    const int cx = kScreenWidth / 2, cy = kScreenHeight / 2;
    int spread = 0;
    for (int x = 0; x < kScreenWidth; ++x)
        if (plain.At(x, cy).r == 0 && bloomed.At(x, cy).r > 0) ++spread;
    EXPECT_GT(spread, 0);
    // The sprite is already white, so any light added to it must be clamped at 255 and not wrap
    // round.
    EXPECT_EQ(bloomed.At(cx, cy).r, 255);
    EXPECT_EQ(bloomed.At(0, 0), plain.At(0, 0));  // the corners are far from any light
    EXPECT_EQ(bloomed.At(kScreenWidth - 1, kScreenHeight - 1), plain.At(kScreenWidth - 1, kScreenHeight - 1));

    bloom->bloomShader = "Hidden/Bloom2";  // a new shader gets a new material
    engine::ScreenRenderer::Render();
    // The old material is still held here, so its address cannot be reused and the comparison
    // really tells the two apart.
    EXPECT_NE(bloom->bloomMaterial(), material);
    EXPECT_EQ(bloom->bloomMaterial()->shaderName(), "Hidden/Bloom2");
}

TEST_F(VisualEffects, TemplatesCarryTheEffectsAndTheirFields) {
    std::string error;
    // The reference to 2 names the child by its id and must resolve to the child of the built
    // object. The null entry still takes up a slot, which is why two effects are expected.
    const auto tmpl = engine::GameObjectTemplate::FromJson("Stage", R"({"name": "Stage", "components": [
        {"type": "EffectTarget", "fields": {"mEffects": [{"effect": {"ref": 2}}, {"effect": null}]}},
        {"type": "BoardOutLine", "fields": {"value": 5}},
        {"type": "TavelMaterial", "fields": {"life": 4, "UVSpeed": [1, 2], "alphaCurve": [{"time": 0, "value": 0.5}]}},
        {"type": "MobileBloom", "fields": {"bloomShader": "Hidden/Bloom", "brigtness_saturation_Contrast": [0.1, 1, 1, 0]}}],
      "children": [{"name": "Spark", "id": 2, "active": false}]})",
                                                           &error);
    ASSERT_TRUE(tmpl) << error;
    const auto stage = engine::Instantiate(tmpl);
    ASSERT_TRUE(stage);
    auto target = stage->GetComponent<EffectTarget>();
    ASSERT_TRUE(target);
    ASSERT_EQ(target->mEffects.size(), 2u);
    EXPECT_EQ(target->mEffects[0].lock()->name(), "Spark");
    EXPECT_EQ(stage->GetComponent<BoardOutLine>()->value, 5);
    const auto tint = stage->GetComponent<TavelMaterial>();
    EXPECT_FLOAT_EQ(tint->life, 4);
    EXPECT_EQ(tint->UVSpeed, Vector2(1, 2));
    // A curve with a single key holds its value at all times, so 7 gives the 0.5 set at time 0.
    EXPECT_FLOAT_EQ(tint->alphaCurve.Evaluate(7), 0.5f);
    EXPECT_EQ(stage->GetComponent<MobileBloom>()->brigtness_saturation_Contrast, engine::Vector4(0.1f, 1, 1, 0));
    // Spark starts inactive in the template, so its becoming active shows that the reference leads
    // to a live child that the component can switch.
    target->ShowEffect(0, 0);
    EXPECT_TRUE(target->mEffects[0].lock()->activeSelf());
}

}  // namespace
