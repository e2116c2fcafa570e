#pragma once
// Gesture recognizers over the fingers on the screen (TouchInput.h), run by a GestureSystem
// component once a frame.
//
// Each frame the system takes the fingers that are down. A finger that came down since the last
// frame is offered to the capture test with the object under it (PointerRaycast.h): a finger the
// test captures stays out of every gesture until it lifts. The recognizers then see the others:
//
//   Pan     needs minimumNumberOfTouches fingers (default 1). The first frame they move, it
//           begins; each later frame they move, it executes with DeltaX, DeltaY: how far the
//           centre of those fingers moved since the frame before.
//   Scale   needs two fingers. Likewise, with ScaleMultiplier: their distance now over their
//           distance the frame before.
//
// Movement under a hundredth of a pixel in a frame counts as none. When fewer fingers than needed are left (one lifting half-way), a gesture that had begun ends.
// Every change of state (began, executing, ended) calls the recognizer's StateUpdated listeners.
// Main thread.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {

class SceneObject;
struct Touch;

enum class GestureState { Possible, Began, Executing, Ended };

class GestureRecognizer {
public:
    using StateListener = std::function<void(GestureRecognizer&)>;
    virtual ~GestureRecognizer() = default;

    GestureState State() const { return state_; }
    int minimumNumberOfTouches = 1;
    // A number to remove the listener with.
    int AddStateUpdated(StateListener listener);
    void RemoveStateUpdated(int id);

    // One frame: the fingers the recognizer may use and where each was the frame before (fingers
    // that were not down then are absent).
    void Process(const std::vector<Touch>& touches, const std::map<int, Vector2>& before);

protected:
    virtual int TouchesNeeded() const { return minimumNumberOfTouches; }
    // Takes this frame's movement; false when nothing moved.
    virtual bool Measure(const std::vector<Touch>& touches, const std::map<int, Vector2>& before) = 0;

private:
    void SetState(GestureState state);

    GestureState state_ = GestureState::Possible;
    int nextId_ = 1;
    std::vector<std::pair<int, StateListener>> listeners_;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    float DeltaX = 0;
    float DeltaY = 0;

protected:
    bool Measure(const std::vector<Touch>& touches, const std::map<int, Vector2>& before) override;
};

class ScaleGestureRecognizer : public GestureRecognizer {
public:
    ScaleGestureRecognizer() { minimumNumberOfTouches = 2; }
    float ScaleMultiplier = 1;

protected:
    int TouchesNeeded() const override { return 2; }
    bool Measure(const std::vector<Touch>& touches, const std::map<int, Vector2>& before) override;
};

class GestureSystem : public Behaviour {
public:
    // True: the finger that came down on `hit` (null: nothing there) is captured.
    using CaptureTest = std::function<bool(const std::shared_ptr<SceneObject>& hit)>;
    CaptureTest captureTest;

    void AddGesture(const std::shared_ptr<GestureRecognizer>& gesture);
    void RemoveGesture(const std::shared_ptr<GestureRecognizer>& gesture);
    // One frame of recognition; Update runs it.
    void Step();

protected:
    void Update() override { Step(); }

private:
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    std::map<int, Vector2> before_;
    std::set<int> captured_;
};

}  // namespace engine
