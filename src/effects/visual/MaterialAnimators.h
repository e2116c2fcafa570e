#pragma once
// Components that move their renderer's material (its own copy) every frame:
//
//   TavelMaterial  tints with "_TintColor" whose alpha follows alphaCurve over the time since the
//                  application started, scales the main texture by UVTile when that is not
//                  (1, 1) and scrolls it by UVSpeed per second when that is not (0, 0); with
//                  life > 0 it removes its object life seconds after its first frame;
//   uv_donghua     main texture offset (time * Offset, 0);
//   uv_donghua1    main texture offset (time * Offsetx, time * Offsety).
//
// The two scrollers run only while their renderer is visible. Main thread.
#include "platform/engine/animation/AnimationCurve.h"
#include "platform/engine/core/Color.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/renderers/Renderer.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Routine.h"

namespace effects {

class TavelMaterial : public engine::Behaviour {
public:
    float life = 0;  // seconds until the object removes itself; 0 or less: never
    engine::Color _TintColor{0.5f, 0.5f, 0.5f, 0.5f};
    engine::AnimationCurve alphaCurve = engine::AnimationCurve::Constant(0, 2, 1);
    engine::Vector2 UVTile{1, 1};
    engine::Vector2 UVSpeed{0, 0};

protected:
    void Start() override;
    void Update() override;

private:
    engine::Routine TavelDelete(double seconds);

    std::weak_ptr<engine::Renderer> renderer_;
};

class uv_donghua : public engine::Behaviour {
public:
    float Offset = 0;

protected:
    void Update() override;
};

class uv_donghua1 : public engine::Behaviour {
public:
    float Offsetx = 0;
    float Offsety = 0;

protected:
    void Update() override;
};

}  // namespace effects
