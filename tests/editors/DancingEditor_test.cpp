// The chart editor's host: its creation and frame order, the stage scene, the music it owns and
// the time scripts read, the forwarders and its destruction.
#include <cmath>

#include "EditorTestSupport.h"
#include "audio/Sound.h"
#include "platform/luabind/ScriptError.h"

namespace {

using editors::DancingEditor;
using editortest::Notes;

// The loop gives the listed functions a plain noter, while Init and GetMusicSections note what
// they are given. Awake and the other frame events aren't defined here and come through LifeCycle.
// SaveCameraData is left out on purpose, for the test of a missing function.
const char* kChart = R"(
    local Chart = class("DancingEditor", LifeCycle)
    for _, e in ipairs({ "OnSceneLoaded", "SetMusic", "Play", "Stop", "SetTime", "SaveMusicSections", "LoadCameras",
                         "ShowNotesEditor", "GetDanceSongNotesCountAndDiff" }) do Chart[e] = noter(e) end
    function Chart:Init(host) note("DancingEditor:Init", host == self.host) end
    function Chart:GetMusicSections(a, b, c) note("DancingEditor:GetMusicSections", a.n, b.n, c.n) end
)";

class DancingEditorTest : public editortest::EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        EditorScripts(kChart);
    }

    // An editor whose stage scene has loaded.
    std::shared_ptr<DancingEditor> Ready() {
        auto editor = Make<DancingEditor>("ChartEditor");
        // Noted looks through the notes gathered so far, and those of creation and loading stay in
        // the list. Tests that compare the list call Notes().clear() after this.
        EXPECT_TRUE(FramesUntil([] { return Noted("DancingEditor:OnSceneLoaded"); }));
        return editor;
    }

    // The demo's song at 120 beats per minute; whether it loaded.
    static bool LoadSong(DancingEditor& editor, double bpm = 120, bool isKSong = false) {
        bool told = false, loaded = false;
        // The callback writes to locals by reference, so it has to run before LoadMusic returns;
        // the check on told makes sure that it did.
        editor.LoadMusic(7, "Morning Light", 0, bpm, 4, isKSong, [&](bool ok) {
            told = true;
            loaded = ok;
        });
        EXPECT_TRUE(told);
        return loaded;
    }
};

TEST_F(DancingEditorTest, CreationStartAndTheStageSceneRunInOrder) {
    int started = 0;
    // The event is static and outlives the editor, and the handler refers to a local, so it must
    // be unsubscribed before the test returns.
    const uint64_t id = DancingEditor::onStart.Subscribe([&] { ++started; });
    auto editor = Make<DancingEditor>("ChartEditor");
    EXPECT_EQ(DancingEditor::Instance(), editor.get());
    EXPECT_EQ(Notes(), (std::vector<std::string>{"DancingEditor:Init true", "DancingEditor:Awake"}));
    // Creation runs Init and Awake only. The start event waits for the first frame.
    EXPECT_EQ(started, 0);

    Frame();
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(Noted("DancingEditor:Start"));
    // First start: the default stage scene, remembered for the next start.
    EXPECT_EQ(editor->mCurrentScene, "wutai_010");
    EXPECT_EQ(engine::StoredSettings::Instance().GetString(DancingEditor::kLatestScene), "wutai_010");
    ASSERT_TRUE(FramesUntil([] { return Noted("DancingEditor:OnSceneLoaded"); }));
    EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "wutai_010");
    EXPECT_FALSE(editor->IsSceneLoading());
    DancingEditor::onStart.Unsubscribe(id);
}

TEST_F(DancingEditorTest, AStageSceneThatCannotLoadIsReportedAndNotAnnounced) {
    // Stored before the editor is made, because its start reads the stage to load from this
    // setting.
    engine::StoredSettings::Instance().SetString(DancingEditor::kLatestScene, "no_such_stage");
    auto editor = Make<DancingEditor>("ChartEditor");
    Frame();  // the load starts before the first frame
    // Without the frame above, IsSceneLoading() could still be false because the load hadn't
    // begun, and this wait would end at once.
    ASSERT_TRUE(FramesUntil([&] { return !editor->IsSceneLoading(); }));
    EXPECT_FALSE(Noted("DancingEditor:OnSceneLoaded"));
    EXPECT_FALSE(Logged(editortest::kError, "the stage scene no_such_stage could not be loaded").empty());
    // A failed load leaves the stored name in place.
    EXPECT_EQ(engine::StoredSettings::Instance().GetString(DancingEditor::kLatestScene), "no_such_stage");
}

