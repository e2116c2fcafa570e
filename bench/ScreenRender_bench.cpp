// Pictures of the screen: the demo's main window as its scripts build it (background, header, a
// clipped list of three song rows, each a tinted picture with a cover square and a label, a status
// line) rendered at 1280 x 720 into an RGBA frame,
// against cairo drawing the same pictures at the same places directly: surfaces made once, the
// device rectangles worked out once, then per frame one clipped, filtered paint per picture, a
// fill per text box and the same read-out into RGBA bytes. Ours walks the scene, lays out and
// converts its textures every frame.
#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Bench.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/render/ScreenRenderer.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/Mask.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/Text.h"

namespace {

namespace fs = std::filesystem;
using namespace engine;

// The scene and the paint list below spell out 1280, 720 and the list rectangle as literals, so a
// change of size here has to be carried into both.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
const char* const kSongs[] = {"1. Morning Light - The Demo Band (120 bpm)", "2. City Lines - Grid (96 bpm)",
                              "3. Slow River - Delta (72 bpm)"};

// Reads the file whole and decodes it from memory. A file that cannot be opened just gives an
// empty string, so a failure shows up only through LoadImage's result, and the exception then ends
// the set-up before anything is timed.
std::shared_ptr<Texture2D> Picture(const std::string& relative) {
    const fs::path path = fs::path(ZORV_DEMO_CONTENT_DIR) / "v1/Assets/GameResources" / relative;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto texture = Texture2D::Create();
    if (!texture->LoadImage(bytes)) throw std::runtime_error("cannot read " + path.string());
    return texture;
}

// What the anchor draws: a picture (or a colour) over a device rectangle, maybe clipped.
struct Paint {
    // Borrowed: the surfaces belong to the list that AnchorPaints fills for its caller, and they
    // must outlive the paints.
    cairo_surface_t* surface = nullptr;  // null: a fill of the colour
    double x, y, w, h;                   // device rectangle
    double sx, sy, sw, sh;               // source rectangle in surface pixels
    // The colour is read for fills only. For a picture just the alpha counts, so its tint has to
    // be in the surface's pixels already.
    double r, g, b, a;
    bool clipped = false;
};

// Holds the same window in two forms, the scene built by the constructor and the flat list from
// AnchorPaints. Positions, tints, text lengths and drawing order are written out separately in
// each, so an edit to one must be repeated in the other or the two timings no longer compare like
// with like.
class MainWindow {
public:
    MainWindow() {
        background_ = Picture("UI/Install/Textures/LaunchBG.png");
        buttons_ = Picture("UI/Install/Textures/Buttons.png");
        root_ = SceneObject::Create("UIRoot");
        root_->AddComponent<Canvas>();
        // Rectangles by their lower left corner in screen pixels.
        Raw("Background", root_, {0, 0, 1280, 720}, background_, Color::white());
        Fill("Header", root_, {0, 624, 1280, 96}, Color(0.08f, 0.1f, 0.2f, 0.85f));
        Label("Title", root_, {0, 624, 1280, 96}, "Songs", 40, TextAnchor::MiddleCenter);
        list_ = Fill("SongList", root_, {40, 70, 1200, 540}, Color(0, 0, 0, 0.35f));
        list_->AddComponent<RectMask2D>();
        const Color rows[] = {Color(1, 0.8f, 0.3f, 1), Color(0.8f, 0.85f, 1, 1), Color(1, 1, 1, 1)};
        for (int i = 0; i < 3; ++i) {
            // Rows step down by 110 for a height of 96, which leaves gaps of 14: the lower edges
            // are 494, 384 and 274. All three stay inside the list, which spans 70 to 610.
            const float y = 494 - 110.0f * static_cast<float>(i);
            auto row = Child("Song", list_, {60, y, 1160, 96});
            Raw("Row", row, {60, y, 1160, 96}, buttons_, rows[i]);
            Fill("Cover", row, {68, y + 8, 80, 80}, Color(0.9f, 0.4f, 0.3f, 1));
            Label("Name", row, {168, y, 1032, 96}, kSongs[i], 28, TextAnchor::MiddleLeft);
        }
        Label("Status", root_, {40, 12, 1200, 40}, "chosen: Morning Light", 24, TextAnchor::MiddleCenter);
    }
    ~MainWindow() { Object::DestroyImmediate(root_); }

