#pragma once
// The application as the engine presents it: folders, identity, network reachability, the
// machine's language.
//
// All values are process-wide and safe to read from any thread. The command line sets the
// persistent data folder once at start; the package loader sets the package folder, identifier,
// version and version code when it opens the package. The persistent data folder is created the
// first time it is asked for (and again if it has vanished since).
#include <optional>
#include <string>
#include <string_view>

namespace engine {

enum class NetworkReachability : int {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

// The enumeration's name, e.g. "ReachableViaLocalAreaNetwork".
const char* ToString(NetworkReachability reachability);

class Application {
public:
    // Always false: this engine has no editor.
    static bool isEditor() { return false; }

    // Absolute, without a trailing separator. Default "$XDG_DATA_HOME/zorv", else
    // "~/.local/share/zorv". An empty path restores the default; a relative one is taken from the
    // current folder at the time of the call.
    static std::string persistentDataPath();
    static void SetPersistentDataPath(const std::string& path);

    // The installed package file, a zip whose "assets/" entries are the packaged files (empty
    // until the package is opened).
    static std::string packagePath();
    static void SetPackagePath(const std::string& path);

    static std::string identifier();  // default "com.zorv.client"
    static void SetIdentifier(const std::string& identifier);
    static std::string version();  // default "1.0.0"
    static void SetVersion(const std::string& version);
    static int versionCode();  // default 1
    static void SetVersionCode(int versionCode);

    // Headless: nothing is opened; the request is logged so a run shows what the client asked for.
    static void OpenURL(const std::string& url);

    // The override when one is set (the device profile), else what the machine shows now.
    static NetworkReachability internetReachability();
    static void SetInternetReachability(std::optional<NetworkReachability> overrideValue);
    // A non-loopback interface that is up and has a routable address: local area network.
    static NetworkReachability DetectReachability();

    static std::string platform() { return "Linux"; }

    // The language of the machine's locale (LC_ALL, LC_MESSAGES, LANG), read once.
    static std::string systemLanguage();
    // Language name of a locale text such as "de_DE.UTF-8", "zh_TW" or "pt"; "Unknown" for
    // "C", "POSIX", empty or unlisted languages.
    static std::string LanguageOfLocale(std::string_view locale);
};

}  // namespace engine
