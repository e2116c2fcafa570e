#pragma once
// A font file, read once and shared by every text that uses it: the generator shapes and
// measures with it at any size, and the renderer draws its glyphs.
//
// Sizes are in the text's units (pixels of the reference resolution); glyph boxes are relative
// to the pen on the baseline, with y up. The face keeps its own copy of the file's bytes. Main
// thread (its shaping state is not shared between threads).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/text/GlyphAtlas.h"
#include "platform/sys/Result.h"

struct hb_font_t;
struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace engine::text {

class FontFace {
public:
    // "the font file is empty", "not a font: ..." or "cannot read ...".
    static sys::Result<std::shared_ptr<FontFace>> FromBytes(std::vector<uint8_t> bytes);
    static sys::Result<std::shared_ptr<FontFace>> FromFile(const std::string& path);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    struct LineMetrics {
        float ascender = 0;   // above the baseline
        float descender = 0;  // below the baseline, as a positive distance
        float lineGap = 0;
    };
    LineMetrics Metrics(float size) const;

    struct GlyphBox {
        float left = 0, top = 0, right = 0, bottom = 0;
    };
    GlyphBox Box(uint32_t glyph, float size) const;

    unsigned unitsPerEm() const { return unitsPerEm_; }
    const std::string& familyName() const { return family_; }
    // Shaping works in font units; multiply by size / unitsPerEm.
    hb_font_t* shaper() const { return font_; }
    // For drawing glyphs.
    FT_FaceRec_* freeType() const { return ftFace_; }
    // The pictures of the characters laid out in this font, for every text that uses it.
    GlyphAtlas& atlas() const { return *atlas_; }

private:
    FontFace() = default;

    std::vector<uint8_t> bytes_;
    hb_font_t* font_ = nullptr;
    FT_LibraryRec_* ftLibrary_ = nullptr;
    FT_FaceRec_* ftFace_ = nullptr;
    unsigned unitsPerEm_ = 1000;
    std::string family_;
    std::unique_ptr<GlyphAtlas> atlas_;
};

// The font of texts that name none: DejaVu Sans as the build copies it beside the programs
// (<bin>/../share/fonts), else as the system's fonts-dejavu-core holds it. Null (and said once
// through the console) when neither reads.
std::shared_ptr<FontFace> DefaultFontFace();

}  // namespace engine::text
