#pragma once
// What scripts reach of the engine's 3D scene classes: engine.Camera (its settings, the point
// conversions and rays), engine.Ray, engine.RaycastHit, the colliders (engine.Collider,
// engine.BoxCollider, engine.SphereCollider, engine.CapsuleCollider), engine.SpringBone, the
// renderers (engine.Renderer, engine.SpriteRenderer, engine.ParticleSystem), the post-processing
// profile with its settings (engine.PostProcessProfile, engine.Bloom, engine.Vignette) and the
// embedded web view (engine.WebView, engine.WebViewMessage). Component fields are the component
// registry's own descriptions, by the names templates use.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterSceneEngineApi(luabind::Environment& env);

}  // namespace Zorv::Lua
