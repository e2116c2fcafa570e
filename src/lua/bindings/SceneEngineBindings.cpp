/*
 * Describes the engine's scene classes to a Lua environment, so that scripts can build rays,
 * convert points through a camera, read hits and colliders, drive particles, reach post-processing
 * settings and use the web view. The work is a series of Class registrations made when
 * RegisterSceneEngineApi is called; after that, script calls go to the bound functions and
 * members. The small functions in the unnamed namespace stand in where a direct binding would not
 * give the wanted script signature. No state is kept here, and each base named in a registration
 * belongs to a class registered earlier in the same function.
 */
#include "lua/bindings/SceneEngineBindings.h"

#include <map>
#include <memory>
#include <string>

#include "platform/engine/assets/Material.h"
#include "platform/engine/camera/Camera.h"
#include "platform/engine/core/Ray.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/RaycastHit.h"
#include "platform/engine/physics/SpringBone.h"
#include "platform/engine/renderers/ParticleSystem.h"
#include "platform/engine/renderers/PostProcessProfile.h"
#include "platform/engine/renderers/Renderer.h"
#include "platform/engine/renderers/SpriteRenderer.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Component.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/web/WebView.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {
namespace {

// The ray's vectors go out through getters that return copies, which makes the script properties
// read only. Changing a returned vector does not alter the ray; a script that wants another
// direction builds another engine.Ray.
engine::Vector3 RayOrigin(const engine::Ray& r) { return r.origin; }
engine::Vector3 RayDirection(const engine::Ray& r) { return r.direction; }
// Returns a shared_ptr of its own, so a collider that a script took from a hit stays valid after
// the hit record is gone.
std::shared_ptr<engine::Collider> HitCollider(const engine::RaycastHit& h) { return h.collider; }
engine::Vector3 HitPoint(const engine::RaycastHit& h) { return h.point; }
engine::Vector3 HitNormal(const engine::RaycastHit& h) { return h.normal; }
float HitDistance(const engine::RaycastHit& h) { return h.distance; }

// The parts of a message are handed out as copies, so a script can keep them after the message
// object has gone.
std::string RawMessage(const engine::WebViewMessage& m) { return m.rawMessage; }
std::string Scheme(const engine::WebViewMessage& m) { return m.scheme; }
std::string Path(const engine::WebViewMessage& m) { return m.path; }
// The map holds one string per argument name, and the script gets its own copy of it.
std::map<std::string, std::string> Args(const engine::WebViewMessage& m) { return m.args; }

// Default arguments do not survive a function pointer.
void Play(engine::ParticleSystem& p) { p.Play(); }
void Stop(engine::ParticleSystem& p) { p.Stop(); }
void Pause(engine::ParticleSystem& p) { p.Pause(); }
void Clear(engine::ParticleSystem& p) { p.Clear(); }
// Scripts pass just the url. Any further parameter of WebView::Load keeps its C++ default, and the
// result comes back as a boolean.
bool Load(engine::WebView& v, const std::string& url) { return v.Load(url); }

}  // namespace

