#pragma once
// DancingEditor: the host of the dance chart editor scene, on the scene's root object.
//
// The chart itself (sections, notes, dancing and camera data, the files) belongs to the editor
// scripts; the host gives them what they cannot do: the stage scene, the one piece of music the
// chart is written against (play, pause, seek, rate, and the time they read) and typed entry
// points that forward to script functions of fixed names. It follows the editor host pattern
// (EditorHost.h) with the script class "DancingEditor", and also starts the sound manager at
// creation, updates it every frame and releases it on destruction.
//
// Before the first frame: onStart, then the stage scene named by the stored setting
// "LATEST_SCENE" ("wutai_010" on a first start), then "Start". Every frame: the sound manager;
// when the stage scene finished loading, it becomes the active scene and scripts hear
// "OnSceneLoaded"; then "Update".
//
// The music: at most one, class-wide (mSound), shared by every editor. A section always lasts
// 240 / bpm seconds, so m_SectionsCount = length / (240 / bpm), fractional. Music operations
// without music do nothing and give false or 0. A seek is kept inside the music: a time below 0
// seeks to 0 and a time past the end to the end, with a warning, and scripts hear the time the
// music was given. Main thread only; the four notifications may be subscribed from any thread.
#include <functional>
#include <memory>
#include <string>

#include "audio/SoundManager.h"
#include "editors/EditorHost.h"
#include "editors/EditorNotification.h"

namespace Base {
class SceneAsyncLoader;
class Sound;
}  // namespace Base

namespace engine {
class Object;
}

namespace editors {

class DancingEditor : public EditorHost {
public:
    static constexpr const char* kLatestScene = "LATEST_SCENE";
    static constexpr const char* kDefaultScene = "wutai_010";

    DancingEditor();
    ~DancingEditor() override;

    // The live editor; null when none exists.
    static DancingEditor* Instance() { return instance_; }

    static inline EditorNotification onStart;
    static inline EditorNotification onDestroy;
    static inline EditorNotification onSaveSongList;
    static inline EditorNotification onLoadSongList;

    // The loaded music; null until a load succeeds.
    static inline std::shared_ptr<Base::Sound> mSound;
    // Where the music plays: the default output, or the silent output that mixes on the game
    // clock (tests and headless sessions).
    static inline Base::SoundOutputOptions soundOutput;

    std::shared_ptr<engine::Object> mAudio;  // for the scripts; the host never uses it
    std::string mCurrentScene;
    int m_MusicID = 0;
    std::string m_MusicName;
    float m_MusicBPM = 0;
    float m_MusicLength = 0;
    int m_PreBeat = 0;
    int mBeatsPerSection = 4;
    float m_SectionsCount = 0;
    bool m_ShowEditor = false;
    bool mIsDragTimeSlider = false;
    std::function<void(bool)> mPlayMusicCallBack;
    std::function<void(float)> mNotesTimeSliderChangedCallback;

    // "Optional_3/music/<id>.mp3", or "Optional/SingSong/<id>.mp3" for a sing song.
    static std::string MusicResourceName(int id, bool isKSong);

    // Unloads the current stage scene (if any) and starts loading `scene` additively, its bundle
    // first. A load that fails is logged, and scripts hear no "OnSceneLoaded" for it.
    void LoadScene(const std::string& scene);
    bool IsSceneLoading() const { return _async != nullptr; }

    // Loads the music and tells `callback` whether it succeeded; `length` is not used (the
    // length is the sound's own).
    void LoadMusic(int id, const std::string& name, int length, double bpm, int prebeat, bool isKSong,
                   std::function<void(bool)> callback);
    // Not playing: plays from the start ("Play"); paused: resumes ("Play"); playing: pauses
    // ("Stop"). mPlayMusicCallBack hears whether the music now plays.
    void PlayMusic(bool showEditor);
    // Seeks the music, then calls script "SetTime" with the time.
    void SetTime(float time);
    void OnTimeSliderChanged(float time);
    void SetMusicTime(float time);
    float GetMusicTime() const;
    float GetMusicLength() const;
    bool IsMusicLoaded() const { return mSound != nullptr; }
    bool GetMusicPlaying() const;
    bool GetMusicPaused() const;
    void SetMusicPaused(bool paused);
    void MusicSpeedUp();
    void MusicSpeedDown();
    // There are no editor assets in the client.
    std::shared_ptr<engine::Object> LoadAssetAtPath(const std::string& assetPath, const std::string& typeName) const;

    static void SaveSongList();
    static void LoadSongList();

    // Forwarders to the script functions of the same purpose (looked up at each call).
    void GetMusicSections(const luabind::Value& musicsections, const luabind::Value& ldmusicsections,
                          const luabind::Value& showtimesections) const;
    void UpdateMusicSections(const luabind::Value& musicsections, const luabind::Value& ldmusicsections,
                             const luabind::Value& showtimesections) const;
    void GetClassicNotes(const luabind::Value& classicnotes) const;
    void UpdateClassicNotes(const luabind::Value& classicnotes) const;
    void GetDancingData(const luabind::Value& data) const;
    void SetDancingData(const luabind::Value& data) const;
    void GetCameraData(const luabind::Value& data) const;
    void SetCameraData(const luabind::Value& data) const;
    void GetSceneStateData(const luabind::Value& data) const;
    void SetSceneStateData(const luabind::Value& data) const;
    void SaveMusic() const;
    void SaveDancing() const;
    void SaveCamera() const;
    void LoadCameras(int id) const;
    void SaveSceneState() const;
    void LoadSceneState(int id) const;
    void ShowNotesEditor(bool show) const;
    void SetCameraRoleCount(int count) const;
    void GetDanceSongNotesCountAndDiff() const;

protected:
    void OnCreating() override;
    void OnDestroying() override;
    void Start() override;
    void Update() override;

private:
    // The time kept inside the music (a warning when it was outside).
    float InsideMusic(float time) const;

    static inline DancingEditor* instance_ = nullptr;
    std::shared_ptr<Base::SceneAsyncLoader> _async;
};

}  // namespace editors
