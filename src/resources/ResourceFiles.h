#pragma once
// Small file helpers the resource manager's sources share (not part of its face).
#include <iosfwd>
#include <optional>
#include <string>

namespace Base::ResourceFiles {

// The whole stream; nothing (exception logged) for more than 2^31-1 bytes or a read error.
std::optional<std::string> ReadWhole(std::istream& in, const std::string& name);
bool Exists(const std::string& path);

}  // namespace Base::ResourceFiles
