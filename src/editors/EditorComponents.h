#pragma once
// The editor component types, by the names scenes give them: the hosts DancingEditor, SceneEditor,
// AvatarEditor and StoryBehaviour, and the stage scenes' SerializedLightmapSetting and EditorRole
// with their fields.
namespace editors {

// Registers each type not yet known; later calls do nothing.
void RegisterEditorComponents();

}  // namespace editors
