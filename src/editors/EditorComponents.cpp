#include "editors/EditorComponents.h"

#include "editors/AvatarEditor.h"
#include "editors/DancingEditor.h"
#include "platform/engine/scene/ComponentRegistry.h"

namespace editors {

void RegisterEditorComponents() {
    using engine::ComponentRegistry;
    if (!ComponentRegistry::Find("DancingEditor")) ComponentRegistry::Register<DancingEditor>("DancingEditor");
    if (!ComponentRegistry::Find("AvatarEditor")) ComponentRegistry::Register<AvatarEditor>("AvatarEditor");
}

}  // namespace editors
