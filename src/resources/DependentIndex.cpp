#include "resources/DependentIndex.h"

#include <bit>
#include <cstring>
#include <functional>

#include "resources/ProtocolResources.pb.h"

namespace Base {
namespace {

size_t HashOf(std::string_view key) {
    // List keys are MD5 digits: their first sixteen are as good a hash as any of the whole.
    if (key.size() >= 16) {
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, key.data(), 8);
        std::memcpy(&b, key.data() + 8, 8);
        return static_cast<size_t>((a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull >> 7);
    }
    return std::hash<std::string_view>()(key);
}

}  // namespace

void DependentIndex::Clear() {
    slots_ = {};
    chains_ = {};
    edges_ = {};
    built_ = false;
}

void DependentIndex::Build(const NewResourceDatas* list) {
    Clear();
    built_ = true;
    if (list == nullptr || list->resources().empty()) return;
    // Sized for about one dependency key and one edge per record; both grow past that.
    const auto records = static_cast<size_t>(list->resources_size());
    Resize(std::bit_ceil(records * 2));
    chains_.reserve(records);
    edges_.reserve(records);
    for (const auto& [key, data] : list->resources()) {
        for (const std::string& dependency : data.depends()) Add(dependency, key);
    }
}

size_t DependentIndex::SlotOf(std::string_view key) const {
    const size_t mask = slots_.size() - 1;
    for (size_t slot = HashOf(key) & mask;; slot = (slot + 1) & mask) {
        const uint32_t at = slots_[slot];
        if (at == kNone || chains_[at].key == key) return slot;
    }
}

void DependentIndex::Resize(size_t slots) {
    slots_.assign(slots, kNone);
    for (size_t at = 0; at < chains_.size(); ++at) slots_[SlotOf(chains_[at].key)] = static_cast<uint32_t>(at);
}

void DependentIndex::Add(std::string_view dependency, std::string_view dependent) {
    const auto edge = static_cast<uint32_t>(edges_.size());
    edges_.push_back({dependent, kNone});
    const size_t slot = SlotOf(dependency);
    if (slots_[slot] != kNone) {
        Chain& chain = chains_[slots_[slot]];
        edges_[chain.last].next = edge;
        chain.last = edge;
        return;
    }
    slots_[slot] = static_cast<uint32_t>(chains_.size());
    chains_.push_back({dependency, edge, edge});
    if (chains_.size() * 2 > slots_.size()) Resize(slots_.size() * 2);
}

std::vector<std::string_view> DependentIndex::Dependents(std::string_view key) const {
    std::vector<std::string_view> out;
    if (slots_.empty()) return out;
    const uint32_t at = slots_[SlotOf(key)];
    if (at == kNone) return out;
    for (uint32_t e = chains_[at].first; e != kNone; e = edges_[e].next) out.push_back(edges_[e].dependent);
    return out;
}

bool DependentIndex::Has(std::string_view key) const { return !slots_.empty() && slots_[SlotOf(key)] != kNone; }

}  // namespace Base
