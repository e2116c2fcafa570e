// The scene editor's host on the demo's stage scene (Stage with Lamp, an animated Dancer and an
// inactive Curtain; buyao_tree/leaf; sky_dome): loading by path, reading the records the scripts
// give, applying, copying and pasting states, and handing the records back for saving.
#include "EditorTestSupport.h"
#include "editors/SceneEditor.h"
#include "platform/engine/animation/Animator.h"
#include "platform/engine/scene/Transform.h"

namespace {

using editors::SceneEditor;
using editortest::Notes;

// FileRecords: what the state file holds, as {state, path, active, animation} rows; the saved
// records are noted one per line.
const char* kSceneScripts = R"(
    FileRecords = {}
    local Scenes = class("SceneEditor", {})
    function Scenes:Init(host) host.mSceneStates = { "day", "night", "encore" } end
    function Scenes:LoadStateData(path, list)
        note("load " .. path .. " " .. list.Count)
        for _, r in ipairs(FileRecords) do list:Add(StateData.New(r[1], r[2], r[3], r[4])) end
    end
    function Scenes:SaveStateData(path, list)
        note("save " .. path)
        for i = 0, list.Count - 1 do
            local r = list:Get(i)
            note(string.format("%s|%s|%s|%s|%d", r.stateName, r.objectPath, tostring(r.active), r.animationName,
                               r.animationIndex))
        end
    end
)";

// The scene name is taken from the part before the extension, here "wutai_010", which is also the
// name the base fixture's TearDown unloads by.
constexpr const char* kStagePath = "Assets/GameResources/Editor_Scenes/wutai_010.scene";

// Each test gets a fresh editor script set and a fresh data folder, so neither records nor load
// counts carry over from one test to the next.
class SceneEditorTest : public editortest::EditorTest {
protected:
    // The base SetUp has to run first: EditorScripts writes into the data folder that it points at
    // the temporary directory, and reads the resource list of the package that it opens.
    void SetUp() override {
        EditorTest::SetUp();
        EditorScripts(kSceneScripts);
    }

    // An editor whose stage scene has loaded with the file's records; the load's callback count.
    std::shared_ptr<SceneEditor> Loaded(const std::string& records = {}) {
        // The order matters: running the script set assigns an empty table to FileRecords, so the
        // rows go in after the editor is made, and before the load because LoadStateData reads
        // them.
        auto editor = Make<SceneEditor>("SceneEditor");
        if (!records.empty()) LuaManager::Instance().LuaEnv()->DoString("FileRecords = " + records);
        editor->LoadScene(kStagePath, [this] { ++told; });
        // EXPECT is used because an ASSERT returns without a value, which this function cannot do.
        // After 60 frames without the callback the failure is recorded and the editor is still
        // returned.
        EXPECT_TRUE(FramesUntil([&] { return told > 0; }));
        return editor;
    }

    static std::shared_ptr<engine::SceneObject> Object(const std::string& path) {
        return engine::SceneObject::Find(path);
    }
    // Found also while switched off.
    static std::shared_ptr<engine::SceneObject> Lamp(const SceneEditor&) {
        // Only the root is found by its scene path. The child is reached through the root's
        // transform, so a lamp that a state has switched off is still returned. A missing stage or
        // lamp gives null.
        const auto stage = Object("Stage");
        const auto lamp = stage ? stage->transform()->Find("Lamp") : nullptr;
        return lamp ? lamp->gameObject() : nullptr;
    }

    int told = 0;
};

