#pragma once
// Clipping for a UI subtree.
//
// RectMask2D clips every graphic below its object (not the object's own graphic) to its UI
// rectangle. Mask clips them to the shape of the graphic on its own object: where that graphic's
// picture has any opacity, as a stencil would; showMaskGraphic false keeps the mask's own graphic
// from being drawn while it still clips. Pointer hits are clipped by both to the rectangle.
// Either clips only while it is enabled on an active object. Main thread.
#include "platform/engine/scene/Behaviour.h"

namespace engine {

class RectMask2D : public Behaviour {
public:
    RectMask2D();
    ~RectMask2D() override;
};

class Mask : public Behaviour {
public:
    Mask();
    ~Mask() override;

    bool showMaskGraphic = true;
};

}  // namespace engine
