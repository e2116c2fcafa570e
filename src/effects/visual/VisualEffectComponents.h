#pragma once
// The visual effects in the component registry, with the fields templates and scenes set.
namespace effects {

// Registers MobileBloom, ParticleMask, BoardOutLine, TavelMaterial, uv_donghua, uv_donghua1, billboard,
// EffectTarget, RoleEffectTest and MeshRendererEffectTest (once).
void RegisterVisualEffectComponents();

}  // namespace effects
