#include "platform/engine/input/InputReplay.h"

#include <algorithm>

#include "platform/engine/core/Console.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/input/PointerInput.h"
#include "platform/engine/input/TouchInput.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {

InputReplay::InputReplay() = default;
InputReplay::~InputReplay() = default;

void InputReplay::Play(InputScript script) {
    script_ = std::move(script);
    actions_.clear();
    // A wait begins once the events before it have let go, so that it never holds their release;
    // nothing after a wait begins before it.
    begins_.assign(script_.events.size(), 0);
    double released = 0;  // when the events so far have all let go
    double floor = 0;     // when the last wait began
    for (size_t i = 0; i < script_.events.size(); ++i) {
        const InputEvent& event = script_.events[i];
        if (event.type == InputEvent::Type::Wait) {
            floor = begins_[i] = std::max({event.time, released, floor});
            actions_.push_back({begins_[i], Kind::Wait, i});
            continue;
        }
        begins_[i] = std::max(event.time, floor);
        actions_.push_back({begins_[i], Kind::Press, i});
        actions_.push_back({begins_[i] + event.duration, Kind::Release, i});
        released = std::max(released, begins_[i] + event.duration);
    }
    // Presses and waits come in time order already; a release sorts among them by its time, and
    // before what starts at the same moment.
    std::stable_sort(actions_.begin(), actions_.end(), [](const Action& a, const Action& b) {
        if (a.time != b.time) return a.time < b.time;
        return a.kind == Kind::Release && b.kind != Kind::Release;
    });
    next_ = 0;
    active_ = kNone;
    started_ = 0;
    clock_ = 0;
    start_ = -1;
    held_ = 0;
    waitingSince_ = -1;
}

Vector2 InputReplay::ScreenPoint(size_t index, double now, bool second) const {
    const InputEvent& event = script_.events[index];
    double t = event.duration > 0 ? (now - begins_[index]) / event.duration : 1.0;
    t = std::clamp(t, 0.0, 1.0);
    const Vector2 from = second ? event.from2 : event.from, to = second ? event.to2 : event.to;
    const Vector2 reference = from + (to - from) * static_cast<float>(t);
    return script_.ToScreen(reference, Screen::width(), Screen::height());
}

namespace {

// Game time is summed frame by frame: a little slack keeps an action or a wait's end at 1.0 s
// from slipping to the next frame when the clock reads 0.9999999.
constexpr double kSlack = 1e-6;

}  // namespace

bool InputReplay::WaitOver(const InputEvent& wait) {
    if (waitingSince_ < 0) waitingSince_ = Time::time();
    if (SceneObject::Find(wait.target)) return true;
    if (Time::time() - waitingSince_ + kSlack < wait.duration) return false;
    Console::LogWarning("input line " + std::to_string(wait.line) + ": gave up waiting for " + wait.target + " after " +
                        std::to_string(wait.duration) + " s");
    return true;
}

bool InputReplay::RunDue() {
    PointerInput& pointer = PointerInput::Instance();
    while (next_ < actions_.size() && actions_[next_].time <= clock_ + kSlack) {
        const Action action = actions_[next_];
        const InputEvent& event = script_.events[action.event];
        if (action.kind == Kind::Wait) {
            if (waitingSince_ < 0) ++started_;
            if (!WaitOver(event)) return false;
            held_ += Time::time() - waitingSince_;
            waitingSince_ = -1;
        } else if (action.kind == Kind::Press) {
            const bool gesture = event.type == InputEvent::Type::Gesture;
            if (active_ != kNone && (gesture || ActiveIsGesture())) LetGo(action.time);
            active_ = action.event;
            ++started_;
            if (gesture) {
                TouchInput::Instance().Begin(0, ScreenPoint(action.event, action.time));
                TouchInput::Instance().Begin(1, ScreenPoint(action.event, action.time, true));
            } else {
                pointer.Press(ScreenPoint(action.event, action.time));
            }
        } else if (active_ == action.event) {
            LetGo(action.time);
        }
        ++next_;
    }
    return true;
}

void InputReplay::LetGo(double now) {
    if (ActiveIsGesture()) {
        TouchInput::Instance().End(0);
        TouchInput::Instance().End(1);
    } else {
        PointerInput::Instance().Release(ScreenPoint(active_, now));
    }
    active_ = kNone;
}

void InputReplay::Update() {
    const double now = Time::time();
    if (start_ < 0) start_ = now;
    // Held while a wait goes on.
    if (waitingSince_ < 0) clock_ = now - start_ - held_;
    if (!RunDue()) return;
    if (active_ != kNone && script_.events[active_].type == InputEvent::Type::Drag)
        PointerInput::Instance().Move(ScreenPoint(active_, clock_));
    if (ActiveIsGesture()) {
        const InputEvent& gesture = script_.events[active_];
        TouchInput::Instance().Move(0, ScreenPoint(active_, clock_));
        if (gesture.lift >= 0 && clock_ - begins_[active_] + kSlack >= gesture.lift)
            TouchInput::Instance().End(1);
        else
            TouchInput::Instance().Move(1, ScreenPoint(active_, clock_, true));
    }
}

}  // namespace engine
