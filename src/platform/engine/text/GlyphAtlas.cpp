#include "platform/engine/text/GlyphAtlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::text {

namespace {

// Cell positions and sizes are kept to a quarter of a pixel.
int32_t Quarter(float v) { return static_cast<int32_t>(std::lround(v * 4.0f)); }

void Append(std::string& key, int32_t v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); }

uint64_t Hash(const std::string& key) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Coverage spans of one glyph, kept where they are brighter than what the cell holds already
// (glyphs of a cluster overlap).
struct SpanTarget {
    uint8_t* cell;  // the cell's top-left texel
    int width, height;
};

void WriteSpans(int y, int count, const FT_Span* spans, void* user) {
    const auto& t = *static_cast<const SpanTarget*>(user);
    if (y < 0 || y >= t.height) return;
    uint8_t* row = t.cell + static_cast<ptrdiff_t>(t.height - 1 - y) * GlyphAtlas::kSize;
    for (int i = 0; i < count; ++i) {
        const int from = std::max<int>(spans[i].x, 0);
        const int to = std::min<int>(spans[i].x + spans[i].len, t.width);
        for (int x = from; x < to; ++x) row[x] = std::max(row[x], spans[i].coverage);
    }
}

}  // namespace

GlyphAtlas::Cell GlyphAtlas::Find(const Picture& picture) {
    if (!(picture.width > 0) || !(picture.height > 0) || !(picture.size > 0) || picture.count == 0) return {};
    key_.clear();
    Append(key_, Quarter(picture.size));
    Append(key_, (picture.bold ? 1 : 0) | (picture.italic ? 2 : 0));
    Append(key_, Quarter(picture.width));
    Append(key_, Quarter(picture.height));
    for (size_t g = 0; g < picture.count; ++g) {
        Append(key_, static_cast<int32_t>(picture.glyphs[g].id));
        Append(key_, Quarter(picture.glyphs[g].x));
        Append(key_, Quarter(picture.glyphs[g].y));
    }
    const uint64_t hash = Hash(key_);
    if (const auto found = cells_.find(hash); found != cells_.end() && found->second.key == key_)
        return found->second.cell;

    // The box's own size, to a quarter pixel, inside a cell of whole pixels with a border of one.
    const float w = static_cast<float>(Quarter(picture.width)) / 4.0f;
    const float h = static_cast<float>(Quarter(picture.height)) / 4.0f;
    const int cellW = static_cast<int>(std::ceil(w)) + 2;
    const int cellH = static_cast<int>(std::ceil(h)) + 2;
    int x = 0, y = 0;
    if (!Place(cellW, cellH, x, y)) {
        if (holdClearing_) return {};
        Clear();
        if (!Place(cellW, cellH, x, y)) return {};
    }
    Rasterise(picture, x, y, cellW, cellH);
    constexpr float texel = 1.0f / static_cast<float>(kSize);
    // The box starts one texel in; its bottom is at the cell's bottom border.
    const float left = static_cast<float>(x + 1);
    const float bottomRow = static_cast<float>(y + cellH - 1);  // the row below the box's last one
    Cell cell{left * texel, 1.0f - bottomRow * texel, (left + w) * texel, 1.0f - (bottomRow - h) * texel};
    if (cells_.find(hash) == cells_.end()) cells_.emplace(hash, Stored{key_, cell});
    ++version_;
    return cell;
}

bool GlyphAtlas::Place(int width, int height, int& x, int& y) {
    // The last row and the first column stay empty: (0, 0) is the texel of nothing.
    if (width > kSize - 1 || height > kSize - 2) return false;
    if (shelfX_ + width > kSize) {
        shelfY_ += shelfHeight_;
        shelfX_ = 1;
        shelfHeight_ = 0;
    }
    if (shelfY_ + height > kSize - 1) return false;
    x = shelfX_;
    y = shelfY_;
    shelfX_ += width;
    shelfHeight_ = std::max(shelfHeight_, height);
    const size_t rows = static_cast<size_t>(y + height);
    if (pixels_.size() < rows * kSize) pixels_.resize(rows * kSize, 0);
    return true;
}

void GlyphAtlas::Clear() {
    std::fill(pixels_.begin(), pixels_.end(), 0);
    cells_.clear();
    shelfX_ = 1;
    shelfY_ = 1;
    shelfHeight_ = 0;
    ++generation_;
    ++version_;
}

void GlyphAtlas::Rasterise(const Picture& picture, int x, int y, int width, int height) {
    if (!face_) return;
    if (FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(picture.size * 64.0f)), 72, 72) != 0) return;
    SpanTarget target{pixels_.data() + static_cast<ptrdiff_t>(y) * kSize + x, width, height};
    for (size_t g = 0; g < picture.count; ++g) {
        const Glyph& glyph = picture.glyphs[g];
        if (FT_Load_Glyph(face_, glyph.id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
        FT_GlyphSlot slot = face_->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
        FT_Outline* outline = &slot->outline;
        if (picture.italic) {
            const FT_Matrix shear{0x10000, static_cast<FT_Fixed>(kItalicShear * 0x10000), 0, 0x10000};
            FT_Outline_Transform(outline, &shear);
        }
        if (picture.bold) FT_Outline_Embolden(outline, static_cast<FT_Pos>(std::lround(kBoldStrength * picture.size * 64.0f)));
        // The pen, in 26.6 pixels from the cell's bottom-left corner (one texel of border).
        FT_Outline_Translate(outline, static_cast<FT_Pos>(std::lround((1.0f + std::round(glyph.x * 4) / 4) * 64.0f)),
                             static_cast<FT_Pos>(std::lround((1.0f + std::round(glyph.y * 4) / 4) * 64.0f)));
        FT_Raster_Params params;
        std::memset(&params, 0, sizeof params);
        params.source = outline;
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = WriteSpans;
        params.user = &target;
        params.clip_box = {0, 0, width, height};
        FT_Outline_Render(slot->library, outline, &params);
    }
}

}  // namespace engine::text
