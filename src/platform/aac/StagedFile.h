#pragma once
// Inside the aac_converter library (not for other folders): an output file written as
// "<path>.part" and put in place at Finish only when every write succeeded; otherwise (and when
// the object goes without Finish) the partial file is removed and the path stays as it was.
#include <cstddef>
#include <cstdio>
#include <string>

namespace aacconv {

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool Open(const std::string& path);
    // Appends; false once any write has failed.
    bool Write(const void* data, size_t size);
    // Overwrites bytes already written (a header made at the end), then goes back to the end.
    bool Rewrite(long offset, const void* data, size_t size);
    // Flushes, closes and renames the file into place (synced); false, with nothing in place, after
    // any failure.
    bool Finish();
    bool Failed() const { return failed_; }

private:
    void Abandon();
    std::FILE* file_ = nullptr;
    std::string path_, part_;
    bool failed_ = false;
};

}  // namespace aacconv
