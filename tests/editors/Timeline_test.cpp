// The cutscene sequencer: its timeline asset read and checked (the packer refuses what the check
// refuses), and its player on the game clock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/engine/assets/AssetBundleBuilder.h"
#include "platform/engine/assets/TimelineAsset.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/timeline/Cutscene.h"

namespace {

using engine::TimelineAsset;
using json = nlohmann::json;

// The clip ends at 0.5 + 1.5 = 2 and event c lies at 2, both exactly at the duration, which is
// still allowed. A track with only a name is valid and has empty lists.
TEST(TimelineAsset, ReadsTracksClipsAndEventsInTimeOrder) {
    std::string error;
    const auto timeline = TimelineAsset::Read(json::parse(R"({"duration": 2,
        "tracks": [{"name": "Lines", "clips": [{"name": "Talk", "start": 0.5, "duration": 1.5}],
                    "events": [{"time": 1.5, "name": "b"}, {"time": 0, "name": "a"}, {"time": 2, "name": "c"}]},
                   {"name": "Empty"}]})"),
                                              "Dialogue", error);
    ASSERT_NE(timeline, nullptr) << error;
    EXPECT_EQ(timeline->name(), "Dialogue");
    EXPECT_EQ(timeline->duration(), 2.0);
    ASSERT_EQ(timeline->tracks().size(), 2u);
    const auto& lines = timeline->tracks()[0];
    EXPECT_EQ(lines.clips[0].name, "Talk");
    EXPECT_EQ(lines.clips[0].start, 0.5);
    ASSERT_EQ(lines.events.size(), 3u);
    // The events were given as b, a, c with times 1.5, 0 and 2, so a in front shows that reading
    // sorts them by time.
    EXPECT_EQ(lines.events[0].name, "a");
    EXPECT_EQ(lines.events[2].name, "c");
    EXPECT_TRUE(timeline->tracks()[1].clips.empty());
}

TEST(TimelineAsset, MalformedTimelinesAreRefusedWithAReasonAndThePackerRefusesThemToo) {
    json manyTracks = {{"duration", 1}, {"tracks", json::array()}};
    // The loop includes the limit itself, so it adds kMaxTracks + 1 empty tracks, one more than
    // allowed.
    for (size_t i = 0; i <= TimelineAsset::kMaxTracks; ++i) manyTracks["tracks"].push_back(json::object());
    // Each document breaks one rule. Among the less obvious ones, a clip from 0.5 lasting 0.6 ends
    // at 1.1 in a timeline of 1, a clip of length 0 is refused, and an event at 1.01 is just past
    // the end.
    const std::vector<json> bad = {
        json::array(),
        json::parse(R"({})"),
        json::parse(R"({"duration": -1})"),
        json::parse(R"({"duration": "long"})"),
        json::parse(R"({"duration": 1, "tracks": {}})"),
        json::parse(R"({"duration": 1, "tracks": [5]})"),
        json::parse(R"({"duration": 1, "tracks": [{"name": 3}]})"),
        json::parse(R"({"duration": 1, "tracks": [{"clips": [{"start": 0.5, "duration": 0.6}]}]})"),
        json::parse(R"({"duration": 1, "tracks": [{"clips": [{"start": 0, "duration": 0}]}]})"),
        json::parse(R"({"duration": 1, "tracks": [{"clips": [{"start": -0.1, "duration": 0.5}]}]})"),
        json::parse(R"({"duration": 1, "tracks": [{"events": [{"time": 1.01}]}]})"),
        json::parse(R"({"duration": 1, "tracks": [{"events": [{"name": "no time"}]}]})"),
        manyTracks,
    };
    for (const json& doc : bad) {
        std::string error;
        // The printed document is cut to 80 characters, since the one with too many tracks would
        // flood the output.
        EXPECT_EQ(TimelineAsset::Read(doc, "t", error), nullptr) << doc.dump().substr(0, 80);
        EXPECT_FALSE(error.empty());
        // Check must give the very text that Read reports, so that a tool using either one shows
        // the same reason.
        EXPECT_EQ(TimelineAsset::Check(doc), error);
    }
    engine::AssetBundleBuilder builder("story.ab");
    // The event at 3 lies outside a timeline of 1, so Add returns false and leaves the reason in
    // error().
    EXPECT_FALSE(builder.Add("Assets/GameResources/Story/Bad.timeline", "TimelineAsset",
                             std::string_view(R"({"duration": 1, "tracks": [{"events": [{"time": 3}]}]})")));
    EXPECT_NE(builder.error().find("needs a time inside the timeline"), std::string::npos) << builder.error();
    // A refused asset does not spoil the builder: the next valid one is still taken. The tracks
    // may be left out altogether.
    EXPECT_TRUE(builder.Add("Assets/GameResources/Story/Good.timeline", "TimelineAsset",
                            std::string_view(R"({"duration": 1})")));
}

