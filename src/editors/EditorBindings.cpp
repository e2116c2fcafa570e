// The registration of the editor hosts' script face. A callback a script gives is called inside
// the one guarded call where the host calls it on its own (music loading, the play toggle).
#include "editors/EditorBindings.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/Sound.h"
#include "editors/AvatarEditor.h"
#include "editors/BeatSection.h"
#include "editors/ClassicStep.h"
#include "editors/DancingEditor.h"
#include "editors/EditorComponents.h"
#include "editors/EditorRole.h"
#include "editors/InteractiveActionDatas.h"
#include "editors/SceneEditor.h"
#include "editors/StateData.h"
#include "editors/StoryBehaviour.h"
#include "platform/engine/timeline/Cutscene.h"
#include "lua/GuardedScriptCall.h"
#include "lua/LuaManager.h"
#include "lua/bindings/SoundBindings.h"
#include "lua/bindings/UiBindings.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace editors {
namespace {

using luabind::Class;

// ---- waiting ----

engine::Routine RunToEnd(engine::RoutineHandle routine) { co_await routine; }

// A number given by a script becomes a wait of that many seconds: 1.5 gives WaitForSeconds{1.5}.
// NaN and infinities throw here, before a routine starts.
EditorHost::YieldTarget TargetOf(double seconds) {
    if (!std::isfinite(seconds)) throw std::invalid_argument("YieldAndCallback: seconds must be a finite number");
    return engine::WaitForSeconds{seconds};
}
// RunToEnd takes the handle by value, so the coroutine's frame holds its own copy and the wait
// does not depend on the reference passed in by the script call.
EditorHost::YieldTarget TargetOf(const engine::RoutineHandle& routine) { return RunToEnd(routine); }
// A null operation becomes the empty target, which waits one frame instead of failing, so the
// callback is still called.
EditorHost::YieldTarget TargetOf(const std::shared_ptr<engine::AsyncOperation>& operation) {
    if (!operation) return std::monostate{};
    return operation;
}

// The overloads of TargetOf pick the wait from T, which the aliases below name explicitly. The
// routine handle returned can itself be given to YieldAndCallback, which chains waits.
template <class H, class T>
engine::RoutineHandle Yield(H& host, T toYield, std::function<void()> callback) {
    return host.YieldAndCallback(TargetOf(toYield), std::move(callback));
}
template <class H>
void Reset(H& host) {
    host.Reset();
}
template <class H>
luabind::Table ScriptObjectOf(const H& host) {
    return host.luaObj();
}

using Seconds = double;
using Handle = const engine::RoutineHandle&;
using Operation = const std::shared_ptr<engine::AsyncOperation>&;

// Adds what the hosts share to a class under registration; H must derive from EditorHost, since
// the wrappers call its members. The three YieldAndCallback entries have one script name and
// differ in the type of their first argument.
template <class H>
Class<H>& WithHost(Class<H>& cls) {
    cls.template Base<engine::Behaviour>()
        .Method("YieldAndCallback", &Yield<H, Seconds>)
        .Method("YieldAndCallback", &Yield<H, Handle>)
        .Method("YieldAndCallback", &Yield<H, Operation>)
        .Method("Reset", &Reset<H>)
        .Property("luaObj", &ScriptObjectOf<H>);
    return cls;
}

// ---- DancingEditor ----

std::function<void(bool)> GuardedBool(std::function<void(bool)> callback, const char* what) {
    // An empty callback must stay empty. Wrapped, it would become a non-empty std::function, and
    // HasPlayCallback would report a callback that is not there.
    if (!callback) return {};
    // The wrapper keeps `what` as a bare pointer, so it has to be a string that outlives the
    // callback; the callers here pass literals. A script error in the callback ends in RunGuarded
    // and does not reach the editor code that made the call.
    return [callback = std::move(callback), what](bool value) { Zorv::Lua::RunGuarded(what, [&] { callback(value); }); };
}

// Checks the tempo and wraps the callback before the editor sees either. A refused bpm throws
// before any loading has begun, and then the callback is not called.
void LoadMusic(DancingEditor& editor, int id, const std::string& name, int length, double bpm, int prebeat,
               bool isKSong, std::function<void(bool)> callback) {
    // The finite test stands beside the sign test because NaN <= 0 is false and would slip
    // through, as would infinity. So 120 passes, while 0, -120 and NaN throw.
    if (!std::isfinite(bpm) || bpm <= 0) throw std::invalid_argument("LoadMusic: bpm must be a positive number");
    editor.LoadMusic(id, name, length, bpm, prebeat, isKSong, GuardedBool(std::move(callback), "LoadMusic"));
}

// Hands the value back unchanged so that the check can stand inside a call's argument. `what`
// opens the message: NaN given to SetTime throws "SetTime: the time must be a finite number".
float Finite(float value, const char* what) {
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(what) + ": the time must be a finite number");
    return value;
}
void SetTime(DancingEditor& editor, float time) { editor.SetTime(Finite(time, "SetTime")); }
void SetMusicTime(DancingEditor& editor, float time) { editor.SetMusicTime(Finite(time, "SetMusicTime")); }

