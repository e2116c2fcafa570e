#pragma once
// Inside the engine: draws the screen's UI (UiDrawList.h) with cairo onto a frame-sized surface
// whose device space has the top row first, while the UI's world space (screen pixels for
// screen-space canvases) has y up.
//
// Each graphic is drawn in its own rectangle's local space: the cairo matrix is the 2D part of the
// rectangle's local-to-world matrix followed by the flip to device rows. Pictures come from
// textures turned into premultiplied cairo surfaces once per painter (that is, once per frame),
// with the graphic's colour multiplied in; the colour's alpha and the canvas groups' alpha are the
// paint's opacity. A grey material (its "_IsGray" is 1) draws its pictures in grey.
//
//   Image      its sprite's rectangle of the atlas texture, stretched over the rectangle
//              (preserveAspect: fitted at the pivot); Filled shows fillAmount of it, radially
//              from the bottom and clockwise; Tiled repeats the sprite at its size in canvas
//              units (100 pixels a unit); Sliced draws as Simple (sprites carry no borders);
//              without a sprite, the rectangle in its colour
//   RawImage   the whole texture; without one, the rectangle in its colour
//   meshes     texts and mesh graphics (Graphic::drawsMesh) are drawn from their meshes, after
//              the mesh modifiers on their objects: a text's triangles show its font's glyph
//              atlas (GlyphAtlas.h) as coverage in the vertices' colours, interpolated across a
//              triangle whose corners differ (gradients); a mesh graphic's triangles are filled
//   clipping   RectMask2D clips to its rectangle; Mask multiplies by a stencil of its graphic
//              (opaque wherever the graphic has any opacity)
#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/ui/UiDrawList.h"

namespace engine {

class Graphic;
class RectTransform;
class Texture2D;
struct Color;

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

// A texture as a premultiplied cairo surface, top row first, each channel multiplied by the tint
// (r, g, b in [0, 1]); in grey when asked. Null for an empty texture.
SurfacePtr SurfaceFromTexture(const Texture2D& texture, const Color& tint, bool grey);

class UiPainter {
public:
    UiPainter(cairo_t* cr, int width, int height);

    void Paint(const std::vector<UiDrawItem>& items);

private:
    struct SurfaceKey {
        const Texture2D* texture;
        uint32_t tint;
        bool grey;
        auto operator<=>(const SurfaceKey&) const = default;
    };

    void PaintItem(const UiDrawItem& item);
    // Sets cr's matrix to the rectangle's local space; false when it has no area on screen.
    bool UseLocalSpace(cairo_t* cr, const RectTransform& rect) const;
    void PaintGraphic(cairo_t* cr, Graphic& graphic, float opacity);
    cairo_surface_t* Surface(const Texture2D& texture, const Color& tint, bool grey);
    // The stencil of a chain of masks, as an A8 surface of the frame's size; null when a mask's
    // graphic cannot be drawn (nothing shows through it).
    cairo_surface_t* Stencil(const std::vector<std::shared_ptr<Mask>>& masks);

    cairo_t* cr_;
    int width_;
    int height_;
    std::map<SurfaceKey, SurfacePtr> surfaces_;
    std::map<std::vector<const Mask*>, SurfacePtr> stencils_;
};

}  // namespace engine
