#pragma once
// GoogleObbPath: where the main expansion file is and what the installed package is.
//
// The external storage folder is what the command line (or a test) sets; until then there is
// none, and so no expansion file: GetMainObbPath is empty rather than a path below "/".
#include <string>
#include <string_view>

class GoogleObbPath {
public:
    GoogleObbPath() = delete;

    static constexpr std::string_view EXP_PATH = "/Android/obb/";

    // Absolute, without a trailing "/"; empty when not set.
    static std::string GetExtSDPath();
    // An empty path means no external storage. A relative one is taken from the current folder.
    static void SetExternalStorage(const std::string& path);

    static std::string GetApkPackName();  // the application's identifier
    static int GetApkVerCode();           // the application's version code
    // GetExtSDPath() + "/Android/obb/" + package name + "/main." + version code + "." + package
    // name + ".obb"; empty without external storage.
    static std::string GetMainObbPath();

    // The device's system API level: 0 on this host unless the device profile sets one.
    static int GetAndroidVersion();
    static void SetAndroidVersion(int version);
};
