/*
 * Projects sprites through each camera onto one shared cairo surface, then lets the camera's image
 * effects rework the pixels. PaintCameras gathers the visible sprites once and gives the same list
 * to each camera; CameraPass places them, sorts them and paints them inside the camera's
 * rectangle. Tinted copies of the textures are cached in the pass, so cameras share them within
 * one call and they are freed at its end. Effects run before the next camera draws, so a later
 * camera paints over their result.
 */
#include "platform/engine/render/CameraPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/camera/Camera.h"
#include "platform/engine/render/CameraImageEffect.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/render/UiPainter.h"
#include "platform/engine/renderers/SpriteRenderer.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {
namespace {

// Sprites without a texture are dropped here, which is why Paint can dereference sprite and
// texture unchecked. The kept scene comes after the others, and this order decides between sprites
// that sort equal.
std::vector<std::shared_ptr<SpriteRenderer>> VisibleSprites() {
    std::vector<std::shared_ptr<SpriteRenderer>> all;
    auto collect = [&all](const std::shared_ptr<Scene>& scene) {
        if (!scene) return;
        for (const auto& root : scene->GetRootGameObjects())
            for (auto& sprite : root->GetComponentsInChildren<SpriteRenderer>(false))
                if (sprite->isVisible() && sprite->sprite && sprite->sprite->texture()) all.push_back(std::move(sprite));
    };
    for (int i = 0; i < SceneManager::sceneCount(); ++i) collect(SceneManager::GetSceneAt(i));
    collect(SceneManager::keptScene());
    return all;
}

// One sprite as one camera sees it. Three corners are enough, since they fix the parallelogram it
// is painted on.
struct Placed {
    std::shared_ptr<SpriteRenderer> renderer;
    Vector3 bottomLeft, topLeft, topRight;  // screen pixels, z the distance
    float distance = 0;
};

class CameraPass {
public:
    CameraPass(cairo_t* cr, int height) : cr_(cr), height_(height) {}

    void Draw(const Camera& camera, const std::vector<std::shared_ptr<SpriteRenderer>>& sprites) {
        const Rect area = camera.pixelRect();
        if (area.width <= 0 || area.height <= 0) return;
        cairo_save(cr_);
        // The rectangle below is in device pixels, so any transform left on the context has to go
        // first.
        cairo_identity_matrix(cr_);
        // Camera rectangles count y from the bottom, cairo from the top: on a 600 pixel high
        // screen, a rectangle with y 100 and height 200 starts at row 300.
        cairo_rectangle(cr_, area.x, height_ - area.yMax(), area.width, area.height);
        cairo_clip(cr_);
        if (camera.clearFlags == Camera::ClearFlags::Skybox || camera.clearFlags == Camera::ClearFlags::SolidColor) {
            const Color& c = camera.backgroundColor;
            cairo_set_source_rgb(cr_, c.r, c.g, c.b);
            cairo_paint(cr_);
        }
        std::vector<Placed> placed;
        for (const auto& sprite : sprites) {
            const auto object = sprite->gameObject();
            if (!object || !camera.Shows(object->layer())) continue;
            if (auto p = Place(camera, sprite)) placed.push_back(std::move(*p));
        }
        // The stable sort keeps sprites of equal order and distance as they were collected.
        std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
            if (a.renderer->sortingOrder != b.renderer->sortingOrder)
                return a.renderer->sortingOrder < b.renderer->sortingOrder;
            return a.distance > b.distance;
        });
        for (const Placed& p : placed) Paint(p);
        cairo_restore(cr_);
        ApplyImageEffects(camera, area);
    }

