#pragma once
// Asset types by name: what a bundle's index calls each kind of asset, the file extensions a
// content folder gives it, whether its entry is a JSON document or the file's own bytes, and how
// the engine makes the asset from its entry.
//
//   type                         extensions          entry   (formats: AssetBundleBuilder.h)
//   TextAsset                    any file not below  bytes
//   Font                         .ttf .otf           bytes
//   Texture2D                    .png .jpg .jpeg     bytes, a PNG or JPEG file
//   Sprite                       .sprite             JSON
//   Material                     .mat                JSON
//   Mesh                         .mesh               JSON
//   AnimationClip                .anim               JSON
//   RuntimeAnimatorController    .controller         JSON
//   AnimatorOverrideController   .overrideController JSON
//   GameObject                   .prefab             JSON, an object template
//   TimelineAsset                .timeline           JSON, a cutscene (TimelineAsset.h), checked when built
//   Scene                        .scene              JSON, loaded through SceneManager only
//
// One table serves everyone who needs to know about asset types: bundle loading decodes through
// it, the bundle builder and the bundle reader refuse types it does not hold, the content packer
// types a file by its extension, and the host names a template's file with its extension. The
// table is fixed when the program is built and safe to read from any thread; decoding belongs to
// the main thread.
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Object;
struct BundleAsset;

enum class AssetEntry {
    Bytes,  // the file as it was packed
    Json,   // a JSON object, parsed when the bundle is loaded
};

// What a decoder is given: the asset's checked entry, the name its object gets, and how to find
// the assets its entry names (in its own bundle first, then in the other loaded ones).
struct AssetSource {
    const BundleAsset& asset;
    std::string objectName;  // the file name without its extension
    std::function<std::shared_ptr<Object>(const std::string& name, const std::string& type)> resolve;

    // "asset 'Assets/GameResources/UI/Logo.png' (Texture2D)", for messages.
    std::string Describe() const;
};

// The asset, or null with the reason in `error` (which may stay empty when the reason was logged).
using AssetDecoder = std::shared_ptr<Object> (*)(const AssetSource& source, std::string& error);

// What is wrong with a JSON entry of the type; empty when nothing is. The bundle builder refuses an
// entry its type's check finds wrong, so that content fails when it is packed, not when it plays.
using AssetCheck = std::string (*)(const nlohmann::json& document);

struct AssetTypeInfo {
    std::string_view name;
    std::vector<std::string_view> extensions;  // lower case, with the dot; the first is the one files get
    AssetEntry entry = AssetEntry::Bytes;
    AssetDecoder decode = nullptr;
    AssetCheck check = nullptr;  // JSON entries only; null: any JSON object is taken
};

class AssetTypes {
public:
    AssetTypes() = delete;

    // Null for a name that is no asset type (names are compared exactly).
    static const AssetTypeInfo* Find(std::string_view name);
    // The type a content file is packed as: the one whose extension its name ends in, letter case
    // aside, and TextAsset for any other file.
    static const AssetTypeInfo& OfFile(std::string_view fileName);
    // The extension files of the type get (".prefab" for GameObject); empty for an unknown type
    // and for TextAsset.
    static std::string_view ExtensionOf(std::string_view name);
    // Every type, TextAsset first.
    static const std::vector<AssetTypeInfo>& All();
};

}  // namespace engine
