#pragma once
// Plays an input file (InputScript.h) into the pointer (PointerInput.h) as game time passes.
//
// The file's clock starts at the replay's first frame and runs with game time, except while a
// wait holds it. Each frame, the presses, releases and waits that are due run in the file's
// order, then a drag in progress moves the finger to where its straight line has got to. A wait
// whose object is not there holds everything after it until the object is found (active, by name
// or path) or the wait's duration has passed (then a warning on the console says so). An event
// that starts while another still holds the finger takes it over: the earlier one is released
// where it was, and its own later moves and release are dropped. A gesture's two fingers go to
// the touch fingers (TouchInput.h, ids 0 and 1), not to the pointer. finished() turns true after
// the last action. Main thread.
#include <cstddef>
#include <vector>

#include "platform/engine/input/InputScript.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {

class InputReplay : public Behaviour {
public:
    InputReplay();
    ~InputReplay() override;

    void Play(InputScript script);
    bool finished() const { return next_ >= actions_.size() && active_ == kNone; }
    // Events whose press (or wait) has run.
    size_t started() const { return started_; }

protected:
    void Update() override;

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    enum class Kind { Press, Release, Wait };
    struct Action {
        double time;
        Kind kind;
        size_t event;
    };

    // Runs the due actions; false while a wait holds the clock.
    bool RunDue();
    // Whether the wait at next_ is over (its object is there, or it gave up).
    bool WaitOver(const InputEvent& wait);
    // Where event `index` has the finger (or a gesture's second finger) at file time `now`.
    Vector2 ScreenPoint(size_t index, double now, bool second = false) const;
    // Lets go of what the event at active_ holds, where it is at file time `now`.
    void LetGo(double now);
    bool ActiveIsGesture() const { return active_ != kNone && script_.events[active_].type == InputEvent::Type::Gesture; }

    InputScript script_;
    std::vector<Action> actions_;
    std::vector<double> begins_;  // each event's start on the file's clock
    size_t next_ = 0;
    size_t active_ = kNone;
    size_t started_ = 0;
    double clock_ = 0;          // the file's time
    double start_ = -1;         // game time of the first frame
    double held_ = 0;           // game time spent in waits that are over
    double waitingSince_ = -1;  // game time the current wait began; < 0: none
};

}  // namespace engine
