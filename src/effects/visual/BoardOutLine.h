#pragma once
// BoardOutLine: a frame around a UI element. ResetOutLine (also run at Start) copies mBody's
// local position and rotation, scales this object by (width + 2 value) / width and
// (height + 2 value) / height of mBody's rectangle over mBody's own scale, copies mBody's
// rectangle (anchors, pivot, size, position) when this object has one, and gives this object an
// image without its centre (mBody's sprite and image type when it had to add one), so that only
// the border shows. Main thread.
#include <memory>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/ui/RectTransform.h"

namespace effects {

class BoardOutLine : public engine::Behaviour {
public:
    int value = 2;  // outline width in units on each side
    std::weak_ptr<engine::RectTransform> mBody;

    void ResetOutLine();

protected:
    void Start() override { ResetOutLine(); }
};

}  // namespace effects
