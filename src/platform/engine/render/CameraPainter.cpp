#include "platform/engine/render/CameraPainter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/camera/Camera.h"
#include "platform/engine/render/UiPainter.h"
#include "platform/engine/renderers/SpriteRenderer.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {
namespace {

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
        cairo_identity_matrix(cr_);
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
        std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
            if (a.renderer->sortingOrder != b.renderer->sortingOrder)
                return a.renderer->sortingOrder < b.renderer->sortingOrder;
            return a.distance > b.distance;
        });
        for (const Placed& p : placed) Paint(p);
        cairo_restore(cr_);
    }

private:
    static std::optional<Placed> Place(const Camera& camera, const std::shared_ptr<SpriteRenderer>& sprite) {
        const auto corners = sprite->WorldCorners();
        Placed p;
        p.renderer = sprite;
        Vector3 screen[4];
        for (int i = 0; i < 4; ++i) {
            screen[i] = camera.WorldToScreenPoint(corners[static_cast<size_t>(i)]);
            if (!(screen[i].z > camera.nearClipPlane) || screen[i].z > camera.farClipPlane) return std::nullopt;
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
        cairo_matrix_init(&m, (p.topRight.x - p.topLeft.x) / s.width, (-(p.topRight.y - p.topLeft.y)) / s.width,
                          (p.bottomLeft.x - p.topLeft.x) / s.height, (-(p.bottomLeft.y - p.topLeft.y)) / s.height, tlx,
                          tly);
        if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
        cairo_matrix_invert(&m);
        cairo_save(cr_);
        cairo_transform(cr_, &m);
        const double top = static_cast<double>(texture.height()) - s.y - s.height;
        cairo_rectangle(cr_, 0, 0, s.width, s.height);
        cairo_clip(cr_);
        cairo_set_source_surface(cr_, surface, -s.x, -top);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(cr_, std::clamp(renderer.color.a, 0.0f, 1.0f));
        cairo_restore(cr_);
    }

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
    if (cameras.empty()) return;
    const auto sprites = VisibleSprites();
    CameraPass pass(cr, height);
    for (const auto& camera : cameras) pass.Draw(*camera, sprites);
}

}  // namespace engine
