#include "platform/engine/ui/Graphic.h"

#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {

Graphic::Graphic() = default;
Graphic::~Graphic() = default;

std::shared_ptr<RectTransform> Graphic::rectTransform() const {
    return std::dynamic_pointer_cast<RectTransform>(transform());
}

std::shared_ptr<Canvas> Graphic::canvas() const { return GetComponentInParent<Canvas>(true); }

void Graphic::OnActivityChanged() {
    // Also runs when the component is attached: the earliest point to make the rectangle.
    if (SceneObject* owner = ownerObject(); owner != nullptr && !IsDestroyed()) RectTransform::Of(*owner);
    Behaviour::OnActivityChanged();
}

}  // namespace engine