    // The same drawing as a list for the anchor (computed once).
    std::vector<Paint> AnchorPaints(std::vector<cairo_surface_t*>& owned) const {
        // Tinted as the pictures are drawn, once.
        auto surface = [&owned](const Texture2D& t, double tr = 1, double tg = 1, double tb = 1) {
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, t.width(), t.height());
            unsigned char* data = cairo_image_surface_get_data(s);
            const int stride = cairo_image_surface_get_stride(s);
            for (int y = 0; y < t.height(); ++y)
                for (int x = 0; x < t.width(); ++x) {
                    // Cairo's first row is the top one while the texture is read from its last row
                    // down, so the picture is turned over here.
                    const Color32 p = t.GetPixel32(x, t.height() - 1 - y);
                    // The stride is in bytes and may exceed four times the width, so the row is
                    // found on the byte pointer before the cast to pixels.
                    auto* px = reinterpret_cast<uint32_t*>(data + y * stride) + x;
                    *px = static_cast<uint32_t>(p.a) << 24 | static_cast<uint32_t>(p.r * tr * p.a / 255) << 16 |
                          static_cast<uint32_t>(p.g * tg * p.a / 255) << 8 | static_cast<uint32_t>(p.b * tb * p.a / 255);
                }
            // Cairo has to be told that the pixels were written behind its back, or it may go on
            // using what it held before.
            cairo_surface_mark_dirty(s);
            owned.push_back(s);
            return s;
        };
        cairo_surface_t* back = surface(*background_);
        cairo_surface_t* rowSurfaces[] = {surface(*buttons_, 1, 0.8, 0.3), surface(*buttons_, 0.8, 0.85, 1),
                                          surface(*buttons_)};
        // Turns a rectangle given by its lower left corner, y upwards, into cairo's upper left
        // corner, y downwards. The first row, at y 494 and 96 high, starts at 720 - 494 - 96 =
        // 130.
        auto device = [](double x, double y, double w, double h) { return std::vector<double>{x, kHeight - y - h, w, h}; };
        std::vector<Paint> paints;
        auto picture = [&](cairo_surface_t* s, double sw, double sh, std::vector<double> d, double r, double g,
                           double b, bool clipped) {
            paints.push_back({s, d[0], d[1], d[2], d[3], 0, 0, sw, sh, r, g, b, 1, clipped});
        };
        auto fill = [&](std::vector<double> d, double r, double g, double b, double a, bool clipped) {
            paints.push_back({nullptr, d[0], d[1], d[2], d[3], 0, 0, 0, 0, r, g, b, a, clipped});
        };
        // Text boxes: one line, half an em per character, one em high, as the renderer lays them.
        auto text = [&](double x, double y, double w, double h, int chars, double em, bool centred, bool clipped) {
            const double width = chars * em / 2;
            fill(device(centred ? x + (w - width) / 2 : x, y + (h - em) / 2, width, em), 1, 1, 1, 0.6, clipped);
        };
        picture(back, background_->width(), background_->height(), device(0, 0, 1280, 720), 1, 1, 1, false);
        fill(device(0, 624, 1280, 96), 0.08, 0.1, 0.2, 0.85, false);
        text(0, 624, 1280, 96, 5, 40, true, false);
        fill(device(40, 70, 1200, 540), 0, 0, 0, 0.35, false);
        for (int i = 0; i < 3; ++i) {
            const double y = 494 - 110.0 * i;
            picture(rowSurfaces[i], 8, 8, device(60, y, 1160, 96), 1, 1, 1, true);
            fill(device(68, y + 8, 80, 80), 0.9, 0.4, 0.3, 1, true);
            // The length is in bytes, which equals the characters here because the song names are
            // plain ASCII.
            text(168, y, 1032, 96, static_cast<int>(std::string(kSongs[i]).size()), 28, false, true);
        }
        text(40, 12, 1200, 40, 21, 24, true, false);
        return paints;
    }

private:
    // Places a child by screen position although it is stored relative to its parent. With both
    // anchors and the pivot at the lower left, the anchored position is the child's corner minus
    // the parent's: a cover at (68, 502) in the row at (60, 494) gets (8, 8). The parent's corner
    // is read at this moment, so parents must be placed before their children.
    static std::shared_ptr<SceneObject> Child(const char* name, const std::shared_ptr<SceneObject>& parent,
                                              const Rect& screen) {
        auto go = SceneObject::Create(name);
        auto rect = RectTransform::Of(*go);
        rect->SetParent(parent->transform(), false);
        const auto p = std::dynamic_pointer_cast<RectTransform>(parent->transform());
        const Vector3 corner = p->TransformPoint({p->rect().x, p->rect().y, 0});
        rect->SetAnchorMin({0, 0});
        rect->SetAnchorMax({0, 0});
        rect->SetPivot({0, 0});
        rect->SetSizeDelta(screen.size());
        rect->SetAnchoredPosition(screen.position() - Vector2(corner.x, corner.y));
        return go;
    }
    static std::shared_ptr<SceneObject> Fill(const char* name, const std::shared_ptr<SceneObject>& parent,
                                             const Rect& screen, const Color& color) {
        auto go = Child(name, parent, screen);
        go->AddComponent<Image>()->color = color;
        return go;
    }
    static void Raw(const char* name, const std::shared_ptr<SceneObject>& parent, const Rect& screen,
                    const std::shared_ptr<Texture2D>& texture, const Color& color) {
        auto raw = Child(name, parent, screen)->AddComponent<RawImage>();
        raw->texture = texture;
        raw->color = color;
    }
    static void Label(const char* name, const std::shared_ptr<SceneObject>& parent, const Rect& screen,
                      const char* text, int size, TextAnchor alignment) {
        auto label = Child(name, parent, screen)->AddComponent<Text>();
        label->text = text;
        label->SetFontSize(size);
        label->alignment = alignment;
    }

