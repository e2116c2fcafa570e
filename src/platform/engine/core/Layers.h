#pragma once
// Names of the 32 object layers. Built in: 0 "Default", 2 "Ignore Raycast", 5 "UI", and the
// game's own 8 "Roles" and 9 "RoleEffect". Other slots from 8 up can be named at start-up.
// Main thread.
#include <initializer_list>
#include <string>
#include <string_view>

namespace engine {

class Layers {
public:
    Layers() = delete;
    static constexpr int kCount = 32;
    static constexpr int Default = 0;
    static constexpr int IgnoreRaycast = 2;

    // -1 for a name no layer has.
    static int NameToLayer(std::string_view name);
    // "" for an unnamed or out-of-range layer.
    static std::string LayerToName(int layer);
    // Names a user layer (8-31); false (logged) for built-in slots, bad indices or a taken name.
    static bool SetLayerName(int layer, std::string_view name);
    // The bit mask of the named layers; unknown names add nothing.
    static unsigned GetMask(std::initializer_list<std::string_view> names);
};

}  // namespace engine
