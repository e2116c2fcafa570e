#pragma once
// Inside the engine: draws what the cameras see onto the frame, lowest depth first, each inside
// its pixel rectangle.
//
// A camera first clears its rectangle as its clear flags say (skybox and solid colour both fill
// it with the background colour, opaque; depth and nothing leave what is there). Then it draws the
// sprite renderers that are visible, on a layer it shows, entirely in front of its near plane and
// not past its far plane: by sorting order, then farthest first. A sprite is drawn over the
// parallelogram through its projected bottom-left, top-left and top-right corners (exact for
// orthographic cameras and for sprites facing a perspective camera), tinted by its colour, in grey
// when its material's "_IsGray" is 1; flipX and flipY mirror the corners themselves.
#include <cairo.h>

namespace engine {

void PaintCameras(cairo_t* cr, int width, int height);

}  // namespace engine
