#pragma once
// The editor component types, by the names scenes give them: the hosts DancingEditor, SceneEditor,
// AvatarEditor and StoryBehaviour; the note widgets' DragNote; the stage scenes'
// SerializedLightmapSetting and EditorRole; the interactive spots' InteractiveActionDatas; with
// their fields.
namespace editors {

// Registers each type not yet known; later calls do nothing.
void RegisterEditorComponents();

}  // namespace editors
