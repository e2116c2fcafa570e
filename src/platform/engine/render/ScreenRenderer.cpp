#include "platform/engine/render/ScreenRenderer.h"

#include <cairo.h>

#include <cstring>

#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/render/CameraPainter.h"
#include "platform/engine/render/UiPainter.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/LogViewer.h"
#include "platform/engine/ui/UiDrawList.h"

namespace engine {
namespace {

// The first log viewer that is enabled on an active object, in any loaded scene.
std::shared_ptr<LogViewer> ShownLogViewer() {
    auto search = [](const std::shared_ptr<Scene>& scene) -> std::shared_ptr<LogViewer> {
        if (!scene) return nullptr;
        for (const auto& root : scene->GetRootGameObjects()) {
            for (const auto& viewer : root->GetComponentsInChildren<LogViewer>(false))
                if (viewer->isActiveAndEnabled()) return viewer;
        }
        return nullptr;
    };
    for (int i = 0; i < SceneManager::sceneCount(); ++i)
        if (auto viewer = search(SceneManager::GetSceneAt(i))) return viewer;
    return search(SceneManager::keptScene());
}

// Premultiplied native-endian ARGB rows into straight RGBA. Most pixels are opaque (the frame
// starts opaque black), and those need no division.
void CopyOut(cairo_surface_t* surface, Frame& frame) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    uint8_t* out = frame.rgba.data();
    for (int y = 0; y < frame.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < frame.width; ++x, out += 4) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (a != 255) {
                r = a == 0 ? 0 : (r * 255 + a / 2) / a;
                g = a == 0 ? 0 : (g * 255 + a / 2) / a;
                b = a == 0 ? 0 : (b * 255 + a / 2) / a;
            }
            out[0] = static_cast<uint8_t>(r);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(b);
            out[3] = static_cast<uint8_t>(a);
        }
    }
}

// The viewer blends its lines over a texture; the frame goes through one and back.
void DrawLogViewer(const LogViewer& viewer, Frame& frame) {
    auto texture = Texture2D::Create(frame.width, frame.height, TextureFormat::RGBA32);
    if (!texture) return;
    const size_t row = static_cast<size_t>(frame.width) * 4;
    std::vector<uint8_t> raw(frame.rgba.size());
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(raw.data() + static_cast<size_t>(frame.height - 1 - y) * row,
                    frame.rgba.data() + static_cast<size_t>(y) * row, row);
    if (!texture->LoadRawTextureData(raw) || !viewer.DrawInto(*texture)) return;
    raw = texture->GetRawTextureData();
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(frame.rgba.data() + static_cast<size_t>(y) * row,
                    raw.data() + static_cast<size_t>(frame.height - 1 - y) * row, row);
}

// The drawing surface, kept from one frame to the next while the screen keeps its size: a new
// frame-sized surface every frame costs more in fresh pages than the drawing itself.
cairo_surface_t* DrawingSurface(int width, int height) {
    static SurfacePtr surface;
    if (!surface || cairo_image_surface_get_width(surface.get()) != width ||
        cairo_image_surface_get_height(surface.get()) != height) {
        surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            surface.reset();
            return nullptr;
        }
    }
    return surface.get();
}

}  // namespace

Frame ScreenRenderer::Render() {
    Frame frame = Frame::Blank(Screen::width(), Screen::height());
    if (frame.empty()) return frame;
    cairo_surface_t* surface = DrawingSurface(frame.width, frame.height);
    if (!surface) return Frame{};
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    PaintCameras(cr, frame.width, frame.height);
    {
        UiPainter painter(cr, frame.width, frame.height);
        painter.Paint(CollectUiDrawList());
    }
    cairo_destroy(cr);
    CopyOut(surface, frame);
    if (const auto viewer = ShownLogViewer()) DrawLogViewer(*viewer, frame);
    return frame;
}

}  // namespace engine
