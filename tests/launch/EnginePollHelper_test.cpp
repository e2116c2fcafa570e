// The poll component: one hidden, unsaved, kept object whose every frame runs the voice SDK's
// poll, and whose app pause and resume reach the SDK's context.
#include <gtest/gtest.h>

#include "launch/EnginePollHelper.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "rooms/voice/VoiceServiceManager.h"

namespace {

TEST(EnginePollHelper, PollsTheSdkEveryFrameAndPassesPauseOn) {
    auto& sdk = VoiceServiceManager::Instance().sdk();
    const auto helper = EnginePollHelper::CreateEnginePollHelper();
    const auto object = engine::SceneObject::Find("EnginePollHelper");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->hideFlags(), engine::HideFlags::HiddenAndNotSaved);

    int polled = 0;
    sdk.Queue([&] { ++polled; });
    engine::FrameLoop::Instance().RunFrame();  // the helper starts
    engine::FrameLoop::Instance().RunFrame();
    EXPECT_EQ(polled, 1);

    engine::FrameLoop::Instance().SetPaused(true);
    EXPECT_TRUE(sdk.paused());
    engine::FrameLoop::Instance().SetPaused(false);
    EXPECT_FALSE(sdk.paused());

    EXPECT_TRUE(EnginePollHelper::DestroyEnginePollHelper(helper));
    engine::FrameLoop::Instance().RunFrame();
    EXPECT_FALSE(engine::SceneObject::Find("EnginePollHelper"));
    sdk.Queue([&] { ++polled; });
    engine::FrameLoop::Instance().RunFrame();
    EXPECT_EQ(polled, 1);  // nobody polls any more
    sdk.Poll();
    EXPECT_TRUE(EnginePollHelper::DestroyEnginePollHelper(nullptr));
}

}  // namespace
