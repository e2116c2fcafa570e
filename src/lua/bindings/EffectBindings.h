#pragma once
// What scripts see of the music effects: the controller (SetAudioSource and the values it last
// handed over) and the processors with their fields. Installing also registers the effect
// components, so templates and scenes that hold them load.
namespace Zorv::Lua {

void InstallEffectBindings();

}  // namespace Zorv::Lua
