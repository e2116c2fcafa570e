// The on-screen log viewer: what the boot does with it per build, the lines it keeps, and the
// picture it draws.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LaunchTestSupport.h"
#include "launch/LogViewerWiring.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/ui/LogViewer.h"

namespace {

using engine::LogViewer;

class LogViewerTest : public launchtest::LaunchTest {
protected:
    void TearDown() override {
        Debugger::SetLogCallback(nullptr);
        LaunchTest::TearDown();
    }
    // A viewer two levels down in the active scene, as a launch scene would hold it.
    std::shared_ptr<LogViewer> PlaceViewer() {
        root = engine::SceneObject::Create("Launch");
        auto child = engine::SceneObject::Create("Reporter");
        child->transform()->SetParent(root->transform());
        return child->AddComponent<LogViewer>();
    }
    std::shared_ptr<engine::SceneObject> root;
};

TEST_F(LogViewerTest, DebugBuildHearsEveryMessageOtherBuildsDropTheViewer) {
    auto viewer = PlaceViewer();
    AttachLogViewer(true);
    Debugger::Log("first line");
    Debugger::LogError("broken\nsecond line of it");
    const auto lines = viewer->Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "first line");
    EXPECT_EQ(lines[1].type, 0);
    EXPECT_EQ(lines[2].text, "second line of it");
    Debugger::SetLogCallback(nullptr);
    engine::Object::DestroyImmediate(root);

    auto dropped = PlaceViewer();
    const auto object = dropped->gameObject();
    AttachLogViewer(false);
    EXPECT_TRUE(engine::IsNullOrDestroyed(object));
    Debugger::Log("nobody hears this");
    EXPECT_TRUE(dropped->Lines().empty());
}

TEST_F(LogViewerTest, KeepsTheNewestLinesFromManyThreads) {
    LogViewer viewer;
    viewer.maxLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&viewer, t] {
            for (int i = 0; i < 100; ++i) viewer.Capture("t" + std::to_string(t) + " " + std::to_string(i), "", 3);
        });
    for (auto& thread : threads) thread.join();
    viewer.Capture("last", "", 2);
    const auto lines = viewer.Lines();
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines.back().text, "last");
}

TEST_F(LogViewerTest, DrawsTheLinesIntoTheBottomOfAPicture) {
    LogViewer viewer;
    viewer.Capture("Game Init fail!!!", "", 0);
    viewer.Capture("all well", "", 3);
    const auto picture = engine::Texture2D::Create(320, 120, engine::TextureFormat::RGB24);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 320; ++x) picture->SetPixel(x, y, engine::Color(0.5f, 0.5f, 1.0f, 1.0f));
    ASSERT_TRUE(viewer.DrawInto(*picture));

    // The band behind the two lines is darkened, the top of the picture is untouched, and the
    // error line (above the newest) has red text while the newest line's text is white.
    EXPECT_LT(picture->GetPixel(319, 1).b, 0.5f);
    EXPECT_FLOAT_EQ(picture->GetPixel(10, 110).b, 1.0f);
    int reddish = 0, whitish = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 320; ++x) {
            const engine::Color c = picture->GetPixel(x, y);
            if (c.r > 0.6f && c.g < 0.4f) ++reddish;
            if (c.r > 0.6f && c.g > 0.6f && c.b > 0.6f) ++whitish;
        }
    EXPECT_GT(reddish, 20);
    EXPECT_GT(whitish, 20);
}

}  // namespace
