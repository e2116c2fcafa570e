// Two-finger gestures from an input file to the gesture relay's callbacks: a pan and a pinch,
// one finger lifting half-way, fingers that come down on the UI, the input file's gesture lines
// and their faults, and the relay's registration and removal.
#include <string>
#include <vector>

#include "platform/engine/UiSceneSupport.h"
#include "platform/engine/input/Gestures.h"
#include "platform/engine/input/InputReplay.h"
#include "platform/engine/input/InputScript.h"
#include "platform/engine/input/TouchInput.h"
#include "support/LogCapture.h"
#include "ui/widgets/GestureHelper.h"

namespace {

using engine::Color;
using engine::Vector2;

class Gestures : public enginetest::UiSceneTest {
protected:
    void SetUp() override {
        UiSceneTest::SetUp();
        engine::TouchInput::Instance().Reset();
    }
    void TearDown() override {
        ui::GestureHelper::UnregistGestureCallback();
        engine::TouchInput::Instance().Reset();
        UiSceneTest::TearDown();
    }

    // Registers callbacks that write what they get into events_.
    void Register() {
        testsupport::LogCapture quiet;  // the test content has no gesture template
        ui::GestureHelper::RegistGestureCallback(
            [this](Vector2 d) { pan_ = pan_ + d; ++panSteps_; },
            [this](float m) { scale_ *= m; ++scaleSteps_; },
            [this] { events_.push_back("scale begin"); }, [this] { events_.push_back("scale end"); },
            [this] { events_.push_back("pan begin"); }, [this] { events_.push_back("pan end"); });
    }
    // Plays the input file's lines (on the 64 x 48 screen) to the end.
    void Play(const std::string& lines) {
        const auto script = engine::InputScript::Parse(lines, kWidth, kHeight);
        ASSERT_TRUE(script.errors.empty()) << script.errors[0].reason;
        auto replay = engine::SceneObject::Create("Replay")->AddComponent<engine::InputReplay>();
        replay->Play(script);
        for (int i = 0; i < 200 && !replay->finished(); ++i) Step();
        Step();
        Step();
    }

    static void Step() { Frame(0.05); }

