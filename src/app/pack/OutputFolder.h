#pragma once
// OutputFolder: how a pack's outputs replace the previous ones in DIR, all at once.
//
// The outputs (package.zpk and server/) are written into a staging folder beside DIR,
// "PARENT/.NAME.pack-PID", which then trades places with DIR in one rename (renameat2 with
// RENAME_EXCHANGE; a plain rename when there is no DIR yet). The previous outputs are then at
// the staging name and are removed. So whenever the pack is stopped, even by SIGKILL, DIR holds
// either the previous outputs or the new ones, whole; readers that open DIR/package.zpk or
// DIR/server/... by path see one or the other. Only the staging folder is ever partial, and the
// next pack removes staging folders whose process is gone (also the "DIR/.pack-PID" folders of
// earlier versions of the packer, which staged inside DIR).
//
// Because DIR is replaced as a whole, it may hold nothing but a pack's outputs: a DIR holding
// anything else is refused before anything is written. DIR's permissions pass to the new folder.
// Nothing is synced to disk: the outputs can be packed again, and a machine that stops before the
// file system has written them may need that.
#include <filesystem>

class OutputFolder {
public:
    static constexpr const char* kPackageFile = "package.zpk";
    static constexpr const char* kServerFolder = "server";

    // `dir` absolute and free of symbolic links (weakly_canonical). PackError when it is a root, is
    // no folder, or holds anything a pack does not write.
    explicit OutputFolder(std::filesystem::path dir);
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    // Removes the staging folder of a pack that did not publish.
    ~OutputFolder();

    // Removes stale staging folders, then makes a fresh staging folder and returns it.
    const std::filesystem::path& Stage();
    // Puts the staged outputs in DIR's place and removes the previous ones. PackError when DIR
    // cannot be replaced (DIR then holds what it held before).
    void Publish();

private:
    void RemoveStaleStaging() const;

    std::filesystem::path dir_;
    std::filesystem::path staging_;  // empty until Stage, and again once published
};
