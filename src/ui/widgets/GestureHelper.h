#pragma once
// GestureHelper: two-finger pans and pinches relayed to callbacks. It lives on the gesture
// system's object (a GestureSystem beside it), made from the template "Prefabs/GestureHelper.prefab"
// on first registration, or in code when the content has no such template.
//
// When it starts it adds a pan recognizer that needs two fingers and a scale recognizer to the
// system, and sets the capture test: a finger that comes down on an object named
// "SceneInputHandler" (or on nothing) may gesture, a finger on any other object is the UI's. While
// a pan executes onPanGesture gets its movement (DeltaX, DeltaY); its begin and end call
// onPanGestureBegin and onPanGestureEnd; the scale likewise with its multiplier. A finger lifting
// half-way ends both. Callbacks that are empty are skipped. Main thread.
#include <functional>
#include <memory>
#include <string_view>

#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {
class PanGestureRecognizer;
class ScaleGestureRecognizer;
class SceneObject;
}  // namespace engine

namespace ui {

class GestureHelper : public engine::Behaviour {
public:
    static constexpr std::string_view kTemplate = "Prefabs/GestureHelper";
    static constexpr std::string_view kPassingObject = "SceneInputHandler";

    using Action = std::function<void()>;
    std::function<void(engine::Vector2)> onPanGesture;
    Action onPanGestureBegin;
    Action onPanGestureEnd;
    std::function<void(float)> onScaleGesture;
    Action onScaleGestureBegin;
    Action onScaleGestureEnd;
    std::shared_ptr<engine::PanGestureRecognizer> panGesture;
    std::shared_ptr<engine::ScaleGestureRecognizer> scaleGesture;

    // Makes sure the gesture system exists and gives its helper the six callbacks.
    static std::shared_ptr<GestureHelper> RegistGestureCallback(std::function<void(engine::Vector2)> pan,
                                                                std::function<void(float)> scale, Action scaleBegin,
                                                                Action scaleEnd, Action panBegin, Action panEnd);
    // Destroys the gesture system's object at once, when there is one.
    static void UnregistGestureCallback();

protected:
    void Start() override;
    void OnDestroy() override;

private:
    static std::shared_ptr<engine::SceneObject> GestureObject();
    int panListener_ = 0;
    int scaleListener_ = 0;
};

}  // namespace ui
