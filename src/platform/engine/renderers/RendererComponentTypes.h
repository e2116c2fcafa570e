#pragma once
// Inside the engine: the renderers, particle systems and post-processing profiles as the
// component registry knows them.
#include <functional>
#include <string>

#include "platform/engine/scene/ComponentRegistry.h"

namespace engine {

void AddRendererComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add);

}  // namespace engine