// A script that reads the property gets a bool, whether a callback is set, and not the function it
// assigned. Reading it and assigning the result back therefore does not restore an earlier
// callback.
bool HasPlayCallback(const DancingEditor& editor) { return static_cast<bool>(editor.mPlayMusicCallBack); }
void SetPlayCallback(DancingEditor& editor, std::function<void(bool)> callback) {
    editor.mPlayMusicCallBack = GuardedBool(std::move(callback), "mPlayMusicCallBack");
}
bool HasSliderCallback(const DancingEditor& editor) { return static_cast<bool>(editor.mNotesTimeSliderChangedCallback); }
// The float counterpart of SetPlayCallback. It clears on an empty function by hand, since
// GuardedBool takes callbacks with a bool and the wrapping lambda below would make
// HasSliderCallback true.
void SetSliderCallback(DancingEditor& editor, std::function<void(float)> callback) {
    if (!callback) {
        editor.mNotesTimeSliderChangedCallback = {};
        return;
    }
    editor.mNotesTimeSliderChangedCallback = [callback = std::move(callback)](float time) {
        Zorv::Lua::RunGuarded("mNotesTimeSliderChangedCallback", [&] { callback(time); });
    };
}

// mSound is a static of DancingEditor, so scripts see one sound whichever editor is live. Reading
// through this function gives the sound held at that moment.
std::shared_ptr<Base::Sound> Music() { return DancingEditor::mSound; }

