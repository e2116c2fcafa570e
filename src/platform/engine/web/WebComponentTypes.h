#pragma once
// Inside the engine: the web view as the component registry knows it.
#include <functional>
#include <string>

#include "platform/engine/scene/ComponentRegistry.h"

namespace engine {

void AddWebComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add);

}  // namespace engine
