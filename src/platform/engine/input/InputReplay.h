#pragma once
// Plays an input file (InputScript.h) into the pointer (PointerInput.h) as game time passes.
//
// Times count from the replay's first frame. Each frame, the presses and releases that are due
// run in the file's order, then a drag in progress moves the finger to where the straight line
// has got to. An event that starts while another still holds the finger takes it over: the
// earlier one is released where it was, and its own later moves and release are dropped.
// finished() turns true after the last release. Main thread.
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
    // Events whose press has run.
    size_t started() const { return started_; }

protected:
    void Update() override;

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    struct Action {
        double time;
        bool press;  // else the release
        size_t event;
    };

    Vector2 ScreenPoint(const InputEvent& event, double now) const;

    InputScript script_;
    std::vector<Action> actions_;
    size_t next_ = 0;
    size_t active_ = kNone;
    size_t started_ = 0;
    double start_ = -1;
};

}  // namespace engine
