/*
 * Runs the stage scene and the music for the chart scripts. LoadScene only starts a load; Update
 * polls it and activates the scene once it is done. The music methods work on the class-wide
 * mSound, which LoadMusic replaces and OnDestroying drops. The forwarders at the end hand their
 * arguments to script functions looked up by name.
 */
#include "editors/DancingEditor.h"

#include <cstdio>
#include <exception>

#include "audio/Sound.h"
#include "log/Debugger.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/engine/scene/Scene.h"
#include "resources/SceneLoader.h"

namespace editors {
namespace {

// Formats a time for the log with three decimals, 1.5 as "1.500"; snprintf cuts longer text to fit
// the buffer.
std::string Seconds(float s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(s));
    return text;
}

}  // namespace

DancingEditor::DancingEditor() : EditorHost({"DancingEditor", false, true}) {}

DancingEditor::~DancingEditor() {
    if (instance_ == this) instance_ = nullptr;
}

std::string DancingEditor::MusicResourceName(int id, bool isKSong) {
    return (isKSong ? "Optional/SingSong/" : "Optional_3/music/") + std::to_string(id) + ".mp3";
}

void DancingEditor::OnCreating() {
    instance_ = this;
    Base::SoundManager::Instance().Init(soundOutput);
}

void DancingEditor::Start() {
    // Raised first, so subscribers hear of the start before the stage scene is requested and
    // before the scripts' "Start".
    onStart.Raise();
    LoadScene(engine::StoredSettings::Instance().GetString(kLatestScene, kDefaultScene));
    ForwardStart();
}

void DancingEditor::LoadScene(const std::string& scene) {
    Debugger::Log("DancingEditor LoadScene: " + scene + " (current: " + mCurrentScene + ")");
    auto& settings = engine::StoredSettings::Instance();
    if (!mCurrentScene.empty()) {
        // A failed unload is only logged, so it cannot keep the new scene from loading.
        try {
            engine::SceneManager::UnloadSceneAsync(mCurrentScene);
        } catch (const std::exception& e) {
            Debugger::LogError("DancingEditor: unloading the scene " + mCurrentScene + " failed: " + e.what());
        }
        mCurrentScene.clear();
        // Both records of the old scene are emptied before the load call, so neither still names
        // it if that call throws.
        settings.SetString(kLatestScene, "");
    }
    // Replaces the handle of a load still pending; Update then watches only the new one.
    _async = Base::SceneLoader::LoadSceneAsyncAdditive(scene);
    if (!_async) Debugger::LogError("DancingEditor: the stage scene " + scene + " could not be loaded");
    // Recorded before the load has finished, because Update finds the loaded scene by this name.
    mCurrentScene = scene;
    settings.SetString(kLatestScene, scene);
}

void DancingEditor::Update() {
    Base::SoundManager::Instance().Update();
    if (_async && _async->IsDone()) {
        const bool failed = _async->Failed();
        // Dropped before the scripts are called: if "OnSceneLoaded" calls LoadScene, the new
        // handle must not be wiped afterwards. The failure flag is read first, while the handle
        // still exists.
        _async.reset();
        const auto scene = failed ? nullptr : engine::SceneManager::GetSceneByName(mCurrentScene);
        if (!scene) {
            Debugger::LogError("DancingEditor: the stage scene " + mCurrentScene + " could not be loaded");
        } else {
            engine::SceneManager::SetActiveScene(scene);
            if (ScriptsRun()) CallScriptGuarded("OnSceneLoaded");
        }
    }
    ForwardUpdate();
}

void DancingEditor::OnDestroying() {
    // Done here as well as in the destructor, so subscribers of onDestroy no longer get this
    // editor from Instance().
    if (instance_ == this) instance_ = nullptr;
    Base::SoundManager::Instance().Release();
    // The manager released the sounds it held, the music among them.
    mSound.reset();
    onDestroy.Raise();
}

// Stops the old music, loads the new and fills the music fields before the scripts and the
// callback hear of it. When the load fails, mSound becomes null but the fields keep the values of
// the previous music, and the scripts' "SetMusic" is not called.
void DancingEditor::LoadMusic(int id, const std::string& name, int /*length*/, double bpm, int prebeat, bool isKSong,
                              std::function<void(bool)> callback) {
    if (mSound) {
        // Counts down so that the remaining indexes stay valid if Stop removes an entry. The cast
        // to int lets an empty list start at -1 and skip the loop.
        for (int i = static_cast<int>(mSound->playingchannles.size()) - 1; i >= 0; --i) mSound->Stop(i);
    }
    auto sound = Base::SoundManager::Instance().LoadSound(MusicResourceName(id, isKSong), Base::SoundType::Samples,
                                                          false, false, true);
    if (!sound) {
        mSound.reset();
        if (callback) callback(false);
        return;
    }
    mSound = std::move(sound);
    m_MusicID = id;
    m_MusicName = name;
    m_PreBeat = prebeat;
    m_MusicBPM = static_cast<float>(bpm);
    m_MusicLength = mSound->length;
    // Music of 180 s at 120 bpm has sections of 240 / 120 = 2 s, which makes 90 sections.
    m_SectionsCount = static_cast<float>(m_MusicLength / (240.0 / bpm));
    if (ScriptsRun()) {
        CallScriptGuarded("SetMusic", {luabind::Value(id), luabind::Value(m_MusicLength), luabind::Value(bpm),
                                       luabind::Value(prebeat)});
    }
    if (callback) callback(true);
    // Set after the callback, so it ends up true even if the callback called PlayMusic(false).
    m_ShowEditor = true;
}

