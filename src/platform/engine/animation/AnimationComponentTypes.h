#pragma once
// Inside the engine: the animation component types as the component registry knows them.
#include <functional>
#include <string>

#include "platform/engine/scene/ComponentRegistry.h"

namespace engine {

void AddAnimationComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add);

}  // namespace engine
