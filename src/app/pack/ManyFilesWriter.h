#pragma once
// ManyFilesWriter: many new files in one folder, written from several threads at once.
//
// The file system adds names to a folder one at a time, under that folder's lock, and creating a
// file holds the lock far longer than renaming one into the folder does; threads creating files
// in one folder mostly wait for each other. So the files are created spread over a few work
// folders, and one mover thread renames them into the target folder as they come, beside
// whatever the pack does next. Until Finish, a file is at its work path or already in the
// folder: a reader opens the first and, failing that, the second (a rename is atomic). On
// 100,000 small files: 3.5 s for 8 threads creating them in one folder, against 1.2 s spread
// over 8 folders, with the renames (2.7 s) running beside.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class ManyFilesWriter {
public:
    // `work` is made and must not exist yet; it is removed by Finish. PackError when a folder
    // cannot be made or opened.
    ManyFilesWriter(const std::filesystem::path& folder, const std::filesystem::path& work, unsigned spread);
    // Stops the mover (files not yet moved stay in the work folder).
    ~ManyFilesWriter();
    ManyFilesWriter(const ManyFilesWriter&) = delete;
    ManyFilesWriter& operator=(const ManyFilesWriter&) = delete;

    // The file `name` (no folders) with these bytes, created in the work folder `slot` picks (so
    // threads writing at once should pass different slots, such as consecutive numbers), then
    // moved into the folder. Safe from any thread; PackError when it cannot be written.
    void Write(size_t slot, const std::string& name, std::span<const uint8_t> bytes);
    // Where a file written with this slot lies until it is moved.
    std::filesystem::path WorkPath(size_t slot, const std::string& name) const;
    // A written file, opened where it is: at `work` (its WorkPath) or, once moved, at `placed`.
    static std::ifstream Open(const std::filesystem::path& work, const std::filesystem::path& placed);
    // Waits until every written file is in the folder and removes the work folder. PackError
    // naming the first file that could not be moved.
    void Finish();

private:
    void Move();
    void Stop();

    std::filesystem::path folder_;
    std::filesystem::path work_;
    unsigned spread_;
    int folderFd_ = -1;
    std::vector<int> workFds_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::vector<std::pair<unsigned, std::string>> pending_;  // written, not yet moved
    bool stopping_ = false;
    std::string failure_;  // the first move that failed
    std::thread mover_;
};
