#include "platform/engine/input/InputReplay.h"

#include <algorithm>

#include "platform/engine/core/Screen.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/input/PointerInput.h"

namespace engine {

InputReplay::InputReplay() = default;
InputReplay::~InputReplay() = default;

void InputReplay::Play(InputScript script) {
    script_ = std::move(script);
    actions_.clear();
    for (size_t i = 0; i < script_.events.size(); ++i) {
        const InputEvent& event = script_.events[i];
        actions_.push_back({event.time, true, i});
        actions_.push_back({event.time + event.duration, false, i});
    }
    // Presses come in time order already; a release sorts among them by its time, and before a
    // press at the same moment.
    std::stable_sort(actions_.begin(), actions_.end(), [](const Action& a, const Action& b) {
        if (a.time != b.time) return a.time < b.time;
        return !a.press && b.press;
    });
    next_ = 0;
    active_ = kNone;
    started_ = 0;
    start_ = -1;
}

Vector2 InputReplay::ScreenPoint(const InputEvent& event, double now) const {
    double t = event.duration > 0 ? (now - event.time) / event.duration : 1.0;
    t = std::clamp(t, 0.0, 1.0);
    const Vector2 reference = event.from + (event.to - event.from) * static_cast<float>(t);
    return script_.ToScreen(reference, Screen::width(), Screen::height());
}

void InputReplay::Update() {
    if (start_ < 0) start_ = Time::time();
    const double now = Time::time() - start_;
    PointerInput& pointer = PointerInput::Instance();
    while (next_ < actions_.size() && actions_[next_].time <= now) {
        const Action action = actions_[next_++];
        const InputEvent& event = script_.events[action.event];
        if (action.press) {
            active_ = action.event;
            ++started_;
            pointer.Press(ScreenPoint(event, event.time));
        } else if (active_ == action.event) {
            active_ = kNone;
            pointer.Release(ScreenPoint(event, event.time + event.duration));
        }
    }
    if (active_ != kNone && script_.events[active_].type == InputEvent::Type::Drag)
        pointer.Move(ScreenPoint(script_.events[active_], now));
}

}  // namespace engine
