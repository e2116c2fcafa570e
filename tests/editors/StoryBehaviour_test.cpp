// The story component: a cutscene started by the script's command and its end reported through
// "CallFunc", both in a stand-alone story scene (it starts the editor scripts) and inside the game
// (it joins the game's scripts and leaves them running).
#include <nlohmann/json.hpp>

#include "EditorTestSupport.h"
#include "editors/StoryBehaviour.h"
#include "platform/engine/timeline/Cutscene.h"

namespace {

using editors::StoryBehaviour;
using editortest::Notes;

const char* kStory = R"(
    local Story = class("StoryBehaviour", { "Start", "OnDestroy" })
    function Story:CallFunc(values) note("StoryBehaviour:CallFunc " .. tostring(values[1]) .. " " .. #values) end
    Classes.Silent = {}
)";

class StoryBehaviourTest : public editortest::EditorTest {
protected:
    // A story object whose cutscene lasts half a second.
    std::shared_ptr<StoryBehaviour> Story() {
        auto object = engine::SceneObject::Create("Story");
        objects.push_back(object);
        auto player = object->AddComponent<engine::Cutscene>();
        std::string error;
        player->timeline = engine::TimelineAsset::Read(nlohmann::json::parse(R"({"duration": 0.5})"), "Dialogue", error);
        cutscene = player;
        // The cutscene is set in the scene before the story component wakes.
        object->SetActive(false);
        auto story = object->AddComponent<StoryBehaviour>();
        story->cutscene = player;
        object->SetActive(true);
        return story;
    }
    std::shared_ptr<engine::Cutscene> cutscene;
};

TEST_F(StoryBehaviourTest, AStandAloneStoryStartsTheEditorScriptsAndHearsTheDialoguesEnd) {
    EditorScripts(kStory);
    ASSERT_FALSE(LuaManager::Instance().IsLuaRunning());
    auto story = Story();
    ASSERT_TRUE(story->ScriptsRun());
    EXPECT_EQ(StoryBehaviour::Instance(), story.get());
    Frame();
    EXPECT_EQ(Notes(), (std::vector<std::string>{"StoryBehaviour:Start"}));
    story->LuaCall("wave");
    EXPECT_FALSE(cutscene->isPlaying());
    story->LuaCall(StoryBehaviour::kDialogue);
    EXPECT_TRUE(cutscene->isPlaying());
    ASSERT_TRUE(FramesUntil([] { return Notes().size() > 1; }));
    EXPECT_EQ(Notes().back(), "StoryBehaviour:CallFunc finish 1");
    Frames(20);
    EXPECT_EQ(Notes().size(), 2u);  // once per dialogue

    engine::Object::DestroyImmediate(objects.back());
    objects.pop_back();
    EXPECT_EQ(Notes().back(), "StoryBehaviour:OnDestroy");
    EXPECT_TRUE(LuaManager::Instance().IsLuaRunning());  // never released by the story
}

TEST_F(StoryBehaviourTest, InsideTheGameItJoinsTheRunningScriptsAndLeavesThemRunning) {
    // The game's script set only: the story must not try to start the editor's.
    EditorScripts(kStory, false);
    ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
    auto story = Story();
    EXPECT_TRUE(story->ScriptsRun());
    EXPECT_TRUE(editors::EditorHost::startFailure().empty());
    Frame();
    story->LuaCall(StoryBehaviour::kDialogue);
    ASSERT_TRUE(FramesUntil([] { return Notes().size() > 1; }));
    EXPECT_EQ(Notes().back(), "StoryBehaviour:CallFunc finish 1");
    story->CallFunc({luabind::Value("next"), luabind::Value(2)});
    EXPECT_EQ(Notes().back(), "StoryBehaviour:CallFunc next 2");
    engine::Object::DestroyImmediate(objects.back());
    objects.pop_back();
    EXPECT_TRUE(LuaManager::Instance().IsLuaRunning());
}

TEST_F(StoryBehaviourTest, WithoutAStartTheStoryDoesNotListenForTheEnd) {
    EditorScripts(R"(
        local Story = class("StoryBehaviour", {})
        function Story:CallFunc(values) note("CallFunc " .. tostring(values[1])) end
    )");
    auto story = Story();
    Frame();
    story->LuaCall(StoryBehaviour::kDialogue);
    Frames(30);
    EXPECT_FALSE(cutscene->isPlaying());
    EXPECT_TRUE(Notes().empty());
}

}  // namespace