TEST_F(DancingEditorTest, LoadMusicMeasuresSectionsFromTheSoundsOwnLength) {
    EXPECT_EQ(DancingEditor::MusicResourceName(7, false), "Optional_3/music/7.mp3");
    EXPECT_EQ(DancingEditor::MusicResourceName(7, true), "Optional/SingSong/7.mp3");
    auto editor = Ready();
    // At 120 a section lasts 2 s and at 100 it lasts 2.4 s, so a song of 6 s has 3 sections and
    // then 2.5. The count is a fraction and isn't rounded.
    for (const double bpm : {120.0, 100.0}) {
        // Cleared in each round, since exactly one note is expected per load.
        Notes().clear();
        ASSERT_TRUE(LoadSong(*editor, bpm));
        ASSERT_TRUE(editor->IsMusicLoaded());
        const float length = DancingEditor::mSound->length;
        EXPECT_GT(length, 5.9f);
        EXPECT_EQ(editor->m_MusicLength, length);
        // A section lasts 240 / bpm seconds whatever the beat count.
        EXPECT_NEAR(editor->m_SectionsCount, length / (240.0 / bpm), 1e-4) << bpm;
        EXPECT_EQ(editor->m_MusicBPM, static_cast<float>(bpm));
        EXPECT_EQ(editor->m_PreBeat, 4);
        EXPECT_TRUE(editor->m_ShowEditor);
        // Scripts hear the id, the length, the tempo and the lead-in.
        ASSERT_EQ(Notes().size(), 1u);
        const std::string bpmText = bpm == 120 ? "120.0" : "100.0";
        EXPECT_EQ(Notes()[0].rfind("DancingEditor:SetMusic 7 ", 0), 0u) << Notes()[0];
        EXPECT_NE(Notes()[0].find(" " + bpmText + " 4"), std::string::npos) << Notes()[0];
    }
}

TEST_F(DancingEditorTest, AMusicThatCannotBeOpenedLeavesNoneAndKeepsTheFields) {
    auto editor = Ready();
    // A song is loaded first, so the failed load has something to drop: the old sound goes, but
    // the tempo stays 120 and not the 90 asked for.
    ASSERT_TRUE(LoadSong(*editor, 120));
    Notes().clear();
    EXPECT_FALSE(LoadSong(*editor, 90, true));  // no sing song 7 in the package
    EXPECT_FALSE(editor->IsMusicLoaded());
    EXPECT_EQ(editor->m_MusicBPM, 120.0f);
    EXPECT_TRUE(Notes().empty());
    // Without music the operations do nothing and give nothing.
    editor->SetMusicTime(3);
    editor->SetMusicPaused(true);
    editor->MusicSpeedUp();
    EXPECT_EQ(editor->GetMusicTime(), 0.0f);
    EXPECT_EQ(editor->GetMusicLength(), 0.0f);
    EXPECT_FALSE(editor->GetMusicPlaying());
    EXPECT_FALSE(editor->GetMusicPaused());
    EXPECT_EQ(editor->LoadAssetAtPath("Assets/x.prefab", "GameObject"), nullptr);
}

TEST_F(DancingEditorTest, PlayMusicTogglesPlayPauseResume) {
    auto editor = Ready();
    ASSERT_TRUE(LoadSong(*editor));
    std::vector<bool> reports;
    editor->mPlayMusicCallBack = [&](bool playing) { reports.push_back(playing); };
    Notes().clear();
    // The same call plays, pauses and resumes, depending on the state the music is in. On this
    // first call the argument false leaves the editor hidden.
    editor->PlayMusic(false);
    EXPECT_FALSE(editor->m_ShowEditor);
    editor->PlayMusic(false);
    EXPECT_TRUE(editor->m_ShowEditor);  // pausing always shows the editor
    EXPECT_TRUE(editor->GetMusicPaused());
    editor->PlayMusic(false);
    // Resuming is reported just like starting, with true to the callback and Play to the scripts.
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"DancingEditor:Play", "DancingEditor:Stop", "DancingEditor:Play"}));
    EXPECT_TRUE(editor->GetMusicPlaying());
    EXPECT_FALSE(editor->GetMusicPaused());
}

// The time scripts read is the one set, and then moves with the game clock at the music's rate.
TEST_F(DancingEditorTest, MusicTimeIsExactAfterASeekAndInStepAtHalfAndDoubleRate) {
    auto editor = Ready();
    ASSERT_TRUE(LoadSong(*editor));
    editor->PlayMusic(true);
    Frame();
    struct Case {
        float seek;
        int speedUps;  // net doublings: 1 is 2x, -1 is 0.5x
        float rate;
    };
    // Counts the speed changes made so far, since the two calls are relative. Going from 1 to -1
    // takes two calls of MusicSpeedDown, and back to 0 one of MusicSpeedUp.
    int doublings = 0;
    for (const Case& c : {Case{1.0f, 1, 2.0f}, Case{2.0f, -1, 0.5f}, Case{0.5f, 0, 1.0f}}) {
        for (; doublings < c.speedUps; ++doublings) editor->MusicSpeedUp();
        for (; doublings > c.speedUps; --doublings) editor->MusicSpeedDown();
        editor->SetTime(c.seek);
        EXPECT_NEAR(editor->GetMusicTime(), c.seek, 0.001) << "right after the seek to " << c.seek;
        // 30 frames of 1/30 s. At 2x the time goes from 1.0 to 3.0, at 0.5x from 2.0 to 2.5 and at
        // 1x from 0.5 to 1.5, all inside the song.
        Frames(30);  // one second of game time
        EXPECT_NEAR(editor->GetMusicTime(), c.seek + c.rate, 0.001) << "one second at " << c.rate << "x";
    }
}

