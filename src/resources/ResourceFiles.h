#pragma once
// Small file helpers the resource manager's sources share (not part of its face).
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace Base::ResourceFiles {

// The whole stream; nothing (exception logged) for more than maxSize bytes (reading stops at the
// first byte past it) or a read error.
std::optional<std::string> ReadWhole(std::istream& in, const std::string& name, uint64_t maxSize);
bool Exists(const std::string& path);
// What tells one version of a file from another: device, inode, size and modification time, or "-"
// when it cannot be read.
std::string StampOf(const std::string& path);

}  // namespace Base::ResourceFiles
