/*
 * Animates material properties over time. The uv_donghua scrollers compute their offset from the
 * absolute time, while TavelMaterial adds a step per frame to the offset already on its material.
 */
#include "effects/visual/MaterialAnimators.h"

#include <cmath>

#include "platform/engine/assets/Material.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/scene/SceneObject.h"

namespace effects {
namespace {

// The material of a visible renderer on the component's object; null otherwise.
std::shared_ptr<engine::Material> VisibleMaterial(const engine::Component& component) {
    const auto renderer = component.GetComponent<engine::Renderer>();
    return renderer && renderer->isVisible() ? renderer->material() : nullptr;
}

void ScrollMainTexture(const engine::Component& component, float speedX, float speedY) {
    if (const auto material = VisibleMaterial(component)) {
        const auto t = static_cast<float>(engine::Time::time());
        // At time 3 with speed 0.5 the offset is 1.5. Since it comes from the time alone, frames
        // skipped while invisible cause no drift.
        material->SetMainTextureOffset(engine::Vector2(t * speedX, t * speedY));
    }
}

}  // namespace

void TavelMaterial::Start() {
    // A life that is zero, negative, infinite or NaN starts no routine, so the object is not
    // removed here.
    if (life > 0 && std::isfinite(life)) StartRoutine(TavelDelete(life));
    renderer_ = GetComponent<engine::Renderer>();
}

engine::Routine TavelMaterial::TavelDelete(double seconds) {
    co_await engine::WaitForSeconds{seconds};
    if (const auto object = gameObject()) engine::Object::Destroy(object);
}

void TavelMaterial::Update() {
    const auto renderer = renderer_.lock();
    // The renderer is looked up once in Start and held weakly; without one, Update does nothing.
    if (engine::IsNullOrDestroyed(renderer)) return;
    const auto material = renderer->material();
    if (!material) return;
    // Works on a copy, because multiplying _TintColor itself would compound the curve's alpha
    // frame after frame.
    engine::Color tint = _TintColor;
    tint.a *= alphaCurve.Evaluate(static_cast<float>(engine::Time::time()));
    material->SetColor("_TintColor", tint);
    if (!(UVTile == engine::Vector2(1, 1))) material->SetMainTextureScale(UVTile);
    if (!(UVSpeed == engine::Vector2(0, 0))) {
        const auto dt = static_cast<float>(engine::Time::deltaTime());
        const engine::Vector2 offset = material->mainTextureOffset();
        // Continues from the material's current offset: speed 2 over a frame of 0.02 s moves it by
        // 0.04, so the pace does not depend on the frame rate.
        material->SetMainTextureOffset(engine::Vector2(offset.x + UVSpeed.x * dt, offset.y + UVSpeed.y * dt));
    }
}

void uv_donghua::Update() { ScrollMainTexture(*this, Offset, 0); }

void uv_donghua1::Update() { ScrollMainTexture(*this, Offsetx, Offsety); }

}  // namespace effects
