#pragma once
// Inside the engine only: a bundle's index entry ("bundle.json") read straight into its records.
// No document is built for the index itself, only for each record's meta. A member given twice
// counts as its last value, as in a parsed document; members nobody reads are skipped.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct BundleIndexRecord {
    bool isObject = false;                         // the record is a JSON object
    std::optional<std::string> name, type, entry;  // each only when given as a string
    nlohmann::json meta = nlohmann::json::object();  // as given; an empty object when absent
};

struct BundleIndex {
    std::optional<int64_t> format;    // only when given as an integer
    bool nameGiven = false;           // a "name" member of any kind
    std::optional<std::string> name;  // only when given as a string
    bool hasAssetList = false;        // "assets" given as an array
    std::vector<BundleIndexRecord> assets;
};

// False when the text is not a JSON object, or nests deeper than kMaxJsonNesting levels.
bool ReadBundleIndex(std::span<const uint8_t> text, BundleIndex& out);

}  // namespace engine
