#pragma once
// UINumberEffect: a number on a text that rolls to a new value. It takes the text on its own
// object when it wakes and reads the number shown there as where it starts (0 when the text holds
// no integer), with the object's local scale as its resting scale.
//
// SetNumber(n) counts from the shown value to n over _effectTime seconds (every frame, or every
// 0.1 s with _stepTime >= 0): shown = from + (to - from) * elapsed / _effectTime, cut to an
// integer, and n at the end. With _scale > 0 the number pops: relative to the current scale and
// back at once (_specialEffect), or to the resting scale * _scale and back when the count ends.
// The count needs the object active; inactive, the target is kept and nothing rolls. Stop(n)
// shows n at once and stops both. _nuberLength > 0 zero-pads to that many digits. Main thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Routine.h"

namespace engine {
class Text;
}

namespace ui {

class UINumberEffect : public engine::Behaviour {
public:
    static constexpr float kPopSeconds = 0.3f;
    static constexpr float kReturnSeconds = 0.2f;
    static constexpr double kStepSeconds = 0.1;

    float _scale = 1.1f;
    float _effectTime = 0.5f;
    float _stepTime = -1.0f;
    int _nuberLength = 0;
    bool _specialEffect = false;
    std::weak_ptr<engine::Text> mText;
    int mNumberFrom = 0;
    int mNumberTo = 0;
    int mNumber = 0;
    engine::Vector3 mNormalScale = engine::Vector3::one();

    void SetNumber(int number);
    void Stop(int number);
    bool counting() const { return counting_; }

    // The number as shown: at least `digits` digits, zero-padded, when digits > 0.
    static std::string Format(int64_t number, int digits);

protected:
    void Awake() override;

private:
    engine::Routine Count();
    void Show();

    engine::RoutineHandle count_;
    bool counting_ = false;
};

}  // namespace ui
