#pragma once
// Inside the engine: the UI component types (RectTransform, Canvas, CanvasGroup, Graphic, Image,
// RawImage, Text, Mask, RectMask2D, Toggle, InputField) as the component registry knows them. Their fields are listed
// here once; object templates, Instantiate and the script binding all read them from the registry.
#include <functional>
#include <string>

#include "platform/engine/scene/ComponentRegistry.h"

namespace engine {

// Hands every type to `add`, bases before the types built on them.
void AddUiComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add);

}  // namespace engine
