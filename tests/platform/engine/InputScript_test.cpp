// Input files: each bad line reported with its number and skipped while the good ones are kept;
// points scaled from the reference resolution with y turned upward; and the replay pressing,
// holding, dragging and releasing at the times the file gives.
#include <string>
#include <vector>

#include "UiSceneSupport.h"
#include "platform/engine/input/InputReplay.h"
#include "platform/engine/input/InputScript.h"
#include "platform/engine/input/PointerHandlers.h"
#include "platform/engine/input/PointerInput.h"
#include "platform/engine/core/Time.h"
#include "support/TempDir.h"

using namespace engine;
using namespace enginetest;

namespace {

using Strings = std::vector<std::string>;

TEST(InputScriptTest, BadLinesAreReportedByNumberAndSkipped) {
    const std::string text =
        "# a comment, then a blank line\n"
        "\n"
        "{\"time\": 1, \"type\": \"tap\", \"x\": 10, \"y\": 20}\n"                         // 3: good
        "not json\n"                                                                       // 4
        "[1, 2]\n"                                                                         // 5
        "{\"time\": 2, \"type\": \"swipe\", \"x\": 1, \"y\": 1}\n"                         // 6
        "{\"type\": \"tap\", \"x\": 1, \"y\": 1}\n"                                        // 7
        "{\"time\": -1, \"type\": \"tap\", \"x\": 1, \"y\": 1}\n"                          // 8
        "{\"time\": 2, \"type\": \"tap\", \"x\": 100, \"y\": 1}\n"                         // 9: off
        "{\"time\": 2, \"type\": \"tap\", \"x\": 1, \"y\": -0.5}\n"                        // 10: off
        "{\"time\": 0.5, \"type\": \"tap\", \"x\": 1, \"y\": 1}\n"                         // 11: earlier
        "{\"time\": 2, \"type\": \"drag\", \"x\": 1, \"y\": 1}\n"                          // 12: no end
        "{\"time\": 2, \"type\": \"drag\", \"x\": 1, \"y\": 1, \"toX\": 64, \"toY\": 1}\n" // 13: end off
        "{\"time\": 2, \"type\": \"press\", \"x\": 1, \"y\": 1, \"duration\": -2}\n"       // 14
        "{\"time\": 2, \"type\": \"tap\", \"x\": \"1\", \"y\": 1}\n"                       // 15
        "{\"reference\": {\"width\": 10, \"height\": 10}}\n"                               // 16: too late
        "{\"time\": 2, \"type\": \"tap\", \"x\": 1, \"y\": 1, \"deep\": [[[1]]]}\n"        // 17
        "{\"time\": 3, \"type\": \"press\", \"x\": 63, \"y\": 47, \"duration\": 0.5}\r\n"  // 18: good
        "{\"time\": 3, \"type\": \"drag\", \"x\": 0, \"y\": 0, \"toX\": 5, \"toY\": 6}\n"  // 19: good
        "{\"time\": 3, \"type\": \"wait\"}\n"                                              // 20: for what
        "{\"time\": 3, \"type\": \"wait\", \"for\": \"Root/Button\", \"duration\": 2}";      // 21: good
    const InputScript script = InputScript::Parse(text, 64, 48);
    std::vector<int> badLines;
    for (const InputLineError& e : script.errors) {
        badLines.push_back(e.line);
        EXPECT_FALSE(e.reason.empty());
    }
    EXPECT_EQ(badLines, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20}));
    ASSERT_EQ(script.events.size(), 4u);
    EXPECT_EQ(script.events[3].type, InputEvent::Type::Wait);
    EXPECT_EQ(script.events[3].target, "Root/Button");
    EXPECT_DOUBLE_EQ(script.events[3].duration, 2);
    EXPECT_EQ(script.events[0].line, 3);
    EXPECT_EQ(script.events[0].type, InputEvent::Type::Tap);
    EXPECT_DOUBLE_EQ(script.events[0].duration, InputScript::kTapSeconds);
    EXPECT_EQ(script.events[1].type, InputEvent::Type::Press);
    EXPECT_DOUBLE_EQ(script.events[1].duration, 0.5);
    EXPECT_EQ(script.events[2].type, InputEvent::Type::Drag);
    EXPECT_DOUBLE_EQ(script.events[2].duration, InputScript::kDragSeconds);
    EXPECT_EQ(script.events[2].to, Vector2(5, 6));
}

TEST(InputScriptTest, PointsScaleFromTheReferenceWithYUp) {
    const InputScript script = InputScript::Parse(
        "{\"reference\": {\"width\": 1280, \"height\": 720}}\n"
        "{\"time\": 0, \"type\": \"tap\", \"x\": 1279, \"y\": 719}\n",
        64, 48);
    ASSERT_TRUE(script.errors.empty());
    EXPECT_EQ(script.referenceWidth, 1280);
    // Top left of a 640 x 360 screen is (0, 360) in screen points; half the reference is half the screen.
    EXPECT_EQ(script.ToScreen({0, 0}, 640, 360), Vector2(0, 360));
    EXPECT_EQ(script.ToScreen({640, 180}, 640, 360), Vector2(320, 270));
}