    std::shared_ptr<Texture2D> background_, buttons_;
    std::shared_ptr<SceneObject> root_, list_;
};

// Draws one frame and copies it out; rgba must already hold kWidth * kHeight * 4 bytes.
void DrawDirectly(cairo_t* cr, cairo_surface_t* target, const std::vector<Paint>& paints, std::vector<uint8_t>& rgba) {
    // The opaque black base also clears the previous frame. It keeps alpha at 255 throughout, so
    // the premultiplied pixels can be copied out below without dividing by alpha.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    for (const Paint& p : paints) {
        // Clips only ever shrink and transforms add up, so each paint works on a saved state that
        // is restored afterwards.
        cairo_save(cr);
        if (p.clipped) {
            // The song list in device pixels, its top at 720 - 70 - 540 = 110. This comes before
            // the paint's own rectangle because cairo_clip uses up the current path.
            cairo_rectangle(cr, 40, kHeight - 70 - 540, 1200, 540);
            cairo_clip(cr);
        }
        cairo_rectangle(cr, p.x, p.y, p.w, p.h);
        if (!p.surface) {
            cairo_set_source_rgba(cr, p.r, p.g, p.b, p.a);
            cairo_fill(cr);
        } else {
            cairo_clip(cr);
            // Moving before scaling keeps the offset in device pixels. A source 8 wide drawn 1160
            // wide is scaled by 145. The source is set after this, since cairo fixes its placement
            // by the transform in force at that time.
            cairo_translate(cr, p.x, p.y);
            cairo_scale(cr, p.w / p.sw, p.h / p.sh);
            cairo_set_source_surface(cr, p.surface, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            // Bilinear filtering near the border reads past the picture; padding repeats the edge
            // pixels there instead of blending in transparency.
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint_with_alpha(cr, p.a);
        }
        cairo_restore(cr);
    }
    // Finishes any pending drawing before the pixels are read directly.
    cairo_surface_flush(target);
    const unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    uint8_t* out = rgba.data();
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < kWidth; ++x, out += 4) {
            // Shifting the whole word picks out the channels whatever the machine's byte order.
            out[0] = static_cast<uint8_t>(row[x] >> 16);
            out[1] = static_cast<uint8_t>(row[x] >> 8);
            out[2] = static_cast<uint8_t>(row[x]);
            out[3] = static_cast<uint8_t>(row[x] >> 24);
        }
    }
}

}  // namespace

ZORV_BENCH(screen_render) {
    // The resolution is set before the window is built and first rendered, so both sides produce
    // frames of the same size.
    Screen::SetResolution(kWidth, kHeight);
    MainWindow window;
    ScreenRenderer::Render();  // the canvas covers the screen from its first frame on
    const double ours = bench::TimePerCall([] { (void)ScreenRenderer::Render(); }, 0.3, 5);

    std::vector<cairo_surface_t*> owned;
    const std::vector<Paint> paints = window.AnchorPaints(owned);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(target);
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    // The surfaces, the paint list and the output buffer are made outside the timed call, so only
    // drawing and read-out count for cairo.
    const double anchor = bench::TimePerCall([&] { DrawDirectly(cr, target, paints, rgba); }, 0.3, 5);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    for (cairo_surface_t* s : owned) cairo_surface_destroy(s);
    bench::Report("Main window 1280x720 frame", ours * 1e3, "cairo drawing the same pictures", anchor * 1e3, "ms",
                  bench::Kind::Cost);
}
