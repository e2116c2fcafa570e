#pragma once
// Shared by the launch tests: a hand-driven clock, a fresh persistent data folder and device
// profile, the receiver object "NativeInterfaceHelper", and what the logging facade reported.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launch/natives/DeviceProfile.h"
#include "launch/NativeInterfaceHelper.h"
#include "log/Debugger.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace launchtest {

inline constexpr int kError = 0;
inline constexpr int kWarning = 2;
inline constexpr int kLog = 3;
inline constexpr int kException = 4;

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Clock::Instance().SetManual(true);
        engine::Application::SetPersistentDataPath(temp.str());
        natives::DeviceProfile::Set({});
        receiver = NativeInterfaceHelper::CreateReceiver();
        Frame();
    }
    void TearDown() override {
        Frame();  // answers still queued go to this test's receiver
        if (auto object = receiver->gameObject()) engine::Object::DestroyImmediate(object);
        NativeInterfaceHelper::SetScriptCallback(nullptr);
        NativeInterfaceHelper::SetPhotoPickedHandler(nullptr);
        natives::DeviceProfile::Set({});
        engine::Application::SetPersistentDataPath("");
    }

    static void Frame() { engine::FrameLoop::Instance().RunFrame(0); }

    // The messages of one type reported so far that contain `part`.
    std::vector<std::string> Logged(int type, std::string_view part = {}) const { return log_.Texts(type, part); }
    void ClearLog() { log_.Clear(); }

    template <class Change>
    static void ChangeProfile(Change change) {
        natives::DeviceProfile profile = natives::DeviceProfile::Current();
        change(profile);
        natives::DeviceProfile::Set(std::move(profile));
    }

    testsupport::TempDir temp;
    std::shared_ptr<NativeInterfaceHelper> receiver;

private:
    testsupport::LogCapture log_;
};

}  // namespace launchtest