void RegisterDancingEditor(luabind::Environment& env) {
    // cls is a named variable because WithHost takes a non-const reference, which a temporary
    // cannot bind to. LoadMusic, SetTime and SetMusicTime are bound through the checking wrappers
    // above and not straight to the editor's members.
    auto cls = Class<DancingEditor>(env, "DancingEditor");
    WithHost(cls)
        .Static("Instance", &DancingEditor::Instance)
        .Static("MusicResourceName", &DancingEditor::MusicResourceName)
        .Static("SaveSongList", &DancingEditor::SaveSongList)
        .Static("LoadSongList", &DancingEditor::LoadSongList)
        .StaticProperty("mSound", &Music)
        .Method("LoadScene", &DancingEditor::LoadScene)
        .Method("LoadMusic", &LoadMusic)
        .Method("PlayMusic", &DancingEditor::PlayMusic)
        .Method("SetTime", &SetTime)
        .Method("OnTimeSliderChanged", &DancingEditor::OnTimeSliderChanged)
        .Method("SetMusicTime", &SetMusicTime)
        .Method("GetMusicTime", &DancingEditor::GetMusicTime)
        .Method("GetMusicLength", &DancingEditor::GetMusicLength)
        .Method("IsMusicLoaded", &DancingEditor::IsMusicLoaded)
        .Method("GetMusicPlaying", &DancingEditor::GetMusicPlaying)
        .Method("GetMusicPaused", &DancingEditor::GetMusicPaused)
        .Method("SetMusicPaused", &DancingEditor::SetMusicPaused)
        .Method("MusicSpeedUp", &DancingEditor::MusicSpeedUp)
        .Method("MusicSpeedDown", &DancingEditor::MusicSpeedDown)
        .Method("LoadAssetAtPath", &DancingEditor::LoadAssetAtPath)
        .Method("GetMusicSections", &DancingEditor::GetMusicSections)
        .Method("UpdateMusicSections", &DancingEditor::UpdateMusicSections)
        .Method("GetClassicNotes", &DancingEditor::GetClassicNotes)
        .Method("UpdateClassicNotes", &DancingEditor::UpdateClassicNotes)
        .Method("GetDancingData", &DancingEditor::GetDancingData)
        .Method("SetDancingData", &DancingEditor::SetDancingData)
        .Method("GetCameraData", &DancingEditor::GetCameraData)
        .Method("SetCameraData", &DancingEditor::SetCameraData)
        .Method("GetSceneStateData", &DancingEditor::GetSceneStateData)
        .Method("SetSceneStateData", &DancingEditor::SetSceneStateData)
        .Method("SaveMusic", &DancingEditor::SaveMusic)
        .Method("SaveDancing", &DancingEditor::SaveDancing)
        .Method("SaveCamera", &DancingEditor::SaveCamera)
        .Method("LoadCameras", &DancingEditor::LoadCameras)
        .Method("SaveSceneState", &DancingEditor::SaveSceneState)
        .Method("LoadSceneState", &DancingEditor::LoadSceneState)
        .Method("ShowNotesEditor", &DancingEditor::ShowNotesEditor)
        .Method("SetCameraRoleCount", &DancingEditor::SetCameraRoleCount)
        .Method("GetDanceSongNotesCountAndDiff", &DancingEditor::GetDanceSongNotesCountAndDiff)
        .Property("mPlayMusicCallBack", &HasPlayCallback, &SetPlayCallback)
        .Property("mNotesTimeSliderChangedCallback", &HasSliderCallback, &SetSliderCallback)
        .Property("mAudio", &DancingEditor::mAudio)
        .Property("mCurrentScene", &DancingEditor::mCurrentScene)
        .Property("m_MusicID", &DancingEditor::m_MusicID)
        .Property("m_MusicName", &DancingEditor::m_MusicName)
        .Property("m_MusicBPM", &DancingEditor::m_MusicBPM)
        .Property("m_MusicLength", &DancingEditor::m_MusicLength)
        .Property("m_PreBeat", &DancingEditor::m_PreBeat)
        .Property("mBeatsPerSection", &DancingEditor::mBeatsPerSection)
        .Property("m_SectionsCount", &DancingEditor::m_SectionsCount)
        .Property("m_ShowEditor", &DancingEditor::m_ShowEditor)
        .Property("mIsDragTimeSlider", &DancingEditor::mIsDragTimeSlider);
}

// ---- BeatSection and ClassicStep ----

std::shared_ptr<BeatSection> NewSection() { return std::make_shared<BeatSection>(); }
// Bound as the second "New", this uses the copy constructor, while SectionCopy, bound as the
// method "Copy", goes through BeatSection::Copy(). Both put the result in a new shared object.
std::shared_ptr<BeatSection> CopySection(const BeatSection& other) { return std::make_shared<BeatSection>(other); }
std::shared_ptr<BeatSection> SectionCopy(const BeatSection& section) { return std::make_shared<BeatSection>(section.Copy()); }

using Table = ClassicStep::Directions ClassicStep::*;
// The table is a template argument, so one body serves the three direction tables:
// SetLevel<&ClassicStep::m_PapaStepDirections> writes step.m_PapaStepDirections. The inner call is
// qualified to reach the static member of ClassicStep; unqualified, the name would find this
// template.
template <Table table>
void SetLevel(ClassicStep& step, int level, std::vector<int> codes) {
    ClassicStep::SetLevel(step.*table, level, std::move(codes));
}
template <Table table>
std::optional<std::vector<int>> GetLevel(const ClassicStep& step, int level) {
    return ClassicStep::Level(step.*table, level);
}

