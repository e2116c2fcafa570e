/*
 * Turns the fingers that are down into pan and scale gestures by comparing each position with the
 * one a frame earlier. GestureSystem::Step filters out captured fingers and hands the rest, with
 * the earlier positions, to each recognizer's Process. Process owns the state changes and asks the
 * subclass's Measure whether anything moved. Results are stored in the recognizer before its
 * listeners are called, so a listener can read them there.
 */
#include "platform/engine/input/Gestures.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/input/PointerRaycast.h"
#include "platform/engine/input/TouchInput.h"

namespace engine {
namespace {

// Movement below this many pixels in a frame counts as none.
constexpr float kStillPixels = 0.01f;

}  // namespace

// ---- GestureRecognizer ----

int GestureRecognizer::AddStateUpdated(StateListener listener) {
    listeners_.emplace_back(nextId_, std::move(listener));
    // Ids count up and are not reused, so a stale id cannot remove a later listener.
    return nextId_++;
}

void GestureRecognizer::RemoveStateUpdated(int id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void GestureRecognizer::SetState(GestureState state) {
    state_ = state;
    // The copy also means that a listener removed during this round is still called in it.
    const auto listeners = listeners_;  // a listener may change the list
    for (const auto& [id, listener] : listeners)
        if (listener) listener(*this);
}

void GestureRecognizer::Process(const std::vector<Touch>& touches, const std::map<int, Vector2>& before) {
    // At least one finger, even if the minimum is set to 0; otherwise Measure could run on an
    // empty list and divide by zero.
    const int needed = std::max(1, TouchesNeeded());
    const bool active = state_ == GestureState::Began || state_ == GestureState::Executing;
    if (static_cast<int>(touches.size()) < needed) {
        if (active) SetState(GestureState::Ended);
        // Set directly, not through SetState: listeners hear Ended but not the return to Possible,
        // so Ended is visible only during those calls.
        state_ = GestureState::Possible;
        return;
    }
    // Extra fingers are ignored; the first ones in the list count.
    const std::vector<Touch> used(touches.begin(), touches.begin() + needed);
    for (const Touch& t : used)
        if (!before.contains(t.id)) return;  // a finger just came down: measure from the next frame
    // A still frame leaves the state alone and calls nobody, so a gesture survives a pause while
    // its fingers stay down.
    if (!Measure(used, before)) return;
    SetState(active ? GestureState::Executing : GestureState::Began);
}

bool PanGestureRecognizer::Measure(const std::vector<Touch>& touches, const std::map<int, Vector2>& before) {
    Vector2 now, then;
    for (const Touch& t : touches) {
        now = now + t.position;
        then = then + before.at(t.id);
    }
    const float n = static_cast<float>(touches.size());
    // The mean movement: if one finger moves by (4, 0) and another by (0, 2), the deltas are 2 and
    // 1.
    DeltaX = (now.x - then.x) / n;
    DeltaY = (now.y - then.y) / n;
    return std::abs(DeltaX) >= kStillPixels || std::abs(DeltaY) >= kStillPixels;
}

bool ScaleGestureRecognizer::Measure(const std::vector<Touch>& touches, const std::map<int, Vector2>& before) {
    const auto distance = [](const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); };
    // Two entries are certain here because TouchesNeeded returns 2 whatever minimumNumberOfTouches
    // says.
    const float now = distance(touches[0].position, touches[1].position);
    const float then = distance(before.at(touches[0].id), before.at(touches[1].id));
    // Rounding moves two fingers that travel together by a hair; that is no pinch.
    if (!(then > 0) || std::abs(now - then) < kStillPixels) return false;
    // The ratio is per frame, so a listener multiplies them up: distances of 100, 150 and 300 give
    // 1.5, then 2, a total of 3.
    ScaleMultiplier = now / then;
    return true;
}

// ---- GestureSystem ----

void GestureSystem::AddGesture(const std::shared_ptr<GestureRecognizer>& gesture) {
    if (gesture && std::find(gestures_.begin(), gestures_.end(), gesture) == gestures_.end()) gestures_.push_back(gesture);
}

void GestureSystem::RemoveGesture(const std::shared_ptr<GestureRecognizer>& gesture) { std::erase(gestures_, gesture); }

void GestureSystem::Step() {
    const std::vector<Touch>& down = TouchInput::Instance().touches();
    // Forget lifted fingers first, so that an id used again later is not still captured.
    std::erase_if(captured_, [&](int id) {
        return std::none_of(down.begin(), down.end(), [id](const Touch& t) { return t.id == id; });
    });
    std::vector<Touch> free;
    for (const Touch& t : down) {
        // Missing from before_ means the finger is new, so each one is tested on its first frame
        // only; sliding onto another object later changes nothing.
        if (!before_.contains(t.id) && captureTest && captureTest(RaycastScreen(t.position).object)) captured_.insert(t.id);
        if (!captured_.contains(t.id)) free.push_back(t);
    }
    const auto gestures = gestures_;  // a listener may add or remove gestures
    for (const auto& gesture : gestures) gesture->Process(free, before_);
    // Rebuilt after the recognizers have used it, and with captured fingers included, or those
    // would look new next frame.
    before_.clear();
    for (const Touch& t : down) before_[t.id] = t.position;
}

}  // namespace engine