private:
    // The camera's rectangle through each enabled image effect on its object, and back.
    void ApplyImageEffects(const Camera& camera, const Rect& area) {
        const auto object = camera.gameObject();
        if (!object) return;
        std::vector<CameraImageEffect*> effects;
        for (const auto& behaviour : object->GetComponents<Behaviour>())
            if (auto* effect = dynamic_cast<CameraImageEffect*>(behaviour.get()); effect && behaviour->isActiveAndEnabled())
                effects.push_back(effect);
        if (effects.empty()) return;
        cairo_surface_t* target = cairo_get_target(cr_);
        // Pending drawing has to reach the pixel memory before it is read directly.
        cairo_surface_flush(target);
        const int surfaceWidth = cairo_image_surface_get_width(target);
        // Edges are rounded rather than sizes, so two rectangles that share an edge get the same
        // pixel column and neither overlap nor leave a gap. Clamping the far edge to at least the
        // near one keeps the size from going negative off screen.
        const int x0 = std::clamp(static_cast<int>(std::lround(area.x)), 0, surfaceWidth);
        const int y0 = std::clamp(static_cast<int>(std::lround(height_ - area.yMax())), 0, height_);
        const int x1 = std::clamp(static_cast<int>(std::lround(area.x + area.width)), x0, surfaceWidth);
        const int y1 = std::clamp(static_cast<int>(std::lround(height_ - area.y)), y0, height_);
        Frame image = Frame::Blank(x1 - x0, y1 - y0);
        if (image.empty()) return;
        unsigned char* data = cairo_image_surface_get_data(target);
        const int stride = cairo_image_surface_get_stride(target);
        for (int y = 0; y < image.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y0 + y) * stride) + x0;
            for (int x = 0; x < image.width; ++x) {
                const uint32_t p = row[x];
                const uint32_t a = p >> 24;
                // Cairo stores colours multiplied by alpha, while effects expect them straight.
                // Adding a / 2 rounds to nearest: a stored 64 at alpha 128 becomes (16320 + 64) /
                // 128 = 128.
                const auto unmultiply = [a](uint32_t c) { return static_cast<uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a); };
                image.Set(x, y, Color32(unmultiply((p >> 16) & 0xFF), unmultiply((p >> 8) & 0xFF), unmultiply(p & 0xFF),
                                        static_cast<uint8_t>(a)));
            }
        }
        for (CameraImageEffect* effect : effects) {
            // Each effect gets a copy, so when one changes the size its work is discarded and the
            // next still starts from the last good image.
            Frame worked = image;
            effect->OnRenderImage(worked);
            if (worked.width == image.width && worked.height == image.height &&
                worked.rgba.size() == image.rgba.size())
                image = std::move(worked);
        }
        for (int y = 0; y < image.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y0 + y) * stride) + x0;
            for (int x = 0; x < image.width; ++x) {
                const Color32 c = image.At(x, y);
                // The way back to premultiplied: 128 at alpha 128 gives (16384 + 127) / 255 = 64.
                const auto multiply = [&c](uint8_t v) { return static_cast<uint32_t>((v * c.a + 127) / 255); };
                row[x] = (static_cast<uint32_t>(c.a) << 24) | (multiply(c.r) << 16) | (multiply(c.g) << 8) | multiply(c.b);
            }
        }
        // Cairo must be told that its memory was changed directly, or later drawing could use
        // stale contents.
        cairo_surface_mark_dirty(target);
    }

    // Projects the corners and gives nothing if even one lies outside the clip planes: a sprite is
    // shown whole or not at all, never cut at a plane.
    static std::optional<Placed> Place(const Camera& camera, const std::shared_ptr<SpriteRenderer>& sprite) {
        const auto corners = sprite->WorldCorners();
        Placed p;
        p.renderer = sprite;
        Vector3 screen[4];
        for (int i = 0; i < 4; ++i) {
            screen[i] = camera.WorldToScreenPoint(corners[static_cast<size_t>(i)]);
            // Written as a negation so that a NaN depth is rejected too.
            if (!(screen[i].z > camera.nearClipPlane) || screen[i].z > camera.farClipPlane) return std::nullopt;
            // Adds up to the mean depth of the four corners, which the sort in Draw uses.
            p.distance += screen[i].z / 4;
        }
        // The corners are where the texture's corners land: a mirrored sprite's come mirrored.
        p.bottomLeft = screen[0];
        p.topLeft = screen[1];
        p.topRight = screen[2];
        return p;
    }

    void Paint(const Placed& p) {
        const SpriteRenderer& renderer = *p.renderer;
        const Sprite& sprite = *renderer.sprite;
        const Texture2D& texture = *sprite.texture();
        const auto& material = renderer.sharedMaterial;
        const bool grey = material && material->GetFloat("_IsGray") == 1.0f;
        cairo_surface_t* surface = Surface(texture, renderer.color, grey);
        if (!surface) return;
        const SpriteRect& s = sprite.rect();
        // User space: the sprite's pixels, top row first; device: the projected corners.
        const double tlx = p.topLeft.x, tly = height_ - p.topLeft.y;
        cairo_matrix_t m;
        // The columns are the steps on screen for one sprite pixel to the right and one down, with
        // y negated because device rows go down. A 50 pixel wide sprite whose top edge spans 100
        // screen pixels steps by 2.
        cairo_matrix_init(&m, (p.topRight.x - p.topLeft.x) / s.width, (-(p.topRight.y - p.topLeft.y)) / s.width,
                          (p.bottomLeft.x - p.topLeft.x) / s.height, (-(p.bottomLeft.y - p.topLeft.y)) / s.height, tlx,
                          tly);
        // The first inversion only tests for a sprite seen edge on or scaled to nothing, since a
        // singular matrix would put the cairo context into an error state. The second brings the
        // original matrix back.
        if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
        cairo_matrix_invert(&m);
        cairo_save(cr_);
        cairo_transform(cr_, &m);
        // Sprite rectangles count from the texture's bottom row: in a 256 high texture, a 64 high
        // sprite at y 0 starts at surface row 192.
        const double top = static_cast<double>(texture.height()) - s.y - s.height;
        cairo_rectangle(cr_, 0, 0, s.width, s.height);
        cairo_clip(cr_);
        cairo_set_source_surface(cr_, surface, -s.x, -top);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BILINEAR);
        // Without padding, filtering at the texture's border would blend with transparent pixels
        // and fade the edge.
        cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(cr_, std::clamp(renderer.color.a, 0.0f, 1.0f));
        cairo_restore(cr_);
    }

    // The key leaves out alpha because Paint applies it while drawing, so sprites that differ only
    // in opacity share a surface. A failed conversion is cached as null and not tried again. The
    // cache owns what is returned.
    cairo_surface_t* Surface(const Texture2D& texture, const Color& tint, bool grey) {
        const auto key = std::make_tuple(&texture, tint.r, tint.g, tint.b, grey);
        auto found = surfaces_.find(key);
        if (found == surfaces_.end()) found = surfaces_.emplace(key, SurfaceFromTexture(texture, tint, grey)).first;
        return found->second.get();
    }

    cairo_t* cr_;
    int height_;
    std::map<std::tuple<const Texture2D*, float, float, float, bool>, SurfacePtr> surfaces_;
};

}  // namespace

void PaintCameras(cairo_t* cr, int /*width*/, int height) {
    const auto cameras = Camera::allCameras();
    // Without cameras the scenes need not be searched at all.
    if (cameras.empty()) return;
    const auto sprites = VisibleSprites();
    CameraPass pass(cr, height);
    for (const auto& camera : cameras) pass.Draw(*camera, sprites);
}

}  // namespace engine