void RegisterChartData(luabind::Environment& env) {
    // "New" is registered twice, once without arguments and once with a section to copy.
    // BeatsPerSection, BPM and LinePerBeat are written through setters, so a script's change runs
    // the section's own code; the two lists are bound without one.
    Class<BeatSection>(env, "BeatSection")
        .Static("New", &NewSection)
        .Static("New", &CopySection)
        .Method("Copy", &SectionCopy)
        .Method("Paste", &BeatSection::Paste)
        .Property("BeatsPerSection", &BeatSection::BeatsPerSection, &BeatSection::SetBeatsPerSection)
        .Property("BPM", &BeatSection::BPM, &BeatSection::SetBPM)
        .Property("LinePerBeat", &BeatSection::LinePerBeat, &BeatSection::SetLinePerBeat)
        .Property("mBeatBPMs", &BeatSection::mBeatBPMs)
        .Property("mLinePerBeats", &BeatSection::mLinePerBeats);
    // The direction tables are not bound as properties. A script reaches them one level at a time
    // through the Set and Get pairs.
    Class<ClassicStep>(env, "ClassicStep")
        .Constructor<>()
        .Property("m_StepState", &ClassicStep::m_StepState)
        .Property("m_Round", &ClassicStep::m_Round)
        .Property("m_StepID", &ClassicStep::m_StepID)
        .Property("m_Beat", &ClassicStep::m_Beat)
        .Method("GetStepString", &ClassicStep::GetStepString)
        .Method("GetPapaStepString", &ClassicStep::GetPapaStepString)
        .Method("SetStepDirections", &SetLevel<&ClassicStep::m_StepDirections>)
        .Method("SetPapaStepDirections", &SetLevel<&ClassicStep::m_PapaStepDirections>)
        .Method("SetCoupleStepDirections", &SetLevel<&ClassicStep::m_CoupleStepDirections>)
        .Method("GetStepDirections", &GetLevel<&ClassicStep::m_StepDirections>)
        .Method("GetPapaStepDirections", &GetLevel<&ClassicStep::m_PapaStepDirections>)
        .Method("GetCoupleStepDirections", &GetLevel<&ClassicStep::m_CoupleStepDirections>);
}

void RegisterAvatarEditor(luabind::Environment& env) {
    auto cls = Class<AvatarEditor>(env, "AvatarEditor");
    WithHost(cls).Static("Instance", &AvatarEditor::Instance);
}

// ---- SceneEditor and the stage components ----

std::shared_ptr<StateData> NewStateData(const std::string& stateName, const std::string& objectPath, bool active,
                                        const std::string& animationName) {
    // animationIndex is not an argument, so the record keeps the value StateData starts with until
    // a script sets the property.
    auto record = std::make_shared<StateData>();
    record->stateName = stateName;
    record->objectPath = objectPath;
    record->active = active;
    record->animationName = animationName;
    return record;
}

void LoadStageScene(SceneEditor& editor, const std::string& path, std::function<void()> callBack) {
    editor.LoadScene(path, std::move(callBack));
}
// The editor's function takes a reference, so a null pointer has to be stopped before the
// dereference. ObjectPath and InitRoleTransform do the same, and each message names the method as
// scripts know it.
std::shared_ptr<StateData> CheckObject(SceneEditor& editor, const std::shared_ptr<engine::SceneObject>& object) {
    if (!object) throw std::invalid_argument("CheckSceneObject: no scene object");
    return editor.CheckSceneObject(*object);
}
std::string ObjectPath(const std::shared_ptr<engine::SceneObject>& object) {
    if (!object) throw std::invalid_argument("GetSceneObjectPath: no scene object");
    return SceneEditor::GetSceneObjectPath(*object);
}
// Builds a new list for each call, so adding to it from a script leaves the editor's own list
// alone. A state without records gives an empty list and not null, which lets a script read Count
// without a test first.
std::shared_ptr<StateDataList> RecordsOf(const SceneEditor& editor, const std::string& state) {
    auto list = std::make_shared<StateDataList>();
    if (const auto records = editor.RecordsOf(state))
        for (const auto& record : records->records()) list->Add(record);
    return list;
}
void InitRoleTransform(const std::shared_ptr<engine::SceneObject>& object) {
    if (!object) throw std::invalid_argument("InitTransform: no scene object");
    EditorRole::InitTransform(*object);
}
void SetRoleTime(EditorRole& role, float time) { role.SetTime(Finite(time, "EditorRole.SetTime")); }

