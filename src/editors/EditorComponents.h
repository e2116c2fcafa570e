#pragma once
// The editor hosts' component types, by the names scenes give them: DancingEditor, AvatarEditor.
namespace editors {

// Registers each type not yet known; later calls do nothing.
void RegisterEditorComponents();

}  // namespace editors