// RegisterSceneHostApi calls this after registering the same three base classes. The names must
// stay equal in both functions, so that both registrations describe the same script classes.
void RegisterSceneEngineApi(luabind::Environment& env) {
    using luabind::Class;
    // The bases, in case this runs before the host API's engine classes; registering again only adds.
    Class<engine::Object>(env, "engine.Object");
    // Bases go first: Component builds on Object and Behaviour on Component, and the classes below
    // name these as their own bases.
    Class<engine::Component>(env, "engine.Component").Base<engine::Object>();
    Class<engine::Behaviour>(env, "engine.Behaviour").Base<engine::Component>();

    // A ray is built from two vectors, the origin and then the direction, the order of the
    // Constructor types.
    Class<engine::Ray>(env, "engine.Ray")
        .Constructor<engine::Vector3, engine::Vector3>()
        .Property("origin", &RayOrigin)
        .Property("direction", &RayDirection)
        .Method("GetPoint", &engine::Ray::GetPoint);
    // Fields("Camera") brings in the settings that the component registry describes under that
    // name, so they are not repeated here. Listed by hand are the values and conversions bound
    // from Camera's members. main belongs to the class and is read as engine.Camera.main, without
    // an instance.
    Class<engine::Camera>(env, "engine.Camera")
        .Base<engine::Behaviour>()
        .Fields("Camera")
        .StaticProperty("main", &engine::Camera::main)
        .Property("pixelWidth", &engine::Camera::pixelWidth)
        .Property("pixelHeight", &engine::Camera::pixelHeight)
        .Property("aspect", &engine::Camera::aspect)
        .Method("WorldToScreenPoint", &engine::Camera::WorldToScreenPoint)
        .Method("WorldToViewportPoint", &engine::Camera::WorldToViewportPoint)
        .Method("ScreenToWorldPoint", &engine::Camera::ScreenToWorldPoint)
        .Method("ScreenToViewportPoint", &engine::Camera::ScreenToViewportPoint)
        .Method("ViewportToWorldPoint", &engine::Camera::ViewportToWorldPoint)
        .Method("ViewportToScreenPoint", &engine::Camera::ViewportToScreenPoint)
        .Method("ScreenPointToRay", &engine::Camera::ScreenPointToRay)
        .Method("ViewportPointToRay", &engine::Camera::ViewportPointToRay);

    // The collider classes list no members here: what scripts see of them comes from the registry
    // through Fields and from their bases. A new registry field therefore needs no change in this
    // function.
    Class<engine::Collider>(env, "engine.Collider")
        .Base<engine::Component>()
        .Fields("Collider");
    Class<engine::BoxCollider>(env, "engine.BoxCollider").Base<engine::Collider>().Fields("BoxCollider");
    Class<engine::SphereCollider>(env, "engine.SphereCollider").Base<engine::Collider>().Fields("SphereCollider");
    Class<engine::CapsuleCollider>(env, "engine.CapsuleCollider").Base<engine::Collider>().Fields("CapsuleCollider");
    // A hit is a plain record, not a component, so it has no base and no registry fields. The
    // first four properties are copies made by the getters above; transform and gameObject are
    // bound to RaycastHit's own members.
    Class<engine::RaycastHit>(env, "engine.RaycastHit")
        .Property("collider", &HitCollider)
        .Property("point", &HitPoint)
        .Property("normal", &HitNormal)
        .Property("distance", &HitDistance)
        .Property("transform", &engine::RaycastHit::transform)
        .Property("gameObject", &engine::RaycastHit::gameObject);
    Class<engine::SpringBone>(env, "engine.SpringBone")
        .Base<engine::Behaviour>()
        .Fields("SpringBone")
        .Method("Reset", &engine::SpringBone::Reset);

    Class<engine::Renderer>(env, "engine.Renderer")
        .Base<engine::Component>()
        .Fields("Renderer")
        .Property("isVisible", &engine::Renderer::isVisible);
    // The draw mode numbers are written out here, not taken from a C++ enum, so they must be kept
    // equal to the values the renderer uses.
    Class<engine::SpriteRenderer>(env, "engine.SpriteRenderer")
        .Base<engine::Renderer>()
        .Fields("SpriteRenderer")
        .Enum("DrawMode", {{"Simple", 0}, {"Sliced", 1}, {"Tiled", 2}});
    // Play, Stop, Pause and Clear go through the wrappers above, so a script calls them without
    // arguments. Emit is bound directly, so a script has to pass the parameters it declares.
    Class<engine::ParticleSystem>(env, "engine.ParticleSystem")
        .Base<engine::Behaviour>()
        .Fields("ParticleSystem")
        .Property("isPlaying", &engine::ParticleSystem::isPlaying)
        .Property("isPaused", &engine::ParticleSystem::isPaused)
        .Property("isStopped", &engine::ParticleSystem::isStopped)
        .Property("isEmitting", &engine::ParticleSystem::isEmitting)
        .Property("particleCount", &engine::ParticleSystem::particleCount)
        .Method("Play", &Play)
        .Method("Stop", &Stop)
        .Method("Pause", &Pause)
        .Method("Clear", &Clear)
        .Method("Emit", &engine::ParticleSystem::Emit);

    // enabled is bound once on this base, and engine.Bloom and engine.Vignette get it through
    // Base.
    Class<engine::PostProcessEffectSettings>(env, "engine.PostProcessEffectSettings")
        .Base<engine::Object>()
        .Property("enabled", &engine::PostProcessEffectSettings::enabled);
    Class<engine::Bloom>(env, "engine.Bloom")
        .Base<engine::PostProcessEffectSettings>()
        .Property("intensity", &engine::Bloom::intensity)
        .Property("threshold", &engine::Bloom::threshold)
        .Property("softKnee", &engine::Bloom::softKnee)
        .Property("diffusion", &engine::Bloom::diffusion)
        .Property("color", &engine::Bloom::color);
    Class<engine::Vignette>(env, "engine.Vignette")
        .Base<engine::PostProcessEffectSettings>()
        .Property("intensity", &engine::Vignette::intensity)
        .Property("smoothness", &engine::Vignette::smoothness)
        .Property("roundness", &engine::Vignette::roundness)
        .Property("center", &engine::Vignette::center)
        .Property("color", &engine::Vignette::color);
    Class<engine::PostProcessProfile>(env, "engine.PostProcessProfile")
        .Base<engine::Component>()
        .Method("AddSettings", &engine::PostProcessProfile::AddSettings)
        .Method("RemoveSettings", &engine::PostProcessProfile::RemoveSettings);

    Class<engine::WebViewMessage>(env, "engine.WebViewMessage")
        .Property("rawMessage", &RawMessage)
        .Property("scheme", &Scheme)
        .Property("path", &Path)
        .Property("args", &Args);
    Class<engine::WebView>(env, "engine.WebView")
        .Base<engine::Component>()
        .Property("url", &engine::WebView::url)
        .Property("isLoading", &engine::WebView::isLoading)
        .Property("isShowing", &engine::WebView::isShowing)
        .Property("status", &engine::WebView::status)
        .Property("pageText", &engine::WebView::pageText)
        .Property("backButtonEnabled", &engine::WebView::backButtonEnabled)
        .Property("zoomEnabled", &engine::WebView::zoomEnabled)
        .Property("backgroundColor", &engine::WebView::backgroundColor)
        .Method("HasUrlScheme", &engine::WebView::HasUrlScheme)
        .Method("Load", &Load)
        .Method("PressKey", &engine::WebView::PressKey);
}

}  // namespace Zorv::Lua