void RegisterSceneEditor(luabind::Environment& env) {
    Class<StateData>(env, "StateData")
        .Static("New", &NewStateData)
        .Property("stateName", &StateData::stateName)
        .Property("objectPath", &StateData::objectPath)
        .Property("active", &StateData::active)
        .Property("animationName", &StateData::animationName)
        .Property("animationIndex", &StateData::animationIndex);
    Class<StateDataList>(env, "StateDataList")
        .Constructor<>()
        .Method("Add", &StateDataList::Add)
        .Method("Get", &StateDataList::Get)
        .Property("Count", &StateDataList::Count);
    auto cls = Class<SceneEditor>(env, "SceneEditor");
    WithHost(cls)
        .Static("Instance", &SceneEditor::Instance)
        .Static("GetSceneObjectPath", &ObjectPath)
        .Method("LoadScene", &LoadStageScene)
        .Method("SetStateData", &SceneEditor::SetStateData)
        .Method("LoadStateData", &SceneEditor::LoadStateData)
        .Method("SaveStateData", &SceneEditor::SaveStateData)
        .Method("OnSelectState", &SceneEditor::OnSelectState)
        .Method("OnCopyClick", &SceneEditor::OnCopyClick)
        .Method("OnPasteClick", &SceneEditor::OnPasteClick)
        .Method("CheckSceneObject", &CheckObject)
        .Method("RefreshSceneState", &SceneEditor::RefreshSceneState)
        .Method("RefreshSceneObject", &SceneEditor::RefreshSceneObject)
        .Method("RecordsOf", &RecordsOf)
        .Property("m_SceneName", &SceneEditor::m_SceneName)
        .Property("mSceneStates", &SceneEditor::mSceneStates)
        .Property("mCurrentScene", &SceneEditor::mCurrentScene)
        .Property("mScenePath", &SceneEditor::mScenePath)
        .Property("mCurrentState", &SceneEditor::mCurrentState);
    // EditorRole names Behaviour as its base directly and not through WithHost, so nothing here
    // gives it YieldAndCallback, Reset or luaObj. The name given to Fields is the one
    // EditorComponents.cpp registers the type under.
    Class<EditorRole>(env, "EditorRole")
        .Base<engine::Behaviour>()
        .Fields("EditorRole")
        .Static("InitTransform", &InitRoleTransform)
        .Method("SetTime", &SetRoleTime)
        .Method("InitAnimation", &EditorRole::InitAnimation)
        .Method("UpdateRole", &EditorRole::UpdateRole)
        .Property("RoleBoy", &EditorRole::RoleBoy)
        .Property("RoleGirl", &EditorRole::RoleGirl);
}

// ---- StoryBehaviour and the sequencer ----

std::shared_ptr<engine::Cutscene> CutsceneOf(const StoryBehaviour& story) { return story.cutscene.lock(); }
// The story holds the cutscene weakly: assigning one does not keep it alive, and CutsceneOf gives
// null once it is gone. Passing null clears the link.
void SetCutscene(StoryBehaviour& story, const std::shared_ptr<engine::Cutscene>& cutscene) { story.cutscene = cutscene; }