void DancingEditor::PlayMusic(bool showEditor) {
    if (!mSound) {
        Debugger::LogWarning("DancingEditor: PlayMusic without music; load the music first");
        return;
    }
    bool playing = true;
    if (!mSound->GetIsPlaying(-1)) {
        m_ShowEditor = showEditor;
        mSound->Play(Base::GroupName::Gaming, {}, 0);
        CallScriptGuarded("Play");
    } else if (mSound->GetPaused(-1)) {
        // A paused sound must still count as playing to get here, which is why the pause is tested
        // second. showEditor matters when starting or resuming; pausing shows the editor
        // regardless.
        m_ShowEditor = showEditor;
        mSound->SetPaused(false, -1);
        CallScriptGuarded("Play");
    } else {
        m_ShowEditor = true;
        mSound->SetPaused(true, -1);
        CallScriptGuarded("Stop");
        playing = false;
    }
    if (mPlayMusicCallBack) mPlayMusicCallBack(playing);
}

// For music of 180 s, -2 gives 0 and 200 gives 180. NaN fails both comparisons and is not below 0,
// so it gives the length. Both callers check mSound first.
float DancingEditor::InsideMusic(float time) const {
    const float length = mSound ? mSound->length : 0.0f;
    if (time >= 0 && time <= length) return time;
    const float kept = time < 0 ? 0.0f : length;
    Debugger::LogWarning("DancingEditor: the time " + Seconds(time) + " s lies outside the music (0 to " +
                         Seconds(length) + " s); seeking to " + Seconds(kept) + " s");
    return kept;
}

void DancingEditor::SetTime(float time) {
    if (mSound) {
        time = InsideMusic(time);
        mSound->SetTime(time, -1);
    }
    // With music the scripts get the limited time; without it they get the time exactly as passed
    // in.
    CallScriptGuarded("SetTime", {luabind::Value(time)});
}

// Only passes the slider's value on; seeking is left to the callback.
void DancingEditor::OnTimeSliderChanged(float time) {
    if (mNotesTimeSliderChangedCallback) mNotesTimeSliderChangedCallback(time);
}

// Seeks like SetTime but does not call the scripts.
void DancingEditor::SetMusicTime(float time) {
    if (mSound) mSound->SetTime(InsideMusic(time), -1);
}

float DancingEditor::GetMusicTime() const { return mSound ? mSound->GetTime(-1) : 0.0f; }
// Read from the sound itself, so it drops to 0 when the music is gone, while m_MusicLength keeps
// the last loaded value.
float DancingEditor::GetMusicLength() const { return mSound ? mSound->length : 0.0f; }
bool DancingEditor::GetMusicPlaying() const { return mSound && mSound->GetIsPlaying(-1); }
bool DancingEditor::GetMusicPaused() const { return mSound && mSound->GetPaused(-1); }

void DancingEditor::SetMusicPaused(bool paused) {
    if (mSound) mSound->SetPaused(paused, -1);
}

void DancingEditor::MusicSpeedUp() {
    if (mSound) mSound->MusicSpeedUp();
}

void DancingEditor::MusicSpeedDown() {
    if (mSound) mSound->MusicSpeedDown();
}

std::shared_ptr<engine::Object> DancingEditor::LoadAssetAtPath(const std::string&, const std::string&) const {
    return nullptr;
}

void DancingEditor::SaveSongList() { onSaveSongList.Raise(); }
void DancingEditor::LoadSongList() { onLoadSongList.Raise(); }

// ---- forwarders ----

using V = luabind::Value;

void DancingEditor::GetMusicSections(const V& a, const V& b, const V& c) const { CallScript("GetMusicSections", {a, b, c}); }
void DancingEditor::UpdateMusicSections(const V& a, const V& b, const V& c) const {
    CallScript("UpdateMusicSections", {a, b, c});
}
void DancingEditor::GetClassicNotes(const V& notes) const { CallScript("GetClassicNotes", {notes}); }
void DancingEditor::UpdateClassicNotes(const V& notes) const { CallScript("UpdateClassicNotes", {notes}); }
void DancingEditor::GetDancingData(const V& data) const { CallScript("GetDancingData", {data}); }
void DancingEditor::SetDancingData(const V& data) const { CallScript("SetDancingData", {data}); }
void DancingEditor::GetCameraData(const V& data) const { CallScript("GetCameraData", {data}); }
void DancingEditor::SetCameraData(const V& data) const { CallScript("SetCameraData", {data}); }
void DancingEditor::GetSceneStateData(const V& data) const { CallScript("GetSceneStateData", {data}); }
void DancingEditor::SetSceneStateData(const V& data) const { CallScript("SetSceneStateData", {data}); }
// The script names are fixed strings and can differ from the method names: this one calls
// "SaveMusicSections", and SetCameraRoleCount calls "SetRoleCount". Renaming a method must leave
// its string alone.
void DancingEditor::SaveMusic() const { CallScript("SaveMusicSections"); }
void DancingEditor::SaveDancing() const { CallScript("SaveDancingData"); }
void DancingEditor::SaveCamera() const { CallScript("SaveCameraData"); }
void DancingEditor::LoadCameras(int id) const { CallScript("LoadCameras", {V(id)}); }
void DancingEditor::SaveSceneState() const { CallScript("SaveSceneState"); }
void DancingEditor::LoadSceneState(int id) const { CallScript("LoadSceneState", {V(id)}); }
void DancingEditor::ShowNotesEditor(bool show) const { CallScript("ShowNotesEditor", {V(show)}); }
void DancingEditor::SetCameraRoleCount(int count) const { CallScript("SetRoleCount", {V(count)}); }

// The order matters: load subscribers are notified before the script function runs and save
// subscribers after it. An exception from the script call would skip the save.
void DancingEditor::GetDanceSongNotesCountAndDiff() const {
    LoadSongList();
    CallScript("GetDanceSongNotesCountAndDiff");
    SaveSongList();
}

}  // namespace editors