TEST_F(SceneEditorTest, TheSceneIsNamedByTheSecondToLastPartOfItsPath) {
    auto editor = Make<SceneEditor>("SceneEditor");
    // A bare file name is turned down at once: no load starts and the current scene stays empty.
    // Its callback must not come later either, since the count at the end is one for both calls.
    editor->LoadScene("wutai_010.scene", [this] { ++told; });
    EXPECT_FALSE(editor->IsSceneLoading());
    EXPECT_EQ(editor->mCurrentScene, "");
    const std::string path = "a/b/c/d/wutai_010.scene";
    editor->LoadScene(path, [this] { ++told; });
    EXPECT_EQ(editor->mCurrentScene, "wutai_010");
    EXPECT_EQ(editor->mScenePath, path);
    ASSERT_TRUE(FramesUntil([&] { return told > 0; }));
    // Two more frames after the first callback, so that a repeated one would show in the count.
    Frames(2);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "wutai_010");
    // The load enters the first of the states that Init listed: day, night, encore.
    EXPECT_EQ(editor->mCurrentState, "day");
    // The state file depends on the scene name alone: the scene was loaded from a/b/c/d, yet the
    // file lies under Assets/GameResources/Scene.
    EXPECT_EQ(editor->StateFilePath(), "Assets/GameResources/Scene/wutai_010.bytes");
    EXPECT_EQ(Notes().front(), "load Assets/GameResources/Scene/wutai_010.bytes 0");
}

// Stage/Lamp is given twice for day, first off and then on, so it must end up on. Stage/Gone and
// Nowhere/Lamp name no object, while buyao_tree/leaf and sky_dome exist in the scene but are never
// recorded.
TEST_F(SceneEditorTest, ReadingKeepsRecordsOfExistingObjectsTheLaterOneWinningAndNeverUnrecordedPaths) {
    auto editor = Loaded(R"({
        { "day", "buyao_tree/leaf", false, "" }, { "day", "sky_dome", false, "" },
        { "day", "Stage/Lamp", false, "" }, { "day", "Stage/Gone", false, "" }, { "day", "Nowhere/Lamp", false, "" },
        { "day", "Stage/Lamp", true, "" }, { "day", "Stage/Dancer", true, "NoSuchClip" },
        { "night", "Stage/Curtain", true, "" } })");
    const auto day = editor->RecordsOf("day");
    ASSERT_NE(day, nullptr);
    // The last path, buyao_tree, had no row in the file: it checks that the first visit, which
    // adds records for objects without one, leaves the tree out as well.
    for (const char* dropped : {"buyao_tree/leaf", "sky_dome", "Stage/Gone", "Nowhere/Lamp", "buyao_tree"})
        EXPECT_EQ(day->Find(dropped), nullptr) << dropped;
    ASSERT_NE(day->Find("Stage/Lamp"), nullptr);
    EXPECT_TRUE(day->Find("Stage/Lamp")->active);
    EXPECT_TRUE(Lamp(*editor)->activeSelf());
    // A clip name the controller lacks: no index, and the controller is still asked to play it.
    const auto dancer = day->Find("Stage/Dancer");
    EXPECT_EQ(dancer->animationIndex, -1);
    EXPECT_EQ(Object("Stage/Dancer")->GetComponent<engine::Animator>()->playingState(), "NoSuchClip");
    // Objects without a record get one from their current look on the first visit.
    ASSERT_NE(day->Find("Stage/Curtain"), nullptr);
    // The curtain is inactive in the scene, and that is what day records. The row that switches it
    // on belongs to night and must not show here.
    EXPECT_FALSE(day->Find("Stage/Curtain")->active);
    ASSERT_NE(editor->RecordsOf("night"), nullptr);
    // Night has not been visited, so it holds just its one row from the file. The other objects
    // would get their records on the first visit.
    EXPECT_EQ(editor->RecordsOf("night")->size(), 1u);
}