TEST(InputScriptTest, AFileThatCannotBeReadFailsWhole) {
    testsupport::TempDir dir;
    const auto missing = InputScript::Load((dir / "none.jsonl").string(), 64, 48);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("none.jsonl"), std::string::npos);
    EXPECT_FALSE(InputScript::Load(dir.str(), 64, 48));  // a folder
    testsupport::WriteFile(dir / "one.jsonl", "{\"time\": 0, \"type\": \"tap\", \"x\": 1, \"y\": 1}\n");
    const auto one = InputScript::Load((dir / "one.jsonl").string(), 64, 48);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->events.size(), 1u);
}

// Writes "<event>@<frame time>" for what the pointer brings.
class Timeline : public Behaviour,
                 public PointerDownHandler,
                 public PointerUpHandler,
                 public PointerClickHandler,
                 public BeginDragHandler,
                 public DragHandler,
                 public EndDragHandler {
public:
    static inline int64_t firstFrame = 0;
    Strings heard;
    void OnDrag(const PointerEvent&) override {}
    void OnPointerDown(const PointerEvent& e) override { Note("down", e); }
    void OnPointerUp(const PointerEvent& e) override { Note("up", e); }
    void OnPointerClick(const PointerEvent& e) override { Note("click", e); }
    void OnBeginDrag(const PointerEvent& e) override { Note("begin", e); }
    void OnEndDrag(const PointerEvent& e) override { Note("end", e); }

private:
    void Note(const char* event, const PointerEvent& e) {
        // The frame, counted from the frame the test began at: each frame of these tests is 0.1 s.
        heard.push_back(std::string(event) + "@" + std::to_string(Time::frameCount() - firstFrame) + " x" +
                        std::to_string(static_cast<int>(e->position.x)));
    }
};

class InputReplayTest : public UiSceneTest {
protected:
    void TearDown() override {
        PointerInput::Instance().Reset();
        UiSceneTest::TearDown();
    }
};

TEST_F(InputReplayTest, EventsPlayAtTheirTimes) {
    auto canvas = CanvasRoot();
    auto pad = ImageAt(canvas, {0, 0, 64, 48}, Color::white(), "Pad")->gameObject()->AddComponent<Timeline>();
    auto replay = SceneObject::Create("Replay")->AddComponent<InputReplay>();
    // Times in tenths of a second below; frames every 0.1 s.
    replay->Play(InputScript::Parse("{\"time\": 0.2, \"type\": \"tap\", \"x\": 10, \"y\": 10}\n"
                                    "{\"time\": 0.5, \"type\": \"press\", \"x\": 20, \"y\": 10, \"duration\": 0.3}\n"
                                    "{\"time\": 0.6, \"type\": \"drag\", \"x\": 5, \"y\": 10, \"toX\": 45, \"toY\": 10,"
                                    " \"duration\": 0.4}\n",
                                    64, 48));
    const int64_t start = Time::frameCount() - Timeline::firstFrame;
    Frame(0.1);  // the replay's first frame: its time zero
    for (int i = 0; i < 14; ++i) Frame(0.1);
    EXPECT_TRUE(replay->finished());
    EXPECT_EQ(replay->started(), 3u);
    const int s = static_cast<int>(start) + 1;
    auto at = [s](const char* event, int tenth, int x) {
        return std::string(event) + "@" + std::to_string(s + tenth) + " x" + std::to_string(x);
    };
    // The tap is held 0.05 s: released on the next frame. The drag takes over the press at 0.6;
    // the press's own release at 0.8 is dropped.
    EXPECT_EQ(pad->heard, (Strings{at("down", 2, 10), at("up", 3, 10), at("click", 3, 10), at("down", 5, 20),
                                   at("up", 6, 20), at("click", 6, 20), at("down", 6, 5), at("begin", 7, 15),
                                   at("up", 10, 45), at("click", 10, 45), at("end", 10, 45)}));
}

TEST_F(InputReplayTest, AWaitHoldsTheFileUntilItsObjectComes) {
    auto canvas = CanvasRoot();
    auto replay = SceneObject::Create("Replay")->AddComponent<InputReplay>();
    // The second wait comes at the time of the tap before it: it begins at that tap's release.
    replay->Play(InputScript::Parse("{\"time\": 0, \"type\": \"wait\", \"for\": \"Late\"}\n"
                                    "{\"time\": 0.3, \"type\": \"tap\", \"x\": 10, \"y\": 10}\n"
                                    "{\"time\": 0.3, \"type\": \"wait\", \"for\": \"Never\", \"duration\": 0.5}\n"
                                    "{\"time\": 0.3, \"type\": \"tap\", \"x\": 10, \"y\": 10}\n",
                                    64, 48));
    for (int i = 0; i < 10; ++i) Frame(0.1);  // a second in which the object is not there
    auto pad = ImageAt(canvas, {0, 0, 64, 48}, Color::white(), "Late")->gameObject()->AddComponent<Timeline>();
    const int appeared = static_cast<int>(Time::frameCount() - Timeline::firstFrame);
    for (int i = 0; i < 12; ++i) Frame(0.1);
    EXPECT_TRUE(replay->finished());
    ASSERT_EQ(pad->heard.size(), 6u);
    // The first tap 0.3 s after the object came (the wait ends on the frame that finds it), up on
    // the next frame; the second after giving up on the other wait, half a second after that.
    EXPECT_EQ(pad->heard[0], "down@" + std::to_string(appeared + 4) + " x10");
    EXPECT_EQ(pad->heard[1], "up@" + std::to_string(appeared + 5) + " x10");
    EXPECT_EQ(pad->heard[3], "down@" + std::to_string(appeared + 10) + " x10");
}

}  // namespace
