#pragma once
// TaggedSlots: an open-addressed table of positions into an array its owner keeps, for lookups by a
// 64-bit hash over hundreds of thousands of items with one allocation. The owner sizes it to a power
// of two and keeps it at most half full. A slot holds the high half of its item's hash above the
// position, so a probe compares an item only when that half matches.
//
//   slots.Reset(std::bit_ceil(items.size() * 2));
//   const size_t slot = slots.Probe(hash, [&](uint32_t at) { return items[at].key == key; });
//   if (slots.IsEmpty(slot)) slots.Put(slot, hash, position);
//
// Positions are below 2^32. Not thread-safe; reads may share a table nobody writes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sys {

class TaggedSlots {
public:
    // Empties the table and gives it `count` slots: a power of two, or 0 for none.
    void Reset(size_t count) { slots_.assign(count, kEmpty); }
    void Clear() { slots_ = {}; }
    bool empty() const { return slots_.empty(); }
    size_t size() const { return slots_.size(); }

    // The slot whose position `matches` among those stored with `hash`'s high half, or the empty
    // slot where such a position would go. The table must have slots and an empty one.
    template <typename Matches>
    size_t Probe(uint64_t hash, const Matches& matches) const {
        const size_t mask = slots_.size() - 1;
        const uint64_t tag = Tag(hash);
        for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
            const uint64_t held = slots_[slot];
            if (held == kEmpty) return slot;
            if (Tag(held) == tag && matches(static_cast<uint32_t>(held))) return slot;
        }
    }

    bool IsEmpty(size_t slot) const { return slots_[slot] == kEmpty; }
    uint32_t PositionAt(size_t slot) const { return static_cast<uint32_t>(slots_[slot]); }
    void Put(size_t slot, uint64_t hash, size_t position) { slots_[slot] = Tag(hash) | position; }

private:
    static constexpr uint64_t kEmpty = ~uint64_t{0};
    static uint64_t Tag(uint64_t hash) { return hash & 0xFFFFFFFF00000000ull; }

    std::vector<uint64_t> slots_;
};

}  // namespace sys
