/*
 * Paints a list of UI items with cairo, in list order, so later items cover earlier ones. For each
 * item PaintItem applies the rectangle clips, draws the graphic in its own local space with y up,
 * and passes it through a stencil when masks apply; PaintGraphic chooses between mesh, raw image
 * and sprite. Tinted surfaces and stencils are cached by the addresses of textures and masks, so a
 * painter fits a single frame: a texture changed or a mask moved later would still be drawn from
 * the cache.
 */
#include "platform/engine/render/UiPainter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Color.h"
#include "platform/engine/core/Matrix4x4.h"
#include "platform/engine/core/Rect.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/Mask.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/text/FontFace.h"
#include "platform/engine/text/GlyphAtlas.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/VertexHelper.h"

namespace engine {
namespace {

// Canvas units per sprite unit: a sprite of 100 pixels a unit shows at its pixel size.
constexpr float kReferencePixelsPerUnit = 100.0f;

// Multiplies two values of 0 to 255 as fractions, rounded to nearest: 200 by 128 gives 25727 / 255
// = 100. A factor of 255 changes nothing.
uint8_t Scale(uint8_t value, int factor) { return static_cast<uint8_t>((value * factor + 127) / 255); }

// Out of range colours are clamped first, so the result always fits a byte; 0.5 becomes 128.
int Channel(float value) { return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// Alpha is left out because it is applied while painting. Tints that round to the same bytes share
// a cached surface.
uint32_t PackTint(const Color& c) {
    return static_cast<uint32_t>(Channel(c.r)) << 16 | static_cast<uint32_t>(Channel(c.g)) << 8 |
           static_cast<uint32_t>(Channel(c.b));
}

bool IsGrey(const Graphic& graphic) { return graphic.material && graphic.material->GetFloat("_IsGray") == 1.0f; }

// The picture part of a sprite or texture: its surface and the source rectangle in surface pixels
// (top row first).
struct Source {
    // Borrowed: the painter's cache or the caller keeps it alive during the painting.
    cairo_surface_t* surface = nullptr;
    double x = 0, y = 0, width = 0, height = 0;
};

// Maps the rectangle `dest` (local, y up) onto `source`, so that the source's top row lands on
// the rectangle's top edge.
void SetSourceOver(cairo_t* cr, const Source& source, const Rect& dest, cairo_extend_t extend) {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source.surface);
    cairo_matrix_t m;
    const double sx = source.width / dest.width;
    const double sy = source.height / dest.height;
    // A pattern's matrix leads from local space to surface pixels, the reverse of a drawing
    // transform. With a source 50 high starting at row 10 and a rectangle from y 0 to 100, sy is
    // 0.5 and the offset 60, so y 100 lands on row 10 and y 0 on row 60.
    cairo_matrix_init(&m, sx, 0, 0, -sy, source.x - dest.x * sx, source.y + dest.yMax() * sy);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(pattern, extend);
    cairo_set_source(cr, pattern);
    // The context holds its own reference to the pattern, so this gives up only the local one.
    cairo_pattern_destroy(pattern);
}

// The rectangle narrowed to the source's aspect, keeping the pivot's place.
Rect FitAspect(const Rect& r, const Vector2& pivot, double sourceWidth, double sourceHeight) {
    if (sourceWidth <= 0 || sourceHeight <= 0) return r;
    const float aspect = static_cast<float>(sourceWidth / sourceHeight);
    Rect fitted = r;
    // A square source in a 200 by 100 rectangle has aspect 1 against 2, so the width shrinks to
    // 100; a pivot in the middle moves x by 50 and keeps the picture centred.
    if (r.width / r.height > aspect) {
        fitted.width = r.height * aspect;
        fitted.x = r.x + (r.width - fitted.width) * pivot.x;
    } else {
        fitted.height = r.width / aspect;
        fitted.y = r.y + (r.height - fitted.height) * pivot.y;
    }
    return fitted;
}

// A pie of the rectangle, from its bottom and clockwise, for a radially filled image.
void ClipRadial(cairo_t* cr, const Rect& r, float amount) {
    const double cx = r.x + r.width / 2.0;
    const double cy = r.y + r.height / 2.0;
    // The full diagonal is twice the distance from centre to corner, so the arc itself never cuts
    // into the rectangle.
    const double radius = std::hypot(r.width, r.height);
    // An amount of 0.25 sweeps from here to -pi, straight left, and shows the lower left quarter.
    const double start = -std::numbers::pi / 2;  // straight down (local y is up)
    cairo_move_to(cr, cx, cy);
    // Clockwise on screen is towards smaller angles while y points up.
    cairo_arc_negative(cr, cx, cy, radius, start, start - 2 * std::numbers::pi * amount);
    cairo_close_path(cr);
    // The clip is left in place for the drawing that follows; it goes when the caller restores or
    // destroys the context.
    cairo_clip(cr);
}

void FillRect(cairo_t* cr, const Rect& r, const Color& color, float opacity) {
    // The colour's own alpha is multiplied in here, so callers pass only the opacity from outside.
    cairo_set_source_rgba(cr, color.r, color.g, color.b, std::clamp(color.a, 0.0f, 1.0f) * opacity);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
}

// The source mapped over `mapped`, shown inside `clip` (both local).
void PaintClipped(cairo_t* cr, const Source& source, const Rect& clip, const Rect& mapped, cairo_extend_t extend,
                  float opacity) {
    cairo_save(cr);
    cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
    cairo_clip(cr);
    SetSourceOver(cr, source, mapped, extend);
    cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
}

void PaintSource(cairo_t* cr, const Source& source, const Rect& dest, float opacity) {
    PaintClipped(cr, source, dest, dest, CAIRO_EXTEND_PAD, opacity);
}

// Tiles of the sprite's size from the rectangle's upper left corner, clipped to the rectangle.
void PaintTiled(cairo_t* cr, const Source& source, const Rect& dest, const Vector2& tile, float opacity) {
    // Repeating works on a whole surface. Without a surface of its own for the sprite's part, the
    // neighbouring pictures in the texture would be repeated along with it.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(source.surface, source.x, source.y, source.width,
                                                               source.height);
    PaintClipped(cr, {part, 0, 0, source.width, source.height}, dest,
                 Rect(dest.x, dest.yMax() - tile.y, tile.x, tile.y), CAIRO_EXTEND_REPEAT, opacity);
    cairo_surface_destroy(part);
}

// The affine map from local space onto texels that takes the triangle (p0, p1, p2) onto the texel
// points (t0, t1, t2); false when either triangle has no area.
bool MapTriangle(const UIVertex* v, double scale, cairo_matrix_t& m) {
    // Texture coordinates have v up; texel rows count from the top.
    const double u0 = v[0].uv0.x * scale, w0 = (1 - v[0].uv0.y) * scale;
    const double u1 = v[1].uv0.x * scale, w1 = (1 - v[1].uv0.y) * scale;
    const double u2 = v[2].uv0.x * scale, w2 = (1 - v[2].uv0.y) * scale;
    const double x0 = v[0].position.x, y0 = v[0].position.y;
    const double ax = v[1].position.x - x0, ay = v[1].position.y - y0;
    const double bx = v[2].position.x - x0, by = v[2].position.y - y0;
    // Twice the signed area of the local triangle. It is a divisor below, while a texel triangle
    // without area would give a matrix that cannot be inverted, so both are tested.
    const double det = ax * by - ay * bx;
    const double texelArea = (u1 - u0) * (w2 - w0) - (w1 - w0) * (u2 - u0);
    if (std::fabs(det) < 1e-9 || std::fabs(texelArea) < 1e-9) return false;
    // texel = T * inverse(P) * (local - p0) + t0, where P and T hold the triangles' edges.
    const double ix = by / det, iy = -bx / det, jx = -ay / det, jy = ax / det;
    const double xx = (u1 - u0) * ix + (u2 - u0) * jx, xy = (u1 - u0) * iy + (u2 - u0) * jy;
    const double yx = (w1 - w0) * ix + (w2 - w0) * jx, yy = (w1 - w0) * iy + (w2 - w0) * jy;
    // The last two values make p0 land exactly on t0: with x0 = 10, xx = 2, xy = 0 and u0 = 5 the
    // offset is -15, and 2 * 10 - 15 = 5.
    cairo_matrix_init(&m, xx, yx, xy, yy, u0 - xx * x0 - xy * y0, w0 - yx * x0 - yy * y0);
    return true;
}

void SetVertexColours(cairo_t* cr, const UIVertex* v, float opacity) {
    auto channel = [](uint8_t c) { return c / 255.0; };
    // A single colour needs no gradient, so a plain source is enough.
    if (v[0].color == v[1].color && v[1].color == v[2].color) {
        cairo_set_source_rgba(cr, channel(v[0].color.r), channel(v[0].color.g), channel(v[0].color.b),
                              channel(v[0].color.a) * opacity);
        return;
    }
    // The patch gets three sides and closes on its first corner, which blends the corner colours
    // across the triangle. Its points are in the same local space as the path drawn by PaintMesh.
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    cairo_mesh_pattern_begin_patch(mesh);
    cairo_mesh_pattern_move_to(mesh, v[0].position.x, v[0].position.y);
    cairo_mesh_pattern_line_to(mesh, v[1].position.x, v[1].position.y);
    cairo_mesh_pattern_line_to(mesh, v[2].position.x, v[2].position.y);
    for (unsigned k = 0; k < 3; ++k)
        cairo_mesh_pattern_set_corner_color_rgba(mesh, k, channel(v[k].color.r), channel(v[k].color.g),
                                                 channel(v[k].color.b), channel(v[k].color.a) * opacity);
    cairo_mesh_pattern_end_patch(mesh);
    cairo_set_source(cr, mesh);
    cairo_pattern_destroy(mesh);
}

// A graphic's mesh, triangle by triangle in its vertices' colours: a text's through the coverage
// of its font's glyph atlas (a triangle whose texture coordinates have no area shows nothing),
// any other's filled. Triangles are cut without antialiasing, so the two halves of a quad meet
// without a seam; the glyphs' own edges are smooth in the atlas.
void PaintMesh(cairo_t* cr, Graphic& graphic, float opacity) {
    VertexHelper vh;
    graphic.BuildMesh(vh);
    std::vector<UIVertex> stream;
    vh.GetUIVertexStream(stream);
    if (stream.size() < 3) return;
    auto* text = dynamic_cast<Text*>(&graphic);
    const std::shared_ptr<text::FontFace> face = text ? text->fontFace() : nullptr;
    SurfacePtr atlas;
    if (text) {
        // Text without a face or with an empty atlas must stop here: with no atlas surface the
        // loop below would fill its triangles as solid blocks.
        if (!face || face->atlas().rowsInUse() == 0) return;
        const text::GlyphAtlas& glyphs = face->atlas();
        // The surface wraps the atlas memory without copying it, one byte to a pixel, so the atlas
        // must stay unchanged until painting ends. The cast is needed because cairo takes a
        // writable pointer, though the surface serves only as a mask here.
        atlas.reset(cairo_image_surface_create_for_data(const_cast<uint8_t*>(glyphs.pixels()), CAIRO_FORMAT_A8,
                                                        text::GlyphAtlas::kSize, glyphs.rowsInUse(),
                                                        text::GlyphAtlas::kSize));
        if (cairo_surface_status(atlas.get()) != CAIRO_STATUS_SUCCESS) return;
    }
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // One or two vertices left over at the end are ignored.
    for (size_t i = 0; i + 3 <= stream.size(); i += 3) {
        const UIVertex* v = &stream[i];
        cairo_matrix_t toTexels;
        // Texture coordinates span the full square atlas, so the scale is its whole size even
        // though the surface holds only the rows in use.
        if (atlas && !MapTriangle(v, text::GlyphAtlas::kSize, toTexels)) continue;
        // Clips can only shrink. Without a save for each triangle, the next one would be cut to
        // its overlap with this one.
        cairo_save(cr);
        cairo_move_to(cr, v[0].position.x, v[0].position.y);
        cairo_line_to(cr, v[1].position.x, v[1].position.y);
        cairo_line_to(cr, v[2].position.x, v[2].position.y);
        cairo_close_path(cr);
        if (!atlas) {
            SetVertexColours(cr, v, opacity);
            cairo_fill(cr);
            cairo_restore(cr);
            continue;
        }
        cairo_clip(cr);
        // The vertex colour is the source and the atlas the mask, so glyph coverage multiplies the
        // colour's alpha.
        SetVertexColours(cr, v, opacity);
        cairo_pattern_t* coverage = cairo_pattern_create_for_surface(atlas.get());
        cairo_pattern_set_matrix(coverage, &toTexels);
        cairo_pattern_set_filter(coverage, CAIRO_FILTER_BILINEAR);
        cairo_mask(cr, coverage);
        cairo_pattern_destroy(coverage);
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

}  // namespace

// Builds a premultiplied copy of the texture with the tint's red, green and blue worked in; the
// tint's alpha is ignored and left to the painting. The caller owns the result, which is null for
// an empty texture or when cairo cannot make the surface.
SurfacePtr SurfaceFromTexture(const Texture2D& texture, const Color& tint, bool grey) {
    if (texture.empty()) return nullptr;
    const int w = texture.width();
    const int h = texture.height();
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const std::vector<Color32> pixels = texture.GetPixels32();
    const int tr = Channel(tint.r), tg = Channel(tint.g), tb = Channel(tint.b);
    for (int y = 0; y < h; ++y) {
        // Textures keep the bottom row first; surfaces the top row.
        const Color32* src = pixels.data() + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w);
        auto* dst = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            Color32 p = src[x];
            if (grey) {
                // The weights add up to 256, so the shift divides exactly and white stays 255; the
                // added 128 rounds.
                const auto l = static_cast<uint8_t>((p.r * 77 + p.g * 150 + p.b * 29 + 128) >> 8);
                p.r = p.g = p.b = l;
            }
            // Tint first, then alpha, since the surface format wants colours multiplied by alpha.
            // Red 200 with tint 128 gives 100, and alpha 128 makes that 50.
            const uint8_t r = Scale(Scale(p.r, tr), p.a);
            const uint8_t g = Scale(Scale(p.g, tg), p.a);
            const uint8_t b = Scale(Scale(p.b, tb), p.a);
            dst[x] = static_cast<uint32_t>(p.a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
        }
    }
    // Tells cairo that the pixels were written directly.
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// The height turns world y into device rows, and both sizes set the size of the stencils, so they
// must match the target surface.
UiPainter::UiPainter(cairo_t* cr, int width, int height) : cr_(cr), width_(width), height_(height) {}

void UiPainter::Paint(const std::vector<UiDrawItem>& items) {
    for (const UiDrawItem& item : items)
        if (item.drawn && item.alpha > 0) PaintItem(item);
}

void UiPainter::PaintItem(const UiDrawItem& item) {
    const std::shared_ptr<RectTransform> own = item.graphic->rectTransform();
    if (!own) return;
    cairo_save(cr_);
    for (const std::shared_ptr<RectTransform>& clip : item.rectClips) {
        // A clip rectangle without area leaves nothing to see, so the whole item is dropped.
        if (!UseLocalSpace(cr_, *clip)) {
            cairo_restore(cr_);
            return;
        }
        const Rect r = clip->rect();
        cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
        // Cairo keeps the clip in device space, so it stays put when the next rectangle replaces
        // the matrix, and successive clips intersect.
        cairo_clip(cr_);
    }
    cairo_surface_t* stencil = nullptr;
    if (!item.maskClips.empty()) {
        stencil = Stencil(item.maskClips);
        if (!stencil) {
            cairo_restore(cr_);
            return;
        }
        // The graphic goes to a temporary layer first, so that the stencil is applied once to the
        // finished result.
        cairo_push_group(cr_);
    }
    // When the item has no usable space nothing is drawn, but there is no early return: a pushed
    // group still has to be popped below.
    if (UseLocalSpace(cr_, *own)) PaintGraphic(cr_, *item.graphic, item.alpha);
    if (stencil) {
        cairo_pop_group_to_source(cr_);
        // The stencil is in device pixels and needs the identity matrix. The layer is already
        // fixed as the source and does not move with it.
        cairo_identity_matrix(cr_);
        cairo_mask_surface(cr_, stencil, 0, 0);
    }
    cairo_restore(cr_);
}

// Replaces the context's matrix outright instead of adding to it, so earlier transforms do not
// matter. With a height of 600, world y 100 becomes row 500. False means there is nothing to draw
// in this rectangle.
bool UiPainter::UseLocalSpace(cairo_t* cr, const RectTransform& rect) const {
    const Matrix4x4 w = rect.localToWorldMatrix();
    cairo_matrix_t m;
    // World y points up, device rows go down: device = (wx, height - wy).
    cairo_matrix_init(&m, w.at(0, 0), -w.at(1, 0), w.at(0, 1), -w.at(1, 1), w.at(0, 3),
                      static_cast<double>(height_) - w.at(1, 3));
    const double det = m.xx * m.yy - m.xy * m.yx;
    // A matrix that cannot be inverted would put the context into an error state and stop all
    // drawing after it.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(m.x0) || !std::isfinite(m.y0)) return false;
    cairo_set_matrix(cr, &m);
    const Rect r = rect.rect();
    // The matrix is already set even when this is false, so callers have to restore or discard the
    // context.
    return r.width > 0 && r.height > 0;
}

// Draws in local units, so UseLocalSpace must have succeeded on this context first. Both PaintItem
// and Stencil come through here, which gives a mask the same shape as its visible graphic.
void UiPainter::PaintGraphic(cairo_t* cr, Graphic& graphic, float opacity) {
    const std::shared_ptr<RectTransform> rt = graphic.rectTransform();
    if (!rt) return;
    const Rect r = rt->rect();
    // For textured painting only: the surfaces carry no tint alpha. PaintMesh and FillRect get the
    // bare opacity, as they bring in the colours' alpha themselves.
    const float paint = std::clamp(graphic.color.a, 0.0f, 1.0f) * opacity;
    if (graphic.drawsMesh()) return PaintMesh(cr, graphic, opacity);
    if (const auto* raw = dynamic_cast<const RawImage*>(&graphic)) {
        cairo_surface_t* surface = raw->texture ? Surface(*raw->texture, graphic.color, IsGrey(graphic)) : nullptr;
        // A raw image with no usable texture shows as a plain rectangle of its colour.
        if (!surface) return FillRect(cr, r, graphic.color, opacity);
        PaintSource(cr, {surface, 0, 0, static_cast<double>(raw->texture->width()), static_cast<double>(raw->texture->height())},
                    r, paint);
        return;
    }
    const auto* image = dynamic_cast<const Image*>(&graphic);
    const Sprite* sprite = image && image->sprite ? image->sprite.get() : nullptr;
    const Texture2D* texture = sprite && sprite->texture() ? sprite->texture().get() : nullptr;
    cairo_surface_t* surface = texture ? Surface(*texture, graphic.color, IsGrey(graphic)) : nullptr;
    // This comes before the fallback to a plain rectangle, so a filled image without a sprite is
    // cut to its pie as well.
    if (image && image->type == Image::Type::Filled) {
        if (image->fillAmount() <= 0) return;
        if (image->fillAmount() < 1) ClipRadial(cr, r, image->fillAmount());
    }
    // Past this line the surface exists, and so do the image, sprite and texture it came from; the
    // code below relies on that.
    if (!surface) return FillRect(cr, r, graphic.color, opacity);
    const SpriteRect& s = sprite->rect();
    // The sprite's rectangle counts from the texture's bottom row, the surface from its top.
    const Source source{surface, s.x, static_cast<double>(texture->height()) - s.y - s.height, s.width, s.height};
    if (image->type == Image::Type::Tiled) {
        // At 50 pixels a unit this is 2, so a sprite 32 pixels wide makes tiles 64 units wide.
        const float units = kReferencePixelsPerUnit / sprite->pixelsPerUnit();
        PaintTiled(cr, source, r, {s.width * units, s.height * units}, paint);
        return;
    }
    // A sliced image ignores preserveAspect and covers the whole rectangle.
    const bool fit = image->preserveAspect && image->type != Image::Type::Sliced;
    PaintSource(cr, source, fit ? FitAspect(r, rt->pivot(), s.width, s.height) : r, paint);
}

// Converts a texture once for each tint and grey setting. A failure is cached as null too, so it
// is not tried again for each item.
cairo_surface_t* UiPainter::Surface(const Texture2D& texture, const Color& tint, bool grey) {
    const SurfaceKey key{&texture, PackTint(tint), grey};
    auto found = surfaces_.find(key);
    if (found == surfaces_.end()) found = surfaces_.emplace(key, SurfaceFromTexture(texture, tint, grey)).first;
    return found->second.get();
}

// Combines the masks into one coverage surface of the whole target, 255 where all of them show and
// 0 elsewhere. Null means that nothing may be drawn, and PaintItem then skips the item.
cairo_surface_t* UiPainter::Stencil(const std::vector<std::shared_ptr<Mask>>& masks) {
    std::vector<const Mask*> key;
    // The masks' addresses in order form the key, so items under the same chain of masks share a
    // stencil.
    for (const auto& mask : masks) key.push_back(mask.get());
    if (const auto found = stencils_.find(key); found != stencils_.end()) return found->second.get();

    SurfacePtr stencil(cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_));
    // One scratch surface serves all the masks, so each round has to clear it first; painting over
    // it would leave the previous mask's shape.
    SurfacePtr shape(cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_));
    bool first = true;
    bool visible = true;
    for (const auto& mask : masks) {
        const auto graphic = mask->GetComponent<Graphic>();
        const auto rect = graphic ? graphic->rectTransform() : nullptr;
        cairo_t* cr = cairo_create(shape.get());
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        if (rect && UseLocalSpace(cr, *rect)) {
            PaintGraphic(cr, *graphic, 1.0f);
        } else {
            visible = false;
        }
        cairo_destroy(cr);
        cairo_surface_flush(shape.get());
        cairo_surface_flush(stencil.get());
        const int stride = cairo_image_surface_get_stride(shape.get());
        unsigned char* in = cairo_image_surface_get_data(shape.get());
        unsigned char* out = cairo_image_surface_get_data(stencil.get());
        // Runs over the padding at the row ends as well, which does no harm: both surfaces have
        // the same format and width, and so the same stride.
        for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(stride) * height_; ++i) {
            // Any coverage at all counts as fully inside, so a value of 1 becomes 255 and the
            // stencil has hard edges.
            const unsigned char bit = in[i] > 0 ? 255 : 0;
            // The first mask is copied and each later one intersected: 255 with 0 leaves 0.
            out[i] = first ? bit : std::min(out[i], bit);
        }
        cairo_surface_mark_dirty(stencil.get());
        first = false;
    }
    // One mask without a graphic or a usable rectangle hides everything under it; the null is
    // cached like any other result.
    if (!visible) stencil.reset();
    return stencils_.emplace(std::move(key), std::move(stencil)).first->second.get();
}

}  // namespace engine
