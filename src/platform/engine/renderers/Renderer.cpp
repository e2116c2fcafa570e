#include "platform/engine/renderers/Renderer.h"

#include "platform/engine/assets/Material.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

std::shared_ptr<Material> Renderer::material() {
    if (!sharedMaterial) return nullptr;
    // The shared material is this renderer's copy once it was made; a new shared material set
    // since then is copied afresh.
    if (sharedMaterial != instanceOf_) {
        auto copy = Material::Create(*sharedMaterial);
        instanceOf_ = copy;
        sharedMaterial = copy;
    }
    return sharedMaterial;
}

void Renderer::SetMaterial(std::shared_ptr<Material> material) {
    sharedMaterial = std::move(material);
    instanceOf_ = sharedMaterial;
}

bool Renderer::isVisible() const {
    const SceneObject* object = ownerObject();
    return enabled && !IsDestroyed() && object != nullptr && object->activeInHierarchy();
}

}  // namespace engine
