#pragma once
// Renderer: what draws a scene object, with the material it draws with and its place in the
// drawing order (sortingLayerName, then sortingOrder, lower first).
//
// sharedMaterial is the material as given, possibly shared by many renderers; material() gives
// this renderer its own copy the first time it is asked and returns that copy from then on, so
// that changes to it stay with this renderer. Main thread.
#include <memory>
#include <string>

#include "platform/engine/scene/Component.h"

namespace engine {

class Material;

class Renderer : public Component {
public:
    ~Renderer() override;

    bool enabled = true;
    std::shared_ptr<Material> sharedMaterial;
    int sortingOrder = 0;
    std::string sortingLayerName = "Default";

    // This renderer's own copy of sharedMaterial; null while there is none.
    std::shared_ptr<Material> material();
    void SetMaterial(std::shared_ptr<Material> material);
    // Enabled and on an object active in the hierarchy.
    bool isVisible() const;

protected:
    Renderer();

private:
    std::shared_ptr<Material> instanceOf_;  // the shared material the copy was made from
};

}  // namespace engine
