/*
 * Loads one font from memory into both FreeType and HarfBuzz, and answers line metrics and glyph
 * boxes scaled to a requested size. Both libraries read the same buffer, which the face owns for
 * as long as they use it. FromFile and the shared default face both go through FromBytes, so they
 * get the same checks.
 */
#include "platform/engine/text/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/engine/core/Console.h"

namespace engine::text {

sys::Result<std::shared_ptr<FontFace>> FontFace::FromBytes(std::vector<uint8_t> bytes) {
    if (bytes.empty()) return sys::Fail("the font file is empty");
    std::shared_ptr<FontFace> face(new FontFace());
    // Stored before either library sees it: FreeType does not copy a memory font, so the buffer
    // has to stay in place and unchanged while the face lives. On the early returns below, the
    // destructor releases whatever was already set up.
    face->bytes_ = std::move(bytes);
    // FreeType checks that the bytes are a font it can draw; shaping reads the same bytes.
    if (FT_Init_FreeType(&face->ftLibrary_) != 0) return sys::Fail("the font library cannot start");
    const FT_Error error = FT_New_Memory_Face(face->ftLibrary_, face->bytes_.data(),
                                              static_cast<FT_Long>(face->bytes_.size()), 0, &face->ftFace_);
    if (error != 0) {
        face->ftFace_ = nullptr;
        // FT_Error_String gives null when FreeType is built without its message table, hence the
        // fallback text.
        return sys::Fail("not a font: " + std::string(FT_Error_String(error) ? FT_Error_String(error) : "unknown format"));
    }
    if (face->ftFace_->family_name) face->family_ = face->ftFace_->family_name;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(face->bytes_.data()),
                                     static_cast<unsigned>(face->bytes_.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hbFace = hb_face_create(blob, 0);
    // The HarfBuzz face holds its own reference to the blob, so only the local one is dropped
    // here; the same goes for the face once the font is made.
    hb_blob_destroy(blob);
    if (hb_face_get_glyph_count(hbFace) == 0) {
        hb_face_destroy(hbFace);
        return sys::Fail("not a font: it holds no glyphs");
    }
    face->unitsPerEm_ = hb_face_get_upem(hbFace);
    // Metrics and Box divide by this value, so it must not be zero.
    if (face->unitsPerEm_ == 0) face->unitsPerEm_ = 1000;
    face->font_ = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    const int scale = static_cast<int>(face->unitsPerEm_);
    // With the scale equal to the em, HarfBuzz reports plain font units, and callers multiply by
    // size / unitsPerEm_: at 2048 units per em and size 16, 1024 units become 8.
    hb_font_set_scale(face->font_, scale, scale);
    face->atlas_ = std::make_unique<GlyphAtlas>(face->ftFace_);
    return face;
}

sys::Result<std::shared_ptr<FontFace>> FontFace::FromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return sys::Fail("cannot read " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto face = FromBytes(std::move(bytes));
    if (!face) return sys::Fail(path + ": " + face.error().message);
    return face;
}

FontFace::~FontFace() {
    if (font_) hb_font_destroy(font_);
    // A FreeType face has to be released before the library that made it.
    if (ftFace_) FT_Done_Face(ftFace_);
    if (ftLibrary_) FT_Done_FreeType(ftLibrary_);
}

FontFace::LineMetrics FontFace::Metrics(float size) const {
    hb_font_extents_t extents{};
    hb_font_get_h_extents(font_, &extents);
    const float scale = size / static_cast<float>(unitsPerEm_);
    LineMetrics m;
    m.ascender = static_cast<float>(extents.ascender) * scale;
    // HarfBuzz gives the descender as negative below the baseline; it is flipped here so that
    // ascender + descender is the line's height.
    m.descender = static_cast<float>(-extents.descender) * scale;
    m.lineGap = static_cast<float>(extents.line_gap) * scale;
    if (m.ascender + m.descender <= 0) {
        // A font without vertical metrics: the usual proportions of the em.
        m.ascender = 0.8f * size;
        m.descender = 0.2f * size;
    }
    return m;
}

FontFace::GlyphBox FontFace::Box(uint32_t glyph, float size) const {
    hb_glyph_extents_t extents{};
    // A glyph without extents gives a default box rather than an error.
    if (!hb_font_get_glyph_extents(font_, glyph, &extents)) return {};
    const float scale = size / static_cast<float>(unitsPerEm_);
    GlyphBox box;
    box.left = static_cast<float>(extents.x_bearing) * scale;
    box.top = static_cast<float>(extents.y_bearing) * scale;
    box.right = box.left + static_cast<float>(extents.width) * scale;
    box.bottom = box.top + static_cast<float>(extents.height) * scale;  // height is negative, y up
    return box;
}

namespace {

constexpr const char* kDefaultFontFile = "DejaVuSans.ttf";
constexpr const char* kSystemFontFolder = "/usr/share/fonts/truetype/dejavu";

std::shared_ptr<FontFace> LoadDefaultFontFace() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::vector<std::filesystem::path> places;
    // Looks beside the program's own folder first: /opt/app/bin/game leads to
    // /opt/app/share/fonts.
    if (!ec) places.push_back(exe.parent_path().parent_path() / "share" / "fonts" / kDefaultFontFile);
    places.push_back(std::filesystem::path(kSystemFontFolder) / kDefaultFontFile);
    std::string tried;
    for (const auto& place : places) {
        auto face = FontFace::FromFile(place.string());
        if (face) return *face;
        tried += (tried.empty() ? "" : "; ") + face.error().message;
    }
    Console::LogError("no default font: " + tried);
    return nullptr;
}

}  // namespace

std::shared_ptr<FontFace> DefaultFontFace() {
    // Loaded once, on the first call. A failed load is remembered too, so later calls return null
    // without trying again.
    static const std::shared_ptr<FontFace> face = LoadDefaultFontFace();
    return face;
}

}  // namespace engine::text