TEST_F(DancingEditorTest, ASeekOutsideTheMusicIsKeptInsideItAndScriptsHearWhereItWent) {
    auto editor = Ready();
    ASSERT_TRUE(LoadSong(*editor));
    editor->PlayMusic(true);
    Frame();
    const float length = editor->GetMusicLength();
    Notes().clear();
    editor->SetTime(-1.0f);
    EXPECT_NEAR(editor->GetMusicTime(), 0.0f, 0.001);
    editor->SetTime(length + 100);
    EXPECT_EQ(Notes().size(), 2u);
    // Scripts get the time after it was limited: 0.0 here, not the -1 asked for.
    EXPECT_EQ(Notes()[0], "DancingEditor:SetTime 0.0");
    // The length is measured from the sound, so the number is read from the note and compared with
    // a tolerance instead of as text.
    EXPECT_NEAR(std::stod(Notes()[1].substr(std::string("DancingEditor:SetTime ").size())), length, 1e-3);
    EXPECT_EQ(Logged(editortest::kWarning, "lies outside the music").size(), 2u);
}

TEST_F(DancingEditorTest, ForwardersReachTheScriptFunctionOfTheirNameAndAMissingOneIsAnError) {
    auto editor = Ready();
    Notes().clear();
    int loadsBefore = 0, savesAfter = 0;
    // Each handler counts only if the script's note is missing or present as expected, so the two
    // totals prove the order: load event, script function, save event.
    const uint64_t load = DancingEditor::onLoadSongList.Subscribe([&] { loadsBefore += Notes().empty() ? 1 : 0; });
    const uint64_t save = DancingEditor::onSaveSongList.Subscribe([&] { savesAfter += Notes().empty() ? 0 : 1; });
    auto* env = LuaManager::Instance().LuaEnv();
    ASSERT_NE(env, nullptr);
    // Makes a script table whose field n tells it apart, so the noted "1 2 3" shows that the three
    // arguments arrive in order.
    auto table = [&](int n) {
        luabind::Table t = env->NewTable();
        t.Set("n", luabind::Value(n));
        return luabind::Value(t);
    };
    editor->GetMusicSections(table(1), table(2), table(3));
    editor->SaveMusic();
    editor->LoadCameras(12);
    editor->ShowNotesEditor(true);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"DancingEditor:GetMusicSections 1 2 3", "DancingEditor:SaveMusicSections",
                                                 "DancingEditor:LoadCameras 12", "DancingEditor:ShowNotesEditor true"}));
    // Must be empty again, or the load handler would take the notes of the calls above for a
    // script function that had already run.
    Notes().clear();
    editor->GetDanceSongNotesCountAndDiff();
    EXPECT_EQ(loadsBefore, 1);
    EXPECT_EQ(savesAfter, 1);
    // The script object has no "SaveCameraData".
    EXPECT_THROW(editor->SaveCamera(), luabind::ScriptError);
    DancingEditor::onLoadSongList.Unsubscribe(load);
    DancingEditor::onSaveSongList.Unsubscribe(save);
}

TEST_F(DancingEditorTest, DestructionTellsScriptsThenReleasesTheMusicAndTheEnvironment) {
    auto editor = Ready();
    ASSERT_TRUE(LoadSong(*editor));
    int destroyed = 0;
    const uint64_t id = DancingEditor::onDestroy.Subscribe([&] { ++destroyed; });
    Notes().clear();
    // The local editor pointer is still held, so what is checked below must come from the
    // destruction of the object and not from the last reference going away.
    engine::Object::DestroyImmediate(objects.back());
    objects.pop_back();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"DancingEditor:OnDisable", "DancingEditor:OnDestroy"}));
    EXPECT_FALSE(LuaManager::Instance().IsLuaRunning());
    EXPECT_EQ(DancingEditor::mSound, nullptr);
    EXPECT_EQ(DancingEditor::Instance(), nullptr);
    DancingEditor::onDestroy.Unsubscribe(id);
}

TEST_F(DancingEditorTest, WithoutAnEditorScriptSetTheEditorSaysWhyAndRunsOnWithoutScripts) {
    EditorScripts("", false);
    auto editor = Make<DancingEditor>("ChartEditor");
    EXPECT_NE(editors::EditorHost::startFailure().find("Lua.EditMain"), std::string::npos)
        << editors::EditorHost::startFailure();
    EXPECT_FALSE(editor->ScriptsRun());
    // The frame events pass silently without scripts, whereas a direct call such as SaveMusic
    // throws, so its caller learns that nothing was saved.
    Frames(3);
    EXPECT_TRUE(Notes().empty());
    EXPECT_THROW(editor->SaveMusic(), luabind::ScriptError);
}

}  // namespace