void RegisterStory(luabind::Environment& env) {
    Class<engine::Cutscene>(env, "engine.Cutscene")
        .Base<engine::Behaviour>()
        .Method("Play", &engine::Cutscene::Play)
        .Method("Stop", &engine::Cutscene::Stop)
        .Property("isPlaying", &engine::Cutscene::isPlaying)
        .Property("time", &engine::Cutscene::time)
        .Property("duration", &engine::Cutscene::duration);
    auto cls = Class<StoryBehaviour>(env, "StoryBehaviour");
    WithHost(cls)
        .Static("Instance", &StoryBehaviour::Instance)
        .Method("LuaCall", &StoryBehaviour::LuaCall)
        .Method("CallFunc", &StoryBehaviour::CallFunc)
        .Property("cutscene", &CutsceneOf, &SetCutscene);
}

// ---- InteractiveActionDatas: read only, as copies ----

std::vector<std::shared_ptr<InteractiveAction>> ActionsOf(const InteractiveActionDatas& datas) {
    // Copies the actions into objects of their own, so a copy stays valid after the component is
    // gone and a change to it does not reach the component. Each read of mActions copies again:
    // with two actions, reading it twice makes four objects.
    std::vector<std::shared_ptr<InteractiveAction>> out;
    for (const auto& action : datas.mActions) out.push_back(std::make_shared<InteractiveAction>(action));
    return out;
}
std::vector<std::shared_ptr<ActionGroup>> GroupsOf(const InteractiveAction& action) {
    std::vector<std::shared_ptr<ActionGroup>> out;
    for (const auto& group : action.mGroups) out.push_back(std::make_shared<ActionGroup>(group));
    return out;
}
template <ActionInfo ActionGroup::*member>
std::shared_ptr<ActionInfo> InfoOf(const ActionGroup& group) {
    // The copy is needed because the clip is a plain member of the group: a pointer to it would
    // dangle once the group is destroyed.
    return std::make_shared<ActionInfo>(group.*member);
}

void RegisterInteractions(luabind::Environment& env) {
    Class<ActionInfo>(env, "ActionInfo")
        .Property("mClip", &ActionInfo::mClip)
        .Property("mPositionBoy", &ActionInfo::mPositionBoy)
        .Property("mRotationBoy", &ActionInfo::mRotationBoy)
        .Property("mPositionGirl", &ActionInfo::mPositionGirl)
        .Property("mRotationGirl", &ActionInfo::mRotationGirl);
    Class<ActionGroup>(env, "ActionGroup")
        .Property("mPoint", &ActionGroup::mPoint)
        .Property("mPointMask", &ActionGroup::mPointMask)
        .Property("mInClip", &InfoOf<&ActionGroup::mInClip>)
        .Property("mStayClip", &InfoOf<&ActionGroup::mStayClip>)
        .Property("mOutClip", &InfoOf<&ActionGroup::mOutClip>);
    Class<InteractiveAction>(env, "InteractiveAction")
        .Property("mType", &InteractiveAction::mType)
        .Property("mGroups", &GroupsOf);
    Class<InteractiveActionDatas>(env, "InteractiveActionDatas")
        .Base<engine::Component>()
        .Property("mPoints", &InteractiveActionDatas::Points)
        .Property("mMainPoint", &InteractiveActionDatas::mMainPoint)
        .Property("mActions", &ActionsOf);
}

}  // namespace

// Binds the full set into one environment, since the registrations belong to env and a new
// environment starts without them. The classes named through Base, engine::Behaviour and
// engine::Component, have to be known there already.
void RegisterEditorApi(luabind::Environment& env) {
    RegisterInteractions(env);
    RegisterStory(env);
    RegisterDancingEditor(env);
    RegisterChartData(env);
    RegisterAvatarEditor(env);
    RegisterSceneEditor(env);
}

void InstallEditors() {
    // The static's initializer runs at the first call and later calls skip it. Should a step
    // throw, the static stays uninitialized and the next call starts again from the top, where
    // RegisterOnce passes over the component types already known.
    static const bool installed = [] {
        RegisterEditorComponents();
        // The classes the editor classes stand on (engine.Behaviour, Base.Sound) come first.
        Zorv::Lua::InstallUiBindings();
        Zorv::Lua::InstallSoundBindings();
        LuaManager::Instance().AddEnvironmentSetup(&RegisterEditorApi);
        return true;
    }();
    (void)installed;
}

}  // namespace editors
