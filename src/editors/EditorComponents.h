#pragma once
// The editor component types, by the names scenes give them: the hosts DancingEditor, SceneEditor,
// AvatarEditor and StoryBehaviour; the note widgets' DragNote; the stage scenes'
// SerializedLightmapSetting and EditorRole; the interactive spots' InteractiveActionDatas; with
// their fields.
#include <array>
#include <string_view>

namespace editors {

// The hosts that start the editor script set themselves: a scene holding one needs the set's main
// module, Lua/EditMain.lua (a story component may join the game's scripts instead).
inline constexpr std::string_view kEditorMainScript = "Lua/EditMain.lua";
inline constexpr std::array<std::string_view, 3> kEditorSceneHosts = {"DancingEditor", "SceneEditor", "AvatarEditor"};

// Registers each type not yet known; later calls do nothing.
void RegisterEditorComponents();

}  // namespace editors
