#pragma once
// The glyph atlas of one font: the pictures of the characters laid out in that font, rasterised
// by FreeType into one 8-bit coverage texture, so that a text's mesh is quads whose texture
// coordinates point into it.
//
// One cell per distinct character picture: its glyphs (a cluster may have several, each with its
// offset), its size, synthetic bold and italic, and where the picture sits on the pixel grid (to
// a quarter of a pixel). A cell holds its picture with a pixel of empty border, so that sampling
// between texels never reaches a neighbour. Texture coordinates run from 0 to 1 over kSize
// texels with v up: v = 1 is the top row. The texel at (0, 0) is never written, so a quad whose
// coordinates are all (0, 0) draws nothing (markup and hidden placeholders).
//
// When the texture is full it is cleared and its generation goes up: meshes made with an older
// generation point at pictures that are gone and must be laid out again. Only the rows in use
// are kept in memory. Main thread, with the font it belongs to.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;

namespace engine::text {

class GlyphAtlas {
public:
    static constexpr int kSize = 2048;

    explicit GlyphAtlas(FT_FaceRec_* face) : face_(face) {}

    struct Glyph {
        uint32_t id = 0;
        float x = 0, y = 0;  // its pen on the baseline, relative to the picture's bottom-left corner
    };
    struct Picture {
        const Glyph* glyphs = nullptr;
        size_t count = 0;
        float size = 0;
        bool bold = false;
        bool italic = false;
        float width = 0, height = 0;  // the box the picture fills, in pixels
    };
    struct Cell {
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // left, bottom, right, top
    };

    // The cell of a picture, rasterised on first use. An empty cell (all 0) for a picture with no
    // area, for one larger than the whole texture, and for one that does not fit while clearing
    // is held off.
    Cell Find(const Picture& picture);
    // While held off, a full texture is not cleared: the layout that fills it by itself keeps the
    // pictures placed so far, and the characters past them show nothing.
    void HoldClearing(bool hold) { holdClearing_ = hold; }

    uint64_t generation() const { return generation_; }
    // Goes up whenever a texel changes.
    uint64_t version() const { return version_; }
    // The texels, top row first, kSize a row, rowsInUse() rows.
    const uint8_t* pixels() const { return pixels_.data(); }
    int rowsInUse() const { return static_cast<int>(pixels_.size() / kSize); }
    size_t cellCount() const { return cells_.size(); }

    // How far synthetic bold and italic reach past a glyph's own box, as parts of the size.
    static constexpr float kBoldStrength = 0.04f;
    static constexpr float kItalicShear = 0.2f;

private:
    struct Stored {
        std::string key;
        Cell cell;
    };
    bool Place(int width, int height, int& x, int& y);
    void Clear();
    void Rasterise(const Picture& picture, int x, int y, int width, int height);

    FT_FaceRec_* face_;
    std::vector<uint8_t> pixels_;
    std::unordered_map<uint64_t, Stored> cells_;
    std::string key_;  // reused for every lookup
    int shelfX_ = 1, shelfY_ = 1, shelfHeight_ = 0;
    bool holdClearing_ = false;
    uint64_t generation_ = 1;
    uint64_t version_ = 1;
};

}  // namespace engine::text
