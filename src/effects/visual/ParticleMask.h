#pragma once
// ParticleMask: clips a particle system inside a scrolling list to the list's mask. On creation
// it takes its particle renderer's material (mt). While enabled it looks for the scroll view
// among its parents and a mask below that view, every frame until both are found; then, and on
// every scroll of the view, it sets "_ClipRect" to the mask's world rectangle (x, y of its first
// and third corner) and "_UseUIAlphaClip" to 1. Disabling stops following the view, sets
// "_UseUIAlphaClip" to 0 and forgets both. Main thread.
#include <memory>

#include "platform/engine/assets/Material.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/ui/Mask.h"
#include "platform/engine/ui/ScrollRect.h"

namespace effects {

class ParticleMask : public engine::Behaviour {
public:
    std::weak_ptr<engine::Mask> mask;
    std::weak_ptr<engine::ScrollRect> scrollRect;
    std::shared_ptr<engine::Material> mt;

protected:
    void Awake() override;
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

private:
    // Finds the view and the mask; follows the view and clips when both are there.
    void FindAndClip();
    void Clip();

    int listener_ = 0;
};

}  // namespace effects
