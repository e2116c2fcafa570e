#pragma once
// SceneEditor: the host of the scene editor, in which the look of a stage scene is authored per
// named scene state: for every object, whether it is shown and which animation it plays. It
// follows the editor host pattern (EditorHost.h) with the script class "SceneEditor"; the sound
// manager is started at creation and released at destruction but not updated. Before the first
// frame it raises onStart and calls "Start"; it loads no scene by itself.
//
// The records live in memory between reading and writing the state file, whose bytes belong to
// the editor scripts: LoadStateData hands them an empty StateDataList to fill ("LoadStateData"
// with the file path), SaveStateData hands them every record ("SaveStateData"). While reading,
// records of objects that no longer exist are dropped, and paths under "buyao" or "sky" never get
// records.
//
// Applying a state visits the active scene's objects depth first, children in order: the first
// visit of a state records an object's current look, later visits restore what was recorded.
// Pasting makes the current state share the copied state's records. Main thread only; onStart and
// onDestroy may be subscribed from any thread.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editors/EditorHost.h"
#include "editors/EditorNotification.h"
#include "editors/StateData.h"

namespace Base {
class SceneAsyncLoader;
}

namespace engine {
class SceneObject;
}

namespace editors {

class SceneEditor : public EditorHost {
public:
    static constexpr const char* kStateFolder = "Assets/GameResources/Scene/";

    SceneEditor();
    ~SceneEditor() override;

    static SceneEditor* Instance() { return instance_; }
    static inline EditorNotification onStart;
    static inline EditorNotification onDestroy;

    std::string m_SceneName;
    std::vector<std::string> mSceneStates;
    std::string mCurrentScene;
    std::string mScenePath;
    std::string mCurrentState;
    std::function<void()> mLoadSceneCallBack;

    // "folders/name.extension" loads the scene "name" (the second-to-last part when the path is cut
    // at every "/" and "."); a path of fewer than three parts does nothing. The callback is told
    // once, when the scene has loaded and the first state is applied.
    void LoadScene(const std::string& path, std::function<void()> callBack);
    bool IsSceneLoading() const { return _async != nullptr; }

    // Replaces (or adds) the records of one state, keyed by their object paths.
    void SetStateData(const std::string& state, const StateDataList& records);
    void LoadStateData();
    void SaveStateData() const;
    // Makes mSceneStates[index] current and applies it; an index outside the list does nothing.
    void OnSelectState(int index);
    void OnCopyClick();
    void OnPasteClick();
    // The current state's record of the object, made on first sight; null for unrecorded paths.
    std::shared_ptr<StateData> CheckSceneObject(const engine::SceneObject& object);
    static std::string GetSceneObjectPath(const engine::SceneObject& object);
    void RefreshSceneState();
    void RefreshSceneObject(const std::shared_ptr<engine::SceneObject>& object);

    // The state file of the current scene.
    std::string StateFilePath() const;
    // The records of a state; null when it has none.
    std::shared_ptr<StateRecords> RecordsOf(const std::string& state) const;
    bool HasCopy() const { return mCurrentCopyDatas != nullptr; }

protected:
    void OnCreating() override;
    void OnDestroying() override;
    void Start() override;
    void Update() override;

private:
    // A state's records, made empty when it has none.
    StateRecords& RecordsFor(const std::string& state);
    StateRecords& CurrentRecords() { return RecordsFor(mCurrentState); }
    void ApplyTo(engine::SceneObject& object);
    // The steps once the scene has loaded: first state, records read, state applied.
    void OnStageLoaded();

    static inline SceneEditor* instance_ = nullptr;
    // In the order states were first given records.
    std::vector<std::pair<std::string, std::shared_ptr<StateRecords>>> mStateDatas;
    std::shared_ptr<StateRecords> mCurrentCopyDatas;
    std::shared_ptr<Base::SceneAsyncLoader> _async;
};

}  // namespace editors
