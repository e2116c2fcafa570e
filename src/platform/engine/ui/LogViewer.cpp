/*
 * Collects log messages as single lines and paints the newest of them over the bottom of a
 * texture. Capture splits and stores under the lock; DrawInto takes a copy through Lines, darkens
 * a band, then renders each line glyph by glyph with FreeType, straight into the texture's pixels.
 * The lock guards the stored lines only and is not held while drawing.
 */
#include "platform/engine/ui/LogViewer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>

#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Color.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/Utf8.h"

namespace engine {
namespace {

// An assert (1) takes the default white, as does any unknown type.
Color LineColor(int type) {
    switch (type) {
        case 0:
        case 4: return Color(1.0f, 0.35f, 0.35f, 1.0f);
        case 2: return Color(1.0f, 0.9f, 0.3f, 1.0f);
        default: return Color(1.0f, 1.0f, 1.0f, 1.0f);
    }
}

// Moves each colour channel towards `over` by alpha: white under black at 0.6 becomes 0.4. The
// result's opacity is the larger of the two, so blending never makes a pixel more transparent.
Color Blend(const Color& under, const Color& over, float alpha) {
    return Color(under.r + (over.r - under.r) * alpha, under.g + (over.g - under.g) * alpha,
                 under.b + (over.b - under.b) * alpha, std::max(under.a, alpha));
}

// One FreeType library and face for the drawing call; released on every path out.
class Face {
public:
    Face(const std::string& path, int pixels) {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        // A width of 0 tells FreeType to use the height for both. If the face opens but refuses
        // the size it is released here and reset to null, so get() reports one kind of failure and
        // the destructor does not free it twice.
        if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0 || FT_Set_Pixel_Sizes(face_, 0, pixels) != 0) {
            if (face_) FT_Done_Face(face_);
            face_ = nullptr;
        }
    }
    ~Face() {
        // The face goes before the library that owns it.
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    FT_Face get() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// Draws one line of text with its baseline at `baseline` (texture rows count up from the bottom,
// glyph rows from the top), clipped to the texture.
void DrawLine(FT_Face face, Texture2D& target, const std::string& text, int baseline, const Color& color) {
    int penX = 4;
    for (size_t i = 0; i < text.size() && penX < target.width();) {
        // NextCodePoint moves i past the character it read; the loop has no other step, so a glyph
        // that fails to load is skipped without stalling.
        const char32_t cp = NextCodePoint(text, i);
        if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            // bitmap_top is the height of the glyph's top row above the baseline, so rows are
            // subtracted: baseline 7 and bitmap_top 9 put row 0 at y = 16 and row 9 at y = 7.
            const int y = baseline + glyph->bitmap_top - static_cast<int>(row);
            if (y < 0 || y >= target.height()) continue;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int x = penX + glyph->bitmap_left + static_cast<int>(column);
                if (x < 0 || x >= target.width()) continue;
                // pitch is the distance in bytes between rows and may be larger than the width.
                const unsigned char coverage = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
                if (coverage == 0) continue;
                target.SetPixel(x, y, Blend(target.GetPixel(x, y), color, coverage / 255.0f));
            }
        }
        // The advance is in 1/64 pixel: 448 moves the pen 7 pixels.
        penX += static_cast<int>(glyph->advance.x >> 6);
    }
}

}  // namespace

void LogViewer::Capture(const std::string& message, const std::string&, int type) {
    std::lock_guard<std::mutex> guard(lock_);
    size_t start = 0;
    // `<=` lets an empty message, or the part after a final newline, still give an empty line:
    // "a\n" stores "a" and "". Without a further newline, end is the message's size, and start
    // then passes it and ends the loop.
    while (start <= message.size()) {
        const size_t end = std::min(message.find('\n', start), message.size());
        lines_.push_back({type, message.substr(start, end - start)});
        start = end + 1;
    }
    // At least one line is kept, even if maxLines is zero or negative.
    const size_t limit = static_cast<size_t>(std::max(maxLines, 1));
    while (lines_.size() > limit) lines_.pop_front();
}

std::vector<LogViewer::Line> LogViewer::Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return {lines_.begin(), lines_.end()};
}

void LogViewer::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.clear();
}

bool LogViewer::DrawInto(Texture2D& target) const {
    if (target.width() <= 0 || target.height() <= 0) return false;
    // Working on a copy lets other threads log during the drawing. It also matters for the warning
    // below: a listener may run Capture on this same thread, and the mutex is not recursive.
    const std::vector<Line> lines = Lines();
    const int lineHeight = std::max(fontPixels, 1) + 2;
    const int shown = std::min(static_cast<int>(lines.size()), target.height() / lineHeight);
    // With 12 pixel glyphs a line takes 14 rows, so a texture 100 high shows 7 lines; 7 * 14 + 4
    // is 102, cut to 100. With no lines the band is still 4 rows.
    const int band = std::min(target.height(), shown * lineHeight + 4);
    const Color black(0.0f, 0.0f, 0.0f, 1.0f);
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < target.width(); ++x) target.SetPixel(x, y, Blend(target.GetPixel(x, y), black, 0.6f));

    Face face(fontPath, std::max(fontPixels, 1));
    if (!face.get()) {
        static std::atomic<bool> told{false};
        // The flag is shared by all viewers, and exchange lets just one thread report.
        if (!told.exchange(true)) Console::LogWarning("LogViewer: cannot load the font " + fontPath);
        return true;
    }
    // The newest line sits at the bottom; older ones above it.
    for (int k = 0; k < shown; ++k) {
        const Line& line = lines[lines.size() - 1 - static_cast<size_t>(k)];
        // The quarter line leaves room for descenders: at 14 rows a line the baselines are 7, 21,
        // 35.
        const int baseline = 4 + k * lineHeight + lineHeight / 4;
        DrawLine(face.get(), target, line.text, baseline, LineColor(line.type));
    }
    return true;
}

}  // namespace engine
