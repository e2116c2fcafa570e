#pragma once
// The fingers on the screen, by id, for what needs more than the one pointer: the gesture
// recognizers (Gestures.h). An input file's two-finger gestures put their fingers here
// (InputReplay.h); scripts and tests may too. A finger that begins again under a taken id moves
// there; moving or ending an id that is not down does nothing. Positions are screen pixels, (0, 0)
// at the bottom left. Main thread.
#include <vector>

#include "platform/engine/core/Vector.h"

namespace engine {

struct Touch {
    int id = 0;
    Vector2 position;
};

class TouchInput {
public:
    static TouchInput& Instance();

    void Begin(int id, const Vector2& screen);
    void Move(int id, const Vector2& screen);
    void End(int id);
    // The fingers down, in the order they came down.
    const std::vector<Touch>& touches() const { return touches_; }
    void Reset() { touches_.clear(); }

private:
    TouchInput() = default;
    std::vector<Touch> touches_;
};

}  // namespace engine
