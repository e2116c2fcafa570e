#pragma once
// DependentIndex: the reverse of a resource list's dependencies. For every key that some record
// depends on, the keys of the records that name it, in the list's iteration order.
//
// Layout: a dense array of chains (one per dependency key: the key and its newest edge), an array
// of edges (a dependent and the edge added before it for the same key), and an open-addressed table of
// positions into the chains, a power of two in size and at most half full; a slot holds the high
// half of its key's hash above the position, so a probe visits a chain only when that half
// matches. A whole list costs three allocations, and three frees when it goes; adding a dependent
// writes only its own edge and its chain, and a key's dependents are read newest first and handed
// out reversed, in list order.
//
// The keys are views into the list the index was built from: Clear it before that list goes.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/sys/TaggedSlots.h"

namespace Base {

class NewResourceDatas;

class DependentIndex {
public:
    // Replaces the contents with the reverse of `list`'s dependencies (none for null).
    void Build(const NewResourceDatas* list);
    // Empty and not built.
    void Clear();
    bool built() const { return built_; }

    // Empty when no record depends on `key`.
    std::vector<std::string_view> Dependents(std::string_view key) const;
    bool Has(std::string_view key) const;

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct Chain {
        std::string_view key;
        uint32_t newest;
    };
    struct Edge {
        std::string_view dependent;
        uint32_t before;  // kNone for the key's first dependent
    };
    // The slot that holds `key`'s chain (`hash` is the key's), or the empty slot where it would go.
    size_t SlotOf(std::string_view key, uint64_t hash) const;
    void Resize(size_t slots);
    void Add(std::string_view dependency, std::string_view dependent);

    sys::TaggedSlots slots_;  // positions in chains_
    std::vector<Chain> chains_;
    std::vector<Edge> edges_;
    bool built_ = false;
};

}  // namespace Base
