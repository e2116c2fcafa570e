#pragma once
// What the pack tests share: a folder's files as one comparable value.
#include <filesystem>
#include <map>
#include <string>

#include "support/TempDir.h"

namespace packtest {

// Every regular file below root, hidden ones too, by its "/"-separated name relative to root.
inline std::map<std::string, std::string> FilesBelow(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) files[e.path().lexically_relative(root).generic_string()] = testsupport::ReadFile(e.path());
    }
    return files;
}

}  // namespace packtest
