#pragma once
// Inside the engine only: a bundle's checked contents, as the loader hands them from the worker
// thread to the main thread, and the parser that makes them.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace engine {

struct BundleAsset {
    std::string name;  // full name as packed
    std::string type;
    std::string entry;
    // Lower-cased look-up forms: full, below the asset root, each without extension, file stem.
    std::string lower, shortLower, lowerNoExt, shortNoExt, stem;
    nlohmann::json meta;      // object
    nlohmann::json document;  // parsed entry of the JSON-described types, else null
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

struct BundleData {
    std::string name;
    std::vector<BundleAsset> assets;
    bool hasScenes = false;
};

// Checks and reads a whole bundle archive: every asset of a type in AssetTypes, JSON entries and
// the index parsed, none nested past kMaxJsonNesting. `progress` (may be empty) hears 0 to 1 as entries are
// read. Safe on any thread: touches no engine state.
bool ParseBundle(std::vector<uint8_t> bytes, uint32_t crc, BundleData& out, std::string* error,
                 const std::function<void(float)>& progress);

}  // namespace engine
