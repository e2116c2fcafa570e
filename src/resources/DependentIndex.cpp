/*
 * Build walks the list once, and Add links each dependent into its dependency's chain by position
 * in edges_. Readers and writers find a chain through the same probe, SlotOf, which settles hash
 * matches by comparing the whole key.
 */
#include "resources/DependentIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "resources/ProtocolResources.pb.h"

namespace Base {
namespace {

uint64_t HashOf(std::string_view key) {
    // List keys are MD5 digits: their first sixteen are as good a hash as any of the whole.
    if (key.size() >= 16) {
        // memcpy because a view's characters need not be aligned for a 64-bit read.
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, key.data(), 8);
        std::memcpy(&b, key.data() + 8, 8);
        const uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
        // Multiplication carries differences only upwards; the shift brings high bits back into
        // the low ones.
        return h ^ (h >> 29);
    }
    return std::hash<std::string_view>()(key) * 0x9E3779B97F4A7C15ull;
}

}  // namespace

void DependentIndex::Clear() {
    slots_.Clear();
    chains_ = {};
    edges_ = {};
    built_ = false;
}

void DependentIndex::Build(const NewResourceDatas* list) {
    Clear();
    // Set even for a null or empty list, so built() tells "nothing depends on anything" from "not
    // built yet".
    built_ = true;
    if (list == nullptr || list->resources().empty()) return;
    // Sized for about one dependency key and one edge per record; both grow past that.
    const auto records = static_cast<size_t>(list->resources_size());
    // 3 records give 6, rounded up to 8 slots, which hold 4 keys before the fifth doubles the
    // table.
    Resize(std::bit_ceil(records * 2));
    chains_.reserve(records);
    edges_.reserve(records);
    for (const auto& [key, data] : list->resources()) {
        for (const std::string& dependency : data.depends()) Add(dependency, key);
    }
}

size_t DependentIndex::SlotOf(std::string_view key, uint64_t hash) const {
    return slots_.Probe(hash, [&](uint32_t at) { return chains_[at].key == key; });
}

// Only the slots are rebuilt: chains keep their positions, so edges_ stays as it is.
void DependentIndex::Resize(size_t slots) {
    slots_.Reset(slots);
    for (size_t at = 0; at < chains_.size(); ++at) {
        const uint64_t hash = HashOf(chains_[at].key);
        slots_.Put(SlotOf(chains_[at].key, hash), hash, at);
    }
}

// For dependents x then y of one key, edge 0 is {x, kNone} and edge 1 is {y, 0}, with newest at 1;
// Dependents visits 1, 0 and reverses to x, y. A record that names a dependency twice is listed
// twice.
void DependentIndex::Add(std::string_view dependency, std::string_view dependent) {
    const auto edge = static_cast<uint32_t>(edges_.size());
    const uint64_t hash = HashOf(dependency);
    const size_t slot = SlotOf(dependency, hash);
    if (!slots_.IsEmpty(slot)) {
        Chain& chain = chains_[slots_.PositionAt(slot)];
        edges_.push_back({dependent, chain.newest});
        chain.newest = edge;
        return;
    }
    edges_.push_back({dependent, kNone});
    // The size before the push is the position the new chain gets.
    slots_.Put(slot, hash, chains_.size());
    chains_.push_back({dependency, edge});
    if (chains_.size() * 2 > slots_.size()) Resize(slots_.size() * 2);
}

std::vector<std::string_view> DependentIndex::Dependents(std::string_view key) const {
    std::vector<std::string_view> out;
    if (slots_.empty()) return out;
    const size_t slot = SlotOf(key, HashOf(key));
    if (slots_.IsEmpty(slot)) return out;
    for (uint32_t e = chains_[slots_.PositionAt(slot)].newest; e != kNone; e = edges_[e].before) {
        out.push_back(edges_[e].dependent);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

bool DependentIndex::Has(std::string_view key) const {
    return !slots_.empty() && !slots_.IsEmpty(SlotOf(key, HashOf(key)));
}

}  // namespace Base
