// The avatar editor's host: the editor host pattern alone, without the sound manager.
#include "EditorTestSupport.h"
#include "audio/SoundManager.h"
#include "editors/AvatarEditor.h"

namespace {

using editors::AvatarEditor;
using editortest::Notes;

class AvatarEditorTest : public editortest::EditorTest {};

TEST_F(AvatarEditorTest, ItCreatesForwardsEveryEventAndReleasesTheScriptsAtTheEnd) {
    // Init notes two comparisons, so "true true" in the expected list means that the host passed
    // in is both self.host and the object Instance() gives to scripts.
    EditorScripts(R"(
        local Avatar = class("AvatarEditor", LifeCycle)
        Avatar.Update = noter("Update")
        function Avatar:Init(host) note("AvatarEditor:Init", host == self.host, host == AvatarEditor.Instance()) end
    )");
    auto editor = Make<AvatarEditor>("AvatarEditor");
    EXPECT_EQ(AvatarEditor::Instance(), editor.get());
    EXPECT_EQ(Base::SoundManager::Instance().GetSystem(), nullptr);
    Frame();
    editor->Reset();
    // The editor's object is the last one made. It is destroyed first and then taken off the
    // fixture's list, and the shared pointer held here doesn't keep the script environment
    // running.
    engine::Object::DestroyImmediate(objects.back());
    objects.pop_back();
    const std::vector<std::string> expected = {
        "AvatarEditor:Init true true", "AvatarEditor:Awake",     "AvatarEditor:Start",     "AvatarEditor:FixedUpdate",
        "AvatarEditor:Update",         "AvatarEditor:LateUpdate", "AvatarEditor:Reset",     "AvatarEditor:OnDisable",
        "AvatarEditor:OnDestroy",
    };
    // Frame time 1/30 s holds one fixed step of the default 1/50 s.
    EXPECT_EQ(Notes(), expected);
    EXPECT_FALSE(LuaManager::Instance().IsLuaRunning());
}

TEST_F(AvatarEditorTest, AScriptObjectWithoutEventFunctionsIsLeftAlone) {
    EditorScripts("class('AvatarEditor', {})");
    auto editor = Make<AvatarEditor>("AvatarEditor");
    EXPECT_TRUE(editor->ScriptsRun());
    // The class has none of the event functions, so three frames must pass without a note and
    // without a logged error.
    Frames(3);
    EXPECT_TRUE(Logged(editortest::kError).empty());
    EXPECT_TRUE(Notes().empty());
}

}  // namespace
