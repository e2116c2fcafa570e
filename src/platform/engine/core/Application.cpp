/*
 * Holds the process-wide application values behind one mutex and answers questions about the
 * machine: its data folder, network and language. Getters copy values out under the lock, so a
 * returned string stays valid while another thread sets a new one. Slow work, such as creating
 * folders, scanning interfaces and logging, is done without the lock. The data folder is resolved
 * on first use, while reachability is looked up anew at each call unless an override is set.
 */
#include "platform/engine/core/Application.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/engine/core/Console.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Every other field is read and written only while lock is held.
struct State {
    std::mutex lock;
    std::string persistentPath;  // empty: not resolved yet
    std::string failedPath;      // the folder whose creation failure was already reported
    std::string packagePath;
    std::string identifier = "com.zorv.client";
    std::string version = "1.0.0";
    int versionCode = 1;
    std::optional<NetworkReachability> reachabilityOverride;
};

State& GetState() {
    static State* state = new State;  // outlives static destruction: other threads may still ask
    return *state;
}

// Makes a path absolute and folds "." and ".." as text, without resolving symbolic links:
// "/data/../srv/zorv/" becomes "/srv/zorv". The root keeps its only slash. If the absolute path
// cannot be formed, the path is used as given.
std::string Normalized(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) p = path;
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string HomeFolder() {
    // An empty HOME counts as unset and falls through to the user database.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* result = nullptr;
    // An unknown user gives return code 0 with a null result, so both are checked. pw_dir points
    // into buffer and is copied into the returned string before buffer is freed.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return ".";
}

std::string DefaultPersistentPath() {
    // XDG: a relative XDG_DATA_HOME is invalid and ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return Normalized(fs::path(xdg) / "zorv");
    return Normalized(fs::path(HomeFolder()) / ".local" / "share" / "zorv");
}

bool IsRoutable(const sockaddr* addr) {
    // An interface without an address is listed with a null pointer.
    if (!addr) return false;
    if (addr->sa_family == AF_INET) return true;
    if (addr->sa_family == AF_INET6) {
        // Every interface that is up gets a link-local address by itself; it reaches no network.
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
        return !IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    // Other families, such as the link-layer entries Linux lists for its interfaces, carry no IP
    // address.
    return false;
}

// The order is the one POSIX gives for locale variables: LC_ALL overrides the category, which
// overrides LANG. An empty value counts as unset.
std::string ReadLocaleOnce() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) return value;
    }
    return {};
}

}  // namespace

const char* ToString(NetworkReachability reachability) {
    switch (reachability) {
        case NetworkReachability::NotReachable: return "NotReachable";
        case NetworkReachability::ReachableViaCarrierDataNetwork: return "ReachableViaCarrierDataNetwork";
        case NetworkReachability::ReachableViaLocalAreaNetwork: return "ReachableViaLocalAreaNetwork";
    }
    // Reached only by a value outside the enumeration, for instance one cast from an int.
    return "NotReachable";
}

// Returns the path even when the folder cannot be created, so callers must still handle failing
// file operations.
std::string Application::persistentDataPath() {
    State& s = GetState();
    std::string path;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.persistentPath.empty()) s.persistentPath = DefaultPersistentPath();
        path = s.persistentPath;
    }
    // Folder work and logging happen outside the lock: a console listener may ask for this path.
    std::error_code ec;
    // The usual case ends here; the check is repeated at each call so that a folder deleted
    // meanwhile is made again.
    if (fs::is_directory(path, ec)) return path;
    fs::create_directories(path, ec);
    // An error does not matter if the folder exists by now, for instance because another process
    // created it at the same moment.
    if (ec && !fs::is_directory(path)) {
        bool report = false;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            // Test and update share one lock, so when several threads fail on the same path only
            // one of them reports it.
            report = s.failedPath != path;
            s.failedPath = path;
        }
        if (report) Console::LogError("Application: cannot create the persistent data folder " + path + ": " + ec.message());
    }
    return path;
}

void Application::SetPersistentDataPath(const std::string& path) {
    // Resolved before the lock is taken, as this reads the environment and the current folder.
    std::string resolved = path.empty() ? DefaultPersistentPath() : Normalized(path);
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.persistentPath = std::move(resolved);
    // Lets a failure be reported again, even for the same path as before.
    s.failedPath.clear();
}

std::string Application::packagePath() {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.packagePath;
}

void Application::SetPackagePath(const std::string& path) {
    // Empty stays empty, the value for no package, and is not passed to Normalized.
    std::string resolved = path.empty() ? std::string() : Normalized(path);
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.packagePath = std::move(resolved);
}

std::string Application::identifier() {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.identifier;
}

void Application::SetIdentifier(const std::string& identifier) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.identifier = identifier;
}

std::string Application::version() {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.version;
}

