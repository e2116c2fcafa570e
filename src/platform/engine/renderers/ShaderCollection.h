#pragma once
// ShaderCollection: holds materials whose shaders the client keeps ready from start-up, so that
// the first screen drawn with one of them does not wait for it. The materials stay loaded for as
// long as the collection lives. Main thread.
#include <memory>
#include <vector>

#include "platform/engine/assets/Material.h"
#include "platform/engine/scene/Component.h"

namespace engine {

class ShaderCollection : public Component {
public:
    std::vector<std::shared_ptr<Material>> materials;
};

}  // namespace engine
