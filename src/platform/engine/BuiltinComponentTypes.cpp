// The engine's composition root for component types: the rooms above the scene hand their types
// to the registry from here.
#include "platform/engine/animation/AnimationComponentTypes.h"
#include "platform/engine/camera/CameraComponentTypes.h"
#include "platform/engine/physics/PhysicsComponentTypes.h"
#include "platform/engine/renderers/RendererComponentTypes.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/timeline/TimelineComponentTypes.h"
#include "platform/engine/ui/UiComponentTypes.h"
#include "platform/engine/video/VideoComponentTypes.h"
#include "platform/engine/web/WebComponentTypes.h"

namespace engine {

void AddBuiltinComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add) {
    AddUiComponentTypes(add);
    AddAnimationComponentTypes(add);
    AddTimelineComponentTypes(add);
    AddCameraComponentTypes(add);
    AddPhysicsComponentTypes(add);
    AddRendererComponentTypes(add);
    AddWebComponentTypes(add);
    AddVideoComponentTypes(add);
}

}  // namespace engine
