#pragma once
// What the editor scripts see of the editor hosts: DancingEditor (its music, scene and forwarder
// operations, its fields), BeatSection, ClassicStep, AvatarEditor, SceneEditor with StateData and
// StateDataList, EditorRole, StoryBehaviour with engine.Cutscene, and YieldAndCallback on every
// host. Registered on every new Lua environment once installed, so the game's scripts see them
// too (a story scene inside the game).
namespace luabind {
class Environment;
}

namespace editors {

void RegisterEditorApi(luabind::Environment& env);
// Registers the editor component types and adds RegisterEditorApi to the environment setups;
// later calls do nothing.
void InstallEditors();

}  // namespace editors
