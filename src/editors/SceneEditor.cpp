/*
 * Loads a stage scene on top of the open ones, then records and restores how its objects look in
 * each named state. LoadScene starts the load and Update polls it; once it is done, OnStageLoaded
 * picks the first state, has the scripts read the state file and applies the state. Applying walks
 * the active scene from its roots, and each object goes through CheckSceneObject, which finds or
 * makes its record, before ApplyTo sets visibility and animation from it. All of this works on
 * mCurrentState, so that must be set before any refresh. The scripts must have filled mSceneStates
 * before the load ends.
 */
#include "editors/SceneEditor.h"

#include "audio/SoundManager.h"
#include "log/Debugger.h"
#include "lua/GuardedScriptCall.h"
#include "platform/engine/animation/Animator.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "resources/SceneLoader.h"

namespace editors {
namespace {

// Cuts at every separator and keeps empty parts, so the result has at least one element:
// "Assets/Stage/hall.unity" gives Assets, Stage, hall, unity.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts(1);
    for (const char c : path) {
        if (c == '/' || c == '.') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// The children of an object, in order.
std::vector<std::shared_ptr<engine::SceneObject>> ChildrenOf(const engine::SceneObject& object) {
    std::vector<std::shared_ptr<engine::SceneObject>> children;
    const auto transform = object.transform();
    if (!transform) return children;
    for (int i = 0; i < transform->childCount(); ++i) {
        if (const auto child = transform->GetChild(i)) children.push_back(child->gameObject());
    }
    return children;
}

}  // namespace

SceneEditor::SceneEditor() : EditorHost({"SceneEditor", false, true}) {}

SceneEditor::~SceneEditor() {
    // Another host created since may have put itself in instance_, and that one must stay.
    if (instance_ == this) instance_ = nullptr;
}

void SceneEditor::OnCreating() {
    instance_ = this;
    Base::SoundManager::Instance().Init();
}

void SceneEditor::OnDestroying() {
    if (instance_ == this) instance_ = nullptr;
    Base::SoundManager::Instance().Release();
    // Raised last, when the sound manager is released and Instance() no longer returns this host,
    // so subscribers must not count on either.
    onDestroy.Raise();
}

void SceneEditor::Start() {
    onStart.Raise();
    ForwardStart();
}

void SceneEditor::LoadScene(const std::string& path, std::function<void()> callBack) {
    Debugger::Log("SceneEditor LoadScene: " + path);
    const std::vector<std::string> parts = SplitPath(path);
    if (parts.size() < 3) return;
    // The part before the extension: of the four parts of "Assets/Stage/hall.unity", index 2,
    // "hall".
    const std::string name = parts[parts.size() - 2];
    Debugger::Log("SceneEditor scene: " + name);
    // Must come before mCurrentScene is overwritten, since the old name is what identifies the
    // scene to unload.
    if (!mCurrentScene.empty()) engine::SceneManager::UnloadSceneAsync(mCurrentScene);
    mCurrentScene = name;
    mScenePath = path;
    _async = Base::SceneLoader::LoadSceneAsyncAdditive(name);
    if (!_async) Debugger::LogError("SceneEditor: the scene " + name + " could not be loaded");
    mLoadSceneCallBack = std::move(callBack);
}

void SceneEditor::Update() {
    if (_async && _async->IsDone()) {
        const bool failed = _async->Failed();
        // Cleared before the callback runs, because the callback may call LoadScene and set a new
        // _async that must not be lost.
        _async.reset();
        const auto scene = failed ? nullptr : engine::SceneManager::GetSceneByName(mCurrentScene);
        if (!scene) {
            Debugger::LogError("SceneEditor: the scene " + mCurrentScene + " could not be loaded");
        } else {
            Debugger::Log("SceneEditor loaded: " + scene->name());
            // OnStageLoaded refreshes the active scene, so the new scene has to be made active
            // first.
            engine::SceneManager::SetActiveScene(scene);
            OnStageLoaded();
            // Taken out of the member before the call, so the callback runs once and may store a
            // new one through LoadScene. A failed load does not call it.
            if (auto callBack = std::move(mLoadSceneCallBack)) {
                mLoadSceneCallBack = nullptr;
                Zorv::Lua::RunGuarded("SceneEditor LoadScene callback", callBack);
            }
        }
    }
    // Runs on every frame, whether a scene is loading, has failed or has just finished.
    ForwardUpdate();
}

void SceneEditor::OnStageLoaded() {
    if (mSceneStates.empty()) {
        Debugger::LogError("SceneEditor: the scene " + mCurrentScene +
                           " loaded with no scene states; the scripts fill mSceneStates before a scene finishes loading");
        // Only the state steps are skipped; Update still calls the load callback afterwards.
        return;
    }
    mCurrentState = mSceneStates.front();
    LoadStateData();
    CurrentRecords();
    RefreshSceneState();
}

std::string SceneEditor::StateFilePath() const { return std::string(kStateFolder) + mCurrentScene + ".bytes"; }

std::shared_ptr<StateRecords> SceneEditor::RecordsOf(const std::string& state) const {
    for (const auto& [name, records] : mStateDatas)
        if (name == state) return records;
    return nullptr;
}

// The reference points into a set held by shared pointer, so it stays valid when mStateDatas
// grows, but not once the last holder of that set lets it go.
StateRecords& SceneEditor::RecordsFor(const std::string& state) {
    for (auto& [name, records] : mStateDatas)
        if (name == state) return *records;
    mStateDatas.emplace_back(state, std::make_shared<StateRecords>());
    return *mStateDatas.back().second;
}

void SceneEditor::SetStateData(const std::string& state, const StateDataList& list) {
    // Builds a new set instead of editing the old one, so a state that shares the old set through
    // a paste, or a pending copy, keeps its records. If the list repeats a path, the later record
    // wins.
    auto records = std::make_shared<StateRecords>();
    for (const auto& record : list.records()) records->Put(record);
    for (auto& [name, existing] : mStateDatas) {
        if (name == state) {
            existing = std::move(records);
            return;
        }
    }
    mStateDatas.emplace_back(state, std::move(records));
}

void SceneEditor::LoadStateData() {
    mStateDatas.clear();
    auto list = std::make_shared<StateDataList>();
    // The script fills the list during this call, and the loop below reads it straight afterwards.
    // StateDataList drops null records when they are added, so each one can be dereferenced.
    CallScriptGuarded("LoadStateData", {luabind::Value(StateFilePath()), luabind::Value::Object(list)});
    for (const auto& record : list->records()) {
        const std::string& path = record->objectPath;
        if (IsUnrecordedPath(path)) continue;
        // Done before the object is looked up, so a state whose recorded objects are all gone
        // still gets an empty set.
        StateRecords& records = RecordsFor(record->stateName);
        if (path == "showtime") {
            Debugger::Log("SceneEditor showtime: state " + record->stateName + ", path " + path + ", active " +
                          (record->active ? "true" : "false"));
        }
        // "Stage/Lamp/Bulb" gives the root "Stage" and the rest "Lamp/Bulb". Without a slash, find
        // returns npos and substr takes the whole path as the root.
        const size_t slash = path.find('/');
        const auto root = engine::SceneObject::Find(path.substr(0, slash));
        if (!root) continue;
        if (slash != std::string::npos) {
            const auto transform = root->transform();
            if (!transform || !transform->Find(path.substr(slash + 1))) continue;
        }
        records.Put(record);
    }
}

void SceneEditor::SaveStateData() const {
    auto list = std::make_shared<StateDataList>();
    for (const auto& [name, records] : mStateDatas)
        for (const auto& record : records->records()) list->Add(record);
    CallScriptGuarded("SaveStateData", {luabind::Value(StateFilePath()), luabind::Value::Object(list)});
}

void SceneEditor::OnSelectState(int index) {
    if (index < 0 || index >= static_cast<int>(mSceneStates.size())) return;
    mCurrentState = mSceneStates[static_cast<size_t>(index)];
    CurrentRecords();
    RefreshSceneState();
}

// Keeps a pointer to the set, not a clone, so records added to the source state later are in the
// copy as well. A state without records leaves the copy null, and pasting then only refreshes.
void SceneEditor::OnCopyClick() { mCurrentCopyDatas = RecordsOf(mCurrentState); }

void SceneEditor::OnPasteClick() {
    if (mCurrentCopyDatas) {
        // Makes sure the current state has an entry, since the loop below can only replace an
        // existing one.
        CurrentRecords();
        for (auto& [name, records] : mStateDatas)
            if (name == mCurrentState) records = mCurrentCopyDatas;
    }
    RefreshSceneState();
}

std::string SceneEditor::GetSceneObjectPath(const engine::SceneObject& object) {
    std::string path = object.name();
    const auto transform = object.transform();
    // Climbs to the root, putting each parent's name in front. Siblings of the same name get the
    // same path and therefore share one record.
    for (auto parent = transform ? transform->parent() : nullptr; parent; parent = parent->parent()) {
        const auto go = parent->gameObject();
        path = (go ? go->name() : std::string()) + "/" + path;
    }
    return path;
}

std::shared_ptr<StateData> SceneEditor::CheckSceneObject(const engine::SceneObject& object) {
    StateRecords& records = CurrentRecords();
    const std::string path = GetSceneObjectPath(object);
    if (!records.Find(path) && !IsUnrecordedPath(path)) {
        auto record = std::make_shared<StateData>();
        record->stateName = mCurrentState;
        record->objectPath = path;
        // Takes the object's own flag, not its visibility in the hierarchy, so a child under a
        // hidden parent is not recorded as hidden itself.
        record->active = object.activeSelf();
        records.Put(std::move(record));
    }
    return records.Find(path);
}

void SceneEditor::RefreshSceneState() {
    const auto scene = engine::SceneManager::GetActiveScene();
    if (!scene) return;
    const auto roots = scene->GetRootGameObjects();
    for (const auto& root : roots) RefreshSceneObject(root);
}

void SceneEditor::RefreshSceneObject(const std::shared_ptr<engine::SceneObject>& object) {
    // Depth first, children in order, without a call per level.
    std::vector<std::shared_ptr<engine::SceneObject>> pending = {object};
    while (!pending.empty()) {
        const std::shared_ptr<engine::SceneObject> next = std::move(pending.back());
        pending.pop_back();
        if (!next) continue;
        ApplyTo(*next);
        const auto children = ChildrenOf(*next);
        // Pushed in reverse because the stack is popped from the back: for children A and B, A and
        // everything below it are handled before B.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

void SceneEditor::ApplyTo(engine::SceneObject& object) {
    const std::shared_ptr<StateData> record = CheckSceneObject(object);
    if (!record) return;
    object.SetActive(record->active);
    // Parents are visited before their children, so their flags are already set for this state,
    // and an object hidden by itself or a parent plays nothing.
    if (!object.activeInHierarchy()) return;
    const auto animator = object.GetComponent<engine::Animator>();
    if (!animator || !animator->runtimeAnimatorController) return;
    const auto clips = animator->runtimeAnimatorController->animationClips();
    // The name decides and the index is worked out afresh: with clips idle and wave, a record
    // naming "wave" gets 1. If no clip has the name, the index stays -1 although Play is still
    // called.
    record->animationIndex = -1;
    if (!record->animationName.empty()) {
        for (size_t i = 0; i < clips.size(); ++i)
            if (clips[i] && clips[i]->name() == record->animationName) record->animationIndex = static_cast<int>(i);
        animator->Play(record->animationName);
    } else if (!clips.empty() && clips.front()) {
        // The first clip is written into the record, so later visits find a name and take the
        // branch above.
        record->animationIndex = 0;
        record->animationName = clips.front()->name();
        animator->Play(record->animationName);
    }
}

}  // namespace editors
