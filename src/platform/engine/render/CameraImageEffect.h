#pragma once
// A camera's image effect: a component on a camera's object that also derives from this works on
// the picture that camera drew. Once the camera has painted its pixel rectangle, the screen
// renderer hands that rectangle to each enabled image effect of the camera's object, in
// component order, as a frame (straight RGBA, top row first, the rectangle's size), and paints
// back what the effect leaves in it. Main thread, inside ScreenRenderer::Render.
#include "platform/engine/render/Frame.h"

namespace engine {

class CameraImageEffect {
public:
    virtual ~CameraImageEffect() = default;
    // `image` may be changed in place; its size must stay as it is (a resized frame is dropped).
    virtual void OnRenderImage(Frame& image) = 0;
};

}  // namespace engine
