#pragma once
// A temporary folder served by an in-process ContentServer on loopback, for the download tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/serve/ContentServer.h"
#include "support/TempDir.h"

namespace testsupport {

// Bytes that differ at every offset a test is likely to check (no period of 256).
inline std::string PatternBytes(size_t size, uint32_t seed = 1) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

class ServedFolder {
public:
    ServedFolder() : root_(dir_ / "root"), server_(root_.string()) {
        std::filesystem::create_directories(root_);
        std::string error;
        started_ = server_.Start(&error);
        EXPECT_TRUE(started_) << error;
    }

    // Writes root/name and returns its bytes.
    std::string Put(const std::string& name, const std::string& bytes) {
        WriteFile(root_ / name, bytes);
        return bytes;
    }
    std::string Url(const std::string& name) const { return server_.BaseUrl() + name; }
    // A folder beside the served root, for files the client writes.
    std::filesystem::path Out(const std::string& name) const { return dir_ / "out" / name; }

    const TempDir& dir() const { return dir_; }
    const std::filesystem::path& root() const { return root_; }
    ContentServer& server() { return server_; }
    bool started() const { return started_; }

private:
    TempDir dir_;
    std::filesystem::path root_;
    ContentServer server_;
    bool started_ = false;
};

}  // namespace testsupport
