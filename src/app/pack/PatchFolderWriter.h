#pragma once
// PatchFolderWriter: the patch server's folder, the one the gateway's patch URL points at, made
// for `zorv pack --patch-from OLD`:
//
//   patchs.txt             the package this pack made and the patch that leads to it (JSON, below)
//   from_<old md5>.patch   the patch from OLD to this pack's package (platform/codec/PatchMaker.h)
//   _<DownloadName>.apk    this pack's whole package, for clients that no patch fits
//
// patchs.txt: {"newVersion": clientVersion, "channels": [{"sdk", "platform", "source" (the content's
// channel), "md5_all", "size_all", "md5_mini", "size_mini", "patchs": [{"oldVersion", "patch_all",
// "oldmd5_all", "size_all", "patch_mini", "oldmd5_mini", "size_mini"}]}]}; sizes in KiB, MD5s of
// whole files. A mini build fills the "_mini" members, a full build the "_all" ones; the others
// stay "" and 0. OLD must be a package of the same application; the version its patch applies to
// is its manifest's "clientVersion".
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ContentFolder;

class PatchFolderWriter {
public:
    PatchFolderWriter() = delete;

    static constexpr const char* kConfigFile = "patchs.txt";

    // The folder's files by name. PackError when OLD (named oldName in messages) is no package of
    // this application or has no client version, or DownloadName is no plain file name.
    static std::map<std::string, std::vector<uint8_t>> Files(const ContentFolder& content,
                                                             const std::vector<uint8_t>& package,
                                                             const std::vector<uint8_t>& oldPackage,
                                                             const std::string& oldName);
};