    std::vector<std::string> events_;
    Vector2 pan_;
    int panSteps_ = 0;
    float scale_ = 1;
    int scaleSteps_ = 0;
};

TEST_F(Gestures, TwoFingersPanAndPinch) {
    Register();
    // Both fingers 10 pixels right and 8 down (file y counts down): a pan, no pinch.
    Play(R"({"time": 0.1, "type": "gesture", "x": 10, "y": 20, "toX": 20, "toY": 28, "x2": 30, "y2": 20, "toX2": 40, "toY2": 28, "duration": 0.3})");
    EXPECT_EQ(events_, (std::vector<std::string>{"pan begin", "pan end"}));
    EXPECT_GT(panSteps_, 2);
    // The begin frame's movement is not relayed, so the executing steps add up to a little less.
    EXPECT_NEAR(pan_.x * 8.0f / 10.0f, -pan_.y, 1e-3);
    EXPECT_GT(pan_.x, 6.0f);
    EXPECT_LE(pan_.x, 10.0f + 1e-3);
    EXPECT_EQ(scaleSteps_, 0);

    // Apart from 20 to 40 pixels: a pinch that scales by up to 2.
    events_.clear();
    Play(R"({"time": 0.1, "type": "gesture", "x": 22, "y": 20, "toX": 12, "toY": 20, "x2": 42, "y2": 20, "toX2": 52, "toY2": 20, "duration": 0.3})");
    EXPECT_EQ(events_, (std::vector<std::string>{"scale begin", "scale end"}));
    EXPECT_GT(scale_, 1.5f);
    EXPECT_LE(scale_, 2.0f + 1e-3);
}

TEST_F(Gestures, OneFingerLiftingHalfWayEndsTheGestures) {
    Register();
    Play(R"({"time": 0.1, "type": "gesture", "x": 10, "y": 20, "toX": 30, "toY": 20, "x2": 20, "y2": 20, "toX2": 60, "toY2": 20, "duration": 0.4, "lift": 0.2})");
    EXPECT_EQ(events_, (std::vector<std::string>{"pan begin", "scale begin", "pan end", "scale end"}));
    const int panned = panSteps_, scaled = scaleSteps_;
    EXPECT_TRUE(engine::TouchInput::Instance().touches().empty());
    // The finger left alone went on moving after the end: nothing more came of it.
    Step();
    EXPECT_EQ(panSteps_, panned);
    EXPECT_EQ(scaleSteps_, scaled);
}

TEST_F(Gestures, FingersOnTheUiAreTheUisUnlessOnTheSceneInputHandler) {
    Register();
    auto canvas = CanvasRoot();
    auto panel = ImageAt(canvas, {0, 0, 32, 48}, Color::white(), "Panel");
    const std::string pan =
        R"({"time": 0.1, "type": "gesture", "x": 10, "y": 20, "toX": 20, "toY": 20, "x2": 40, "y2": 20, "toX2": 50, "toY2": 20, "duration": 0.3})";
    Play(pan);  // the first finger came down on the panel: two free fingers are never there
    EXPECT_TRUE(events_.empty());
    panel->gameObject()->SetName("SceneInputHandler");
    Play(pan);
    EXPECT_EQ(events_, (std::vector<std::string>{"pan begin", "pan end"}));
}

TEST_F(Gestures, GestureLinesAndTheirFaults) {
    const auto script = engine::InputScript::Parse(
        "{\"time\": 1, \"type\": \"gesture\", \"x\": 1, \"y\": 1, \"toX\": 2, \"toY\": 2, \"x2\": 3, \"y2\": 3, \"toX2\": 4, \"toY2\": 4}\n"
        "{\"time\": 2, \"type\": \"gesture\", \"x\": 1, \"y\": 1, \"toX\": 2, \"toY\": 2}\n"
        "{\"time\": 2, \"type\": \"gesture\", \"x\": 1, \"y\": 1}\n"
        "{\"time\": 2, \"type\": \"gesture\", \"x\": 1, \"y\": 1, \"toX\": 2, \"toY\": 2, \"x2\": 3, \"y2\": 3, \"toX2\": 99, \"toY2\": 4}\n"
        "{\"time\": 2, \"type\": \"gesture\", \"x\": 1, \"y\": 1, \"toX\": 2, \"toY\": 2, \"x2\": 3, \"y2\": 3, \"toX2\": 4, \"toY2\": 4, \"lift\": 0.5}\n"
        "{\"time\": 2, \"type\": \"gesture\", \"x\": 1, \"y\": 1, \"toX\": 2, \"toY\": 2, \"x2\": 3, \"y2\": 3, \"toX2\": 4, \"toY2\": 4, \"lift\": -1}\n",
        kWidth, kHeight);
    ASSERT_EQ(script.events.size(), 1u);
    EXPECT_EQ(script.events[0].type, engine::InputEvent::Type::Gesture);
    EXPECT_DOUBLE_EQ(script.events[0].duration, engine::InputScript::kGestureSeconds);
    EXPECT_EQ(script.events[0].to2, Vector2(4, 4));
    const std::vector<std::pair<int, std::string>> expected = {
        {2, "x2, y2, toX2 and toY2"}, {3, "a gesture needs toX and toY"}, {4, "off the screen"},
        {5, "lift"}, {6, "lift"}};
    ASSERT_EQ(script.errors.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(script.errors[i].line, expected[i].first);
        EXPECT_NE(script.errors[i].reason.find(expected[i].second), std::string::npos) << script.errors[i].reason;
    }
}

TEST_F(Gestures, UnregisteringRemovesTheSystemAndRegisteringMakesItAgain) {
    Register();
    const auto first = engine::SceneObject::Find("GestureHelper");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->GetComponent<engine::GestureSystem>(), nullptr);
    ui::GestureHelper::UnregistGestureCallback();
    EXPECT_TRUE(first->IsDestroyed());
    Play(R"({"time": 0.1, "type": "gesture", "x": 10, "y": 20, "toX": 20, "toY": 20, "x2": 40, "y2": 20, "toX2": 50, "toY2": 20, "duration": 0.3})");
    EXPECT_TRUE(events_.empty());
    Register();
    Play(R"({"time": 0.1, "type": "gesture", "x": 10, "y": 20, "toX": 20, "toY": 20, "x2": 40, "y2": 20, "toX2": 50, "toY2": 20, "duration": 0.3})");
    EXPECT_EQ(events_, (std::vector<std::string>{"pan begin", "pan end"}));
}

}  // namespace
