#pragma once
// Inside the engine: the colliders and spring bones as the component registry knows them.
#include <functional>
#include <string>

#include "platform/engine/scene/ComponentRegistry.h"

namespace engine {

void AddPhysicsComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add);

}  // namespace engine
