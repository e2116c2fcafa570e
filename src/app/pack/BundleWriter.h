#pragma once
// BundleWriter: the bundle file of a planned bundle, made by the engine's bundle builder. Each
// asset is named by its project path ("Assets/GameResources/UI/Logo.png") and typed by its
// extension, as the engine's asset type table says (engine::AssetTypes::OfFile); the bundle's
// index name is the bundle's resource name.
#include <cstdint>
#include <vector>

struct ContentFolder;
struct PlannedResource;

class BundleWriter {
public:
    BundleWriter() = delete;
    // Throws PackError for an asset the builder refuses (bad JSON, unknown type...).
    static std::vector<uint8_t> Build(const ContentFolder& content, const PlannedResource& bundle);
};
