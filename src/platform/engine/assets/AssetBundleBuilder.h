#pragma once
// Writes bundle files that AssetBundle reads: the content packer's and the tests' way to make
// them. Output is reproducible: entries sorted by name, one fixed timestamp, the index's records
// sorted by name and type.
//
// Entry formats, by type:
//   TextAsset, Font        the file's bytes
//   Texture2D              a PNG or JPEG file; meta {"format": "RGBA32"|"RGB24"|"ARGB32", "wrapMode": "Repeat"|"Clamp"}
//   Sprite                 {"texture": name, "rect": [x, y, w, h], "pivot": [x, y], "pixelsPerUnit": 100}
//   Material               {"shader": s, "floats": {p: 1.0}, "colors": {p: [r, g, b, a]}, "textures": {p: name}}
//   Mesh                   {"vertices": [[x, y, z]], "uv": [[u, v]], "colors": [[r, g, b, a]], "triangles": [0, 1, 2]}
//   AnimationClip          {"length": 1.5, "frameRate": 30, "wrapMode": "Default"|"Once"|"Loop"|"PingPong"|"ClampForever"}
//   RuntimeAnimatorController   {"clips": [name, ...]}
//   AnimatorOverrideController  {"controller": name, "overrides": {originalClipName: replacementClipName}}
//   GameObject             an object tree node; Scene: {"roots": [nodes]} (see ObjectTree.h for nodes)
// Names inside entries refer to other assets, in this bundle or another loaded one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/assets/Sprite.h"
#include "platform/engine/core/Vector.h"

namespace engine {

class AssetBundleBuilder {
public:
    explicit AssetBundleBuilder(std::string bundleName = {});

    // Each returns false (and keeps the reason for error()) for an empty or unsafe name, a type the
    // asset type table lacks, a name and type given twice, or JSON that does not parse (or nests
    // past kMaxJsonNesting) where JSON is expected.
    // `metaJson` is a JSON object's text, or empty.
    bool Add(std::string name, std::string type, std::vector<uint8_t> bytes, std::string metaJson = {});
    bool Add(std::string name, std::string type, std::string_view bytes, std::string metaJson = {});
    bool AddTextAsset(std::string name, std::string_view bytes) { return Add(std::move(name), "TextAsset", bytes); }
    bool AddFont(std::string name, std::vector<uint8_t> fontFile) { return Add(std::move(name), "Font", std::move(fontFile)); }
    bool AddTexture(std::string name, std::vector<uint8_t> imageFile, std::string metaJson = {}) {
        return Add(std::move(name), "Texture2D", std::move(imageFile), std::move(metaJson));
    }
    bool AddSprite(std::string name, const std::string& textureName, const SpriteRect& rect,
                   const Vector2& pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100.0f);
    bool AddTemplate(std::string name, std::string_view json) { return Add(std::move(name), "GameObject", json); }
    bool AddScene(std::string name, std::string_view json) { return Add(std::move(name), "Scene", json); }

    // The bundle file; empty (see error()) when writing failed.
    std::vector<uint8_t> Build();
    bool Write(const std::string& path);
    const std::string& error() const { return error_; }
    size_t assetCount() const { return assets_.size(); }

private:
    struct Pending {
        std::string name, type, entry, meta;
        std::vector<uint8_t> bytes;
    };
    bool Fail(std::string why);

    std::string bundleName_;
    std::vector<Pending> assets_;
    std::string error_;
};

}  // namespace engine
