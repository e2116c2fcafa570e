#pragma once
// billboard: keeps its object facing the scene object named "Main Camera". Start takes its own
// transform and the camera's; after every frame's updates it turns the object to look at its
// position minus the camera's forward direction, world up as up, and looks for the camera again
// while there is none. Main thread.
#include <memory>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Transform.h"

namespace effects {

class billboard : public engine::Behaviour {
public:
    std::weak_ptr<engine::Transform> transformCached;
    std::weak_ptr<engine::Transform> cameraTransformCached;

protected:
    void Start() override;
    void LateUpdate() override;

private:
    void FindTransforms();
};

}  // namespace effects