// Both kinds of report go into one list, so the tests check their order as well as their contents:
// events as "track:name", the end as "name@time".
class CutscenePlayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine::MarkMainThread();
        engine::Console::SetEcho(false);
        engine::Clock::Instance().SetManual(true);
    }
    void SetUp() override {
        object = engine::SceneObject::Create("Story");
        cutscene = object->AddComponent<engine::Cutscene>();
        std::string error;
        cutscene->timeline = TimelineAsset::Read(json::parse(R"({"duration": 1.0, "tracks": [
            {"name": "Lines", "events": [{"time": 0, "name": "start"}, {"time": 0.25, "name": "line"},
                                         {"time": 1.0, "name": "end"}]}]})"),
                                                 "Dialogue", error);
        // The listeners capture the fixture, so the player must not outlive it; TearDown destroys
        // the object while the fixture's members still exist.
        cutscene->AddEventListener([this](engine::Cutscene&, const engine::CutsceneEventData& d) {
            heard.push_back(d.track + ":" + d.name);
        });
        cutscene->AddStoppedListener([this](engine::Cutscene& sender, const engine::CutsceneEventData& d) {
            EXPECT_EQ(&sender, cutscene.get());
            // std::to_string writes six decimals, so the first four characters of 1.000000 give
            // "1.00".
            heard.push_back(d.name + "@" + std::to_string(d.time).substr(0, 4));
        });
    }
    void TearDown() override { engine::Object::DestroyImmediate(object); }
    // Each frame is a tenth of a second, so ten frames cover the whole timeline.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::FrameLoop::Instance().RunFrame(0.1);
    }

    std::shared_ptr<engine::SceneObject> object;
    std::shared_ptr<engine::Cutscene> cutscene;
    std::vector<std::string> heard;
};

TEST_F(CutscenePlayer, PlaysOnTheGameClockReportingEachEventOnceThenFinishes) {
    // Adding the component is not enough to start it: time passes here and even the event at 0
    // stays silent until Play.
    Frames(2);
    EXPECT_TRUE(heard.empty());  // not playing yet
    cutscene->Play();
    Frames(2);
    // After two frames the time is 0.2: the event at 0 has been reported, the one at 0.25 has not.
    // The third frame reaches 0.3 and passes it.
    EXPECT_EQ(heard, (std::vector<std::string>{"Lines:start"}));
    EXPECT_NEAR(cutscene->time(), 0.2, 1e-9);
    Frames(1);
    EXPECT_EQ(heard.back(), "Lines:line");
    Frames(20);
    // The event placed exactly at the end is still reported, and before the finish. The finish
    // gives the duration, 1.00, although many more frames were run, and nothing is reported twice.
    EXPECT_EQ(heard, (std::vector<std::string>{"Lines:start", "Lines:line", "Lines:end", "finished@1.00"}));
    EXPECT_FALSE(cutscene->isPlaying());
}

TEST_F(CutscenePlayer, StopEndsWithoutTheFinishAndPlayStartsAgain) {
    cutscene->Play();
    // Three frames reach 0.3, past the event at 0.25 but well before the end.
    Frames(3);
    cutscene->Stop();
    Frames(20);
    // Neither the last event nor the finish comes after Stop, even though the 20 frames would have
    // carried the time past the end.
    EXPECT_EQ(heard, (std::vector<std::string>{"Lines:start", "Lines:line"}));
    heard.clear();
    cutscene->Play();
    Frames(20);
    // Play starts from the beginning and not from where Stop left it, so the first two events are
    // heard again.
    EXPECT_EQ(heard, (std::vector<std::string>{"Lines:start", "Lines:line", "Lines:end", "finished@1.00"}));
    heard.clear();
    cutscene->timeline.reset();
    cutscene->Play();
    Frames(1);
    // Without a timeline there is nothing to wait for: the cutscene finishes by the next frame, at
    // time 0, so a listener waiting for the end still gets it.
    EXPECT_EQ(heard, (std::vector<std::string>{"finished@0.00"}));
}

}  // namespace