void Application::SetVersion(const std::string& version) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.version = version;
}

int Application::versionCode() {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.versionCode;
}

void Application::SetVersionCode(int versionCode) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.versionCode = versionCode;
}

void Application::OpenURL(const std::string& url) { Console::Log("Application.OpenURL: " + url); }

NetworkReachability Application::internetReachability() {
    {
        // The lock ends with this block, so the interface scan below does not hold up other
        // threads.
        State& s = GetState();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.reachabilityOverride) return *s.reachabilityOverride;
    }
    return DetectReachability();
}

// Passing nullopt removes the override, and later queries scan the interfaces again.
void Application::SetInternetReachability(std::optional<NetworkReachability> overrideValue) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.reachabilityOverride = overrideValue;
}

NetworkReachability Application::DetectReachability() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return NetworkReachability::NotReachable;
    bool reachable = false;
    for (const ifaddrs* it = list; it && !reachable; it = it->ifa_next) {
        const unsigned flags = it->ifa_flags;
        // An interface can be up without running, as with an unplugged cable, so both flags are
        // needed. One match is enough and ends the loop.
        if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK) && IsRoutable(it->ifa_addr))
            reachable = true;
    }
    freeifaddrs(list);
    // Detection cannot tell a carrier network from a local one, so ReachableViaCarrierDataNetwork
    // comes only from an override.
    return reachable ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
}

std::string Application::systemLanguage() {
    // Initialised once, even with several threads calling; later changes to the environment have
    // no effect.
    static const std::string language = LanguageOfLocale(ReadLocaleOnce());
    return language;
}

std::string Application::LanguageOfLocale(std::string_view locale) {
    // "ll[_CC][.codeset][@modifier]"; language and country are compared in lower case.
    std::string language, country;
    // Letters up to the first other character form the language, so "de_DE.UTF-8" gives "de" and
    // then "de" as country, the dot ending it. "C" gives "c", which is not in the table. The casts
    // to unsigned char matter because isalpha and tolower are undefined for negative values.
    size_t i = 0;
    for (; i < locale.size() && std::isalpha(static_cast<unsigned char>(locale[i])); ++i)
        language += static_cast<char>(std::tolower(static_cast<unsigned char>(locale[i])));
    if (i < locale.size() && (locale[i] == '_' || locale[i] == '-')) {
        for (++i; i < locale.size() && std::isalnum(static_cast<unsigned char>(locale[i])); ++i)
            country += static_cast<char>(std::tolower(static_cast<unsigned char>(locale[i])));
    }
    // Chinese is decided by region or script: "zh_TW" and "zh-Hant" are traditional, "zh_CN"
    // simplified, and "zh" alone is plain "Chinese".
    if (language == "zh") {
        if (country == "tw" || country == "hk" || country == "mo" || country == "hant") return "ChineseTraditional";
        if (country == "cn" || country == "sg" || country == "hans") return "ChineseSimplified";
        return "Chinese";
    }
    // Some languages appear under two codes: "iw" and "in" are the older codes for Hebrew and
    // Indonesian.
    static const std::pair<const char*, const char*> kLanguages[] = {
        {"af", "Afrikaans"},  {"ar", "Arabic"},     {"eu", "Basque"},      {"be", "Belarusian"},
        {"bg", "Bulgarian"},  {"ca", "Catalan"},    {"cs", "Czech"},       {"da", "Danish"},
        {"nl", "Dutch"},      {"en", "English"},    {"et", "Estonian"},    {"fo", "Faroese"},
        {"fi", "Finnish"},    {"fr", "French"},     {"de", "German"},      {"el", "Greek"},
        {"he", "Hebrew"},     {"iw", "Hebrew"},     {"hu", "Hungarian"},   {"is", "Icelandic"},
        {"id", "Indonesian"}, {"in", "Indonesian"}, {"it", "Italian"},     {"ja", "Japanese"},
        {"ko", "Korean"},     {"lv", "Latvian"},    {"lt", "Lithuanian"},  {"nb", "Norwegian"},
        {"nn", "Norwegian"},  {"no", "Norwegian"},  {"pl", "Polish"},      {"pt", "Portuguese"},
        {"ro", "Romanian"},   {"ru", "Russian"},    {"sh", "SerboCroatian"}, {"sr", "SerboCroatian"},
        {"hr", "SerboCroatian"}, {"bs", "SerboCroatian"}, {"sk", "Slovak"}, {"sl", "Slovenian"},
        {"es", "Spanish"},    {"sv", "Swedish"},    {"th", "Thai"},        {"tr", "Turkish"},
        {"uk", "Ukrainian"},  {"vi", "Vietnamese"},
    };
    for (const auto& [code, name] : kLanguages)
        if (language == code) return name;
    return "Unknown";
}

}  // namespace engine
