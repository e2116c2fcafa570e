// The chart editor's note widgets and the interactive spots' data: a note hands its drags to the
// script-backed drag controller, and an interactive spot reads its interactions from its scene
// text, refusing malformed text whole.
#include "EditorTestSupport.h"
#include "editors/DragNote.h"
#include "editors/InteractiveActionDatas.h"
#include "lua/LuaBehaviour.h"
#include "platform/engine/ui/PointerEventData.h"

namespace {

using editors::DragNote;
using editors::InteractiveActionDatas;
using editortest::Notes;

class ChartWidgetsTest : public editortest::EditorTest {};

TEST_F(ChartWidgetsTest, ANoteRelaysItsDragsToTheControllerAndIgnoresThemWithoutOne) {
    EditorScripts(R"(
        class("DancingEditor", {})
        class("NoteDragger", { "OnBeginDrag", "OnDrag", "OnEndDrag", "OnDrop" })
    )");
    auto host = Make<editors::DancingEditor>("ChartEditor");
    auto controller = engine::SceneObject::Create("Controller");
    objects.push_back(controller);
    ASSERT_TRUE(LuaBehaviour::AddDragableLuaComponent(controller, "NoteDragger"));

    auto noteObject = engine::SceneObject::Create("Note");
    objects.push_back(noteObject);
    // The object is inactive while the component is added, so mControllerGO is already in place
    // when the note is activated.
    noteObject->SetActive(false);
    auto note = noteObject->AddComponent<DragNote>();
    note->mControllerGO = controller;
    noteObject->SetActive(true);
    auto lonely = Make<DragNote>("LonelyNote");

    // Making the host and the controller may have left notes, and the count below must hold the
    // drag events alone.
    Notes().clear();
    const auto event = std::make_shared<engine::PointerEventData>();
    // Both notes get the same four events. Four notes in all, and not eight, show that the one
    // without a controller passes nothing on and doesn't fail.
    for (DragNote* n : {note.get(), lonely.get()}) {
        n->OnBeginDrag(event);
        n->OnDrag(event);
        n->OnEndDrag(event);
        n->OnDrop(event);
    }
    ASSERT_EQ(Notes().size(), 4u);
    // Searching backwards from position 0 is a test for the start of the text. What follows the
    // name describes the argument and isn't compared.
    EXPECT_EQ(Notes()[0].rfind("NoteDragger:OnBeginDrag ", 0), 0u) << Notes()[0];
    EXPECT_EQ(Notes()[3].rfind("NoteDragger:OnDrop ", 0), 0u) << Notes()[3];
}

TEST(InteractiveActionDatas, InteractionsComeFromTheSceneTextAndBadTextChangesNothing) {
    InteractiveActionDatas datas;
    EXPECT_EQ(datas.mMainPoint, -1);
    ASSERT_TRUE(datas.SetActionsText(R"([{"mType": 2, "mGroups": [{"mPoint": 1, "mPointMask": 3,
        "mInClip": {"mClip": "sit_in", "mPositionBoy": [0, 0, 0.5], "mRotationGirl": [0, 180, 0]}}]},
        {"mType": 5}])"));
    ASSERT_EQ(datas.mActions.size(), 2u);
    const auto& group = datas.mActions[0].mGroups.at(0);
    EXPECT_EQ(group.mPointMask, 3);
    EXPECT_EQ(group.mInClip.mClip, "sit_in");
    EXPECT_EQ(group.mInClip.mPositionBoy.z, 0.5f);
    EXPECT_EQ(group.mInClip.mRotationGirl.y, 180.0f);
    EXPECT_EQ(group.mStayClip.mClip, "");
    EXPECT_EQ(datas.mActions[1].mGroups.size(), 1u);  // one new group when none is given

    const std::string kept = datas.ActionsText();
    // In turn: an object in place of the list, an entry that is no object, text for a number, a
    // position with two parts, a number too large for an integer, and text that isn't JSON.
    for (const char* bad : {"{}", "[1]", R"([{"mType": "x"}])", R"([{"mGroups": [{"mInClip": {"mPositionBoy": [1, 2]}}]}])",
                            R"([{"mGroups": [{"mPoint": 1e99}]}])", "not json"}) {
        EXPECT_FALSE(datas.SetActionsText(bad)) << bad;
        // The whole text is compared, so a part taken over before the fault was found would show
        // here.
        EXPECT_EQ(datas.ActionsText(), kept) << bad;
    }
    InteractiveActionDatas copy;
    ASSERT_TRUE(copy.SetActionsText(kept));
    // Written text reads back to the same text, including the group that was filled in for the
    // second action.
    EXPECT_EQ(copy.ActionsText(), kept);
}

}  // namespace
