#pragma once
// Internal helpers of the launch components: setting a field of a component known only by its
// registered type name (the launch picture, the overlay's text), and the scripts' language texts.
#include <memory>
#include <string>
#include <string_view>

#include "lua/ScriptText.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/scene/SceneObject.h"

namespace launchsupport {

// False when the object has no such component or the type has no such settable field.
inline bool SetField(const std::shared_ptr<engine::SceneObject>& object, std::string_view typeName,
                     std::string_view fieldName, const engine::FieldValue& value) {
    if (!object) return false;
    const std::shared_ptr<engine::Component> component = object->GetComponent(typeName);
    if (!component) return false;
    for (const engine::ComponentRegistry::Field& field : engine::ComponentRegistry::AllFields(typeName)) {
        if (field.name == fieldName && field.set) return field.set(*component, value);
    }
    return false;
}

// The scripts' texts for the launch dialogs.
using Zorv::Lua::ScriptText;

}  // namespace launchsupport
