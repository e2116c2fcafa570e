// The engine's composition root for component types: the rooms above the scene hand their types
// to the registry from here.
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/ui/UiComponentTypes.h"

namespace engine {

void AddBuiltinComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add) {
    AddUiComponentTypes(add);
}

}  // namespace engine
