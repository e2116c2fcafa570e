/*
 * Keeps the fingers in a list searched by id, ordered by when each came down.
 */
#include "platform/engine/input/TouchInput.h"

#include <algorithm>

namespace engine {

TouchInput& TouchInput::Instance() {
    static TouchInput input;
    return input;
}

void TouchInput::Begin(int id, const Vector2& screen) {
    for (Touch& t : touches_)
        if (t.id == id) {
            // Updating in place keeps the id unique and the finger's position in the order.
            t.position = screen;
            return;
        }
    touches_.push_back({id, screen});
}

void TouchInput::Move(int id, const Vector2& screen) {
    for (Touch& t : touches_)
        if (t.id == id) t.position = screen;
}

void TouchInput::End(int id) {
    std::erase_if(touches_, [id](const Touch& t) { return t.id == id; });
}

}  // namespace engine