TEST_F(SceneEditorTest, AFirstVisitRecordsTheLookAndALaterVisitRestoresIt) {
    auto editor = Loaded();
    const auto dancer = editor->RecordsOf("day")->Find("Stage/Dancer");
    EXPECT_EQ(dancer->animationName, "Idle");
    EXPECT_EQ(dancer->animationIndex, 0);
    editor->OnSelectState(1);
    // CheckSceneObject gives the record of the current state, so this edit goes to night and
    // leaves day's record of the lamp on.
    editor->CheckSceneObject(*Lamp(*editor))->active = false;
    editor->RecordsOf("night")->Find("Stage/Dancer")->animationName = "Spin";
    // Editing a record changes nothing in the scene until it is applied. Applying also works out
    // the index again from the name: Spin is clip 1, where Idle was 0.
    editor->RefreshSceneState();
    EXPECT_FALSE(Lamp(*editor)->activeSelf());
    EXPECT_EQ(editor->RecordsOf("night")->Find("Stage/Dancer")->animationIndex, 1);
    EXPECT_EQ(Object("Stage/Dancer")->GetComponent<engine::Animator>()->playingState(), "Spin");
    // Day was visited before, so its records are put back on the objects instead of being taken
    // from night's look.
    editor->OnSelectState(0);
    EXPECT_TRUE(Lamp(*editor)->activeSelf());
    EXPECT_EQ(Object("Stage/Dancer")->GetComponent<engine::Animator>()->playingState(), "Idle");
    // There are three states, so 3 is the first index past the end. An index outside the list
    // keeps the current state.
    for (const int outside : {3, 99, -1}) {
        editor->OnSelectState(outside);
        EXPECT_EQ(editor->mCurrentState, "day") << outside;
    }
}

TEST_F(SceneEditorTest, AfterCopyAndPasteTheTwoStatesShareTheirRecords) {
    auto editor = Loaded();
    editor->OnPasteClick();  // nothing copied: only applies the current state
    editor->OnSelectState(1);
    editor->OnCopyClick();
    editor->OnSelectState(2);
    editor->OnPasteClick();
    // This compares the record sets themselves, not their contents: pasting makes encore use
    // night's set, so the edit made below through encore is seen in night too.
    EXPECT_EQ(editor->RecordsOf("encore"), editor->RecordsOf("night"));
    editor->CheckSceneObject(*Lamp(*editor))->active = false;
    EXPECT_FALSE(editor->RecordsOf("night")->Find("Stage/Lamp")->active);
    // Pasting does not rename the records, so one reached through encore still carries the state
    // it was made for.
    EXPECT_EQ(editor->RecordsOf("encore")->Find("Stage/Lamp")->stateName, "night");
}

TEST_F(SceneEditorTest, SavingHandsEveryRecordOfEveryStateToTheScriptsInOrder) {
    auto editor = Loaded();
    editor->OnSelectState(1);
    editor->CheckSceneObject(*Lamp(*editor))->active = false;
    // Drops the note left by the load, so that the list below starts with the save.
    Notes().clear();
    editor->SaveStateData();
    // Rows come by state in list order, then by object in scene order. Encore was never entered
    // and so has no rows. An object without an animation has an empty name and index -1.
    EXPECT_EQ(Notes(), (std::vector<std::string>{
                           "save Assets/GameResources/Scene/wutai_010.bytes",
                           "day|Stage|true||-1", "day|Stage/Lamp|true||-1", "day|Stage/Dancer|true|Idle|0",
                           "day|Stage/Curtain|false||-1", "night|Stage|true||-1", "night|Stage/Lamp|false||-1",
                           "night|Stage/Dancer|true|Idle|0", "night|Stage/Curtain|false||-1"}));
}

TEST_F(SceneEditorTest, ASceneThatLoadsWithNoStatesIsAnErrorAndTouchesNothing) {
    auto editor = Make<SceneEditor>("SceneEditor");
    // Init has already filled in the three states when Make returns, so they are cleared here,
    // before the load.
    editor->mSceneStates.clear();
    editor->LoadScene(kStagePath, [this] { ++told; });
    // Waits for the loading flag and not for the callback, because this test makes no claim about
    // the callback when there are no states.
    ASSERT_TRUE(FramesUntil([&] { return !editor->IsSceneLoading(); }));
    EXPECT_FALSE(Logged(editortest::kError, "loaded with no scene states").empty());
    EXPECT_EQ(editor->mCurrentState, "");
    EXPECT_EQ(editor->RecordsOf("day"), nullptr);
}

}  // namespace
