// The stage scenes' own components: baked lighting restored once, and an animation preview that
// samples its clip at the same point of the cycle.
#include <gtest/gtest.h>

#include "editors/EditorComponents.h"
#include "editors/EditorRole.h"
#include "editors/SerializedLightmapSetting.h"
#include "platform/engine/animation/Animator.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace {

using editors::EditorRole;
using editors::SerializedLightmapSetting;

// These components need no scripts and no package, so this fixture does without the editor test
// base and only registers the component types and sets the clock to manual.
class StageComponents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine::MarkMainThread();
        engine::Console::SetEcho(false);
        engine::Clock::Instance().SetManual(true);
        editors::RegisterEditorComponents();
    }
    void TearDown() override {
        // Only roots are kept in the list; objects made by Child are held by the test and their
        // parent.
        for (const auto& object : objects) engine::Object::DestroyImmediate(object);
    }
    std::shared_ptr<engine::SceneObject> Root(const std::string& name) {
        objects.push_back(engine::SceneObject::Create(name));
        return objects.back();
    }
    static std::shared_ptr<engine::SceneObject> Child(const std::shared_ptr<engine::SceneObject>& parent,
                                                      const std::string& name) {
        auto child = engine::SceneObject::Create(name);
        child->transform()->SetParent(parent->transform(), false);
        return child;
    }
    // A frame of zero seconds runs the components' steps without moving the clock.
    static void Frame() { engine::FrameLoop::Instance().RunFrame(0); }
    // Returns -1 for an object that was never sampled. That keeps it apart from a sample at time
    // 0, which is a real result in the cases below.
    static float SampledAt(const std::shared_ptr<engine::SceneObject>& object) {
        const auto pose = object->GetComponent<engine::AnimationPose>();
        return pose ? pose->time : -1.0f;
    }

    std::vector<std::shared_ptr<engine::SceneObject>> objects;
};

TEST_F(StageComponents, LightmapsGetOneEntryPerIndexOfTheLongestListAndTheComponentGoes) {
    using Textures = std::vector<std::shared_ptr<engine::Texture2D>>;
    // Three colour maps, one direction map and no shadow masks: the longest list decides, so three
    // entries are expected, with null wherever a shorter list has run out.
    Textures colours, directions;
    for (int i = 0; i < 3; ++i) colours.push_back(engine::Texture2D::Create(engine::TextureFormat::RGBA32));
    directions.push_back(engine::Texture2D::Create(engine::TextureFormat::RGBA32));
    auto holder = Root("Lighting");
    auto setting = holder->AddComponent<SerializedLightmapSetting>();
    setting->lightmapColor = colours;
    setting->lightmapDir = directions;  // no shadow masks at all
    ASSERT_TRUE(setting->SetModeValue(1));
    // Mode 1 is accepted and 7 is refused. The refused value must leave the accepted one in place,
    // which the mode check after the frames confirms.
    EXPECT_FALSE(setting->SetModeValue(7));
    Frame();
    Frame();
    EXPECT_EQ(engine::LightmapSettings::lightmapsMode(), engine::LightmapsMode::CombinedDirectional);
    const auto& entries = engine::LightmapSettings::lightmaps();
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].lightmapColor, colours[i]);
        // The single direction map belongs to index 0; indices 1 and 2 get none.
        EXPECT_EQ(entries[i].lightmapDir, i == 0 ? directions[0] : nullptr) << i;
        EXPECT_EQ(entries[i].shadowMask, nullptr);
    }
    EXPECT_EQ(holder->GetComponent<SerializedLightmapSetting>(), nullptr);

    // No lists at all: no entries.
    Root("Unlit")->AddComponent<SerializedLightmapSetting>();
    // The three entries from the first half are still set at this point, so an empty result shows
    // that a component without lists replaces them and does not just skip its work.
    Frame();
    EXPECT_TRUE(engine::LightmapSettings::lightmaps().empty());
}

TEST_F(StageComponents, ThePreviewSamplesTheClipAtTheSamePointOfItsCycle) {
    auto self = Root("Preview");
    auto role = self->AddComponent<EditorRole>();
    role->SetTime(5);  // no clip: nothing
    EXPECT_EQ(self->GetComponent<engine::AnimationPose>(), nullptr);
    role->clip = engine::AnimationClip::Create("Dance", 2.0f);
    role->Role = false;
    struct Case {
        float speed, time, curValue, sampledAt;
    };
    // With a clip of 2 seconds, time 5 at speed 1 is 2.5 cycles: curValue is the fraction 0.5 and
    // the sample lies at 0.5 * 2 = 1.0. At speed 2 the cycle takes 1 second, so time 5 falls on
    // its start and gives 0. Time 1.5 at speed 1 is 0.75 of a cycle, sampled at 1.5.
    for (const Case& c : {Case{1, 5, 0.5f, 1.0f}, Case{2, 5, 0.0f, 0.0f}, Case{1, 1.5f, 0.75f, 1.5f}}) {
        role->speed = c.speed;
        role->SetTime(c.time);
        EXPECT_FLOAT_EQ(role->curValue, c.curValue) << c.speed << " " << c.time;
        EXPECT_FLOAT_EQ(SampledAt(self), c.sampledAt) << c.speed << " " << c.time;
    }
    role->speed = 0;  // no cycle: nothing sampled, nothing divided by zero
    role->SetTime(3);
    // The value is still the one from the last case, as a speed of zero leaves it alone.
    EXPECT_FLOAT_EQ(role->curValue, 0.75f);
}

TEST_F(StageComponents, APreviewOfABodySamplesEveryDirectChildAndTakesTheBodyWithIt) {
    auto body = Root("Body");
    auto head = Child(body, "Head");
    auto legs = Child(body, "Legs");
    auto toe = Child(legs, "Toe");
    auto holder = Root("Preview");
    auto role = holder->AddComponent<EditorRole>();
    // With a body set, the samples go to the body's direct children and not to the object that
    // holds the component.
    role->mRoleBody = body;
    role->clip = engine::AnimationClip::Create("Dance", 2.0f);
    role->SetTime(5);
    // Same sum as for a single object: time 5 in a 2 second clip is half a cycle, so 1.0.
    EXPECT_FLOAT_EQ(SampledAt(head), 1.0f);
    EXPECT_FLOAT_EQ(SampledAt(legs), 1.0f);
    // Toe is a child of Legs, one level too deep, so it gets no pose and listGo counts two
    // objects.
    EXPECT_FLOAT_EQ(SampledAt(toe), -1.0f);
    EXPECT_EQ(role->listGo.size(), 2u);
    EXPECT_EQ(role->RoleBoy(), body);

    head->transform()->SetLocalPosition({1, 2, 3});
    head->transform()->SetLocalScale({2, 2, 2});
    // Puts the local position back to zero and the local scale to one, whatever they were before.
    EditorRole::InitTransform(*head);
    EXPECT_EQ(head->transform()->localPosition(), engine::Vector3::zero());
    EXPECT_EQ(head->transform()->localScale(), engine::Vector3::one());

    // A weak pointer, so that watching the body does not keep it alive. The test's own handles are
    // dropped before the holder is destroyed.
    std::weak_ptr<engine::SceneObject> watch = body;
    body.reset();
    head.reset();
    legs.reset();
    toe.reset();
    engine::Object::DestroyImmediate(holder);
    // Empties the list so that TearDown does not destroy the same objects again.
    objects.erase(objects.begin(), objects.end());
    // Something may still hold a pointer to the body, so a body that is marked destroyed counts as
    // well as one already freed.
    EXPECT_TRUE(watch.expired() || watch.lock()->IsDestroyed());
}

}  // namespace
