#pragma once
// BundleWriter: the bundle file of a planned bundle, made by the engine's bundle builder. Each
// asset is named by its project path ("Assets/GameResources/UI/Logo.png") and typed by its
// extension (AssetTypeOf); the bundle's index name is the bundle's resource name.
#include <cstdint>
#include <string>
#include <vector>

struct ContentFolder;
struct PlannedResource;

class BundleWriter {
public:
    BundleWriter() = delete;
    // Throws PackError for an asset the builder refuses (bad JSON, unknown type...).
    static std::vector<uint8_t> Build(const ContentFolder& content, const PlannedResource& bundle);

    // .png .jpg .jpeg: Texture2D; .prefab: GameObject; .scene: Scene; .mat: Material; .anim:
    // AnimationClip; .controller: RuntimeAnimatorController; .overrideController:
    // AnimatorOverrideController; .mesh: Mesh; .sprite: Sprite; .ttf .otf: Font; anything else:
    // TextAsset.
    static std::string AssetTypeOf(const std::string& name);
    // Whether the type's file is JSON that may name other assets.
    static bool IsJsonType(const std::string& type);
};
