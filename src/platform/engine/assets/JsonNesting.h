#pragma once
// How deep JSON text nests its arrays and objects, found without parsing it.
//
// The JSON parser itself keeps its own stack and takes any depth, but copying, comparing and
// printing a parsed value recurse once per level, and so do the readers of templates and
// scenes: a document nested a few hundred thousand levels deep overflows the thread's stack
// there. Readers of JSON from outside (bundle entries, content files) check the depth first
// and refuse what nests past kMaxJsonNesting; real assets stay far below it (an object tree
// costs two levels per generation of children).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace engine {

inline constexpr size_t kMaxJsonNesting = 512;

// The byte offset of the bracket that opens level maxDepth + 1, or nullopt when the text never
// nests that deep. Brackets inside strings do not count. Text that is not JSON gives some
// answer; the parser refuses it afterwards.
std::optional<size_t> FindJsonNestingPast(std::span<const uint8_t> text, size_t maxDepth = kMaxJsonNesting);

}  // namespace engine
