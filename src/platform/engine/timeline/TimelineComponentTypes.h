#pragma once
// Inside the engine: the sequencer's component type as the component registry knows it.
#include <functional>
#include <string>

#include "platform/engine/scene/ComponentRegistry.h"

namespace engine {

void AddTimelineComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add);

}  // namespace engine
