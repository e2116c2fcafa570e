/*
 * Describes the Linux machine it runs on, from text files under /proc, /sys and /etc and a few
 * system calls, and lists the result as names and values. Read fills one DeviceInfo through a
 * helper for each topic; a helper that finds a source missing goes on to the next one and ends at
 * a fixed default, so no failure is reported. File paths are prefixed with root, so another
 * directory can supply the files, but the system calls still describe the running machine. Current
 * keeps one reading for the life of the process.
 */
#include "platform/engine/io/DeviceInfo.h"

#include "platform/engine/core/Application.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

namespace engine {
namespace {

// Reads to the end of the stream without asking for a size, because files under /proc report a
// size of zero. An empty file gives an empty string, not nothing.
std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Zero bytes are trimmed along with white space, since device-tree strings end in one. The casts
// to unsigned char are needed because isspace is undefined for negative values.
std::string Trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (std::isspace(static_cast<unsigned char>(text[begin])) || text[begin] == '\0')) ++begin;
    while (end > begin && (std::isspace(static_cast<unsigned char>(text[end - 1])) || text[end - 1] == '\0')) --end;
    return std::string(text.substr(begin, end - begin));
}

// "key<tabs or spaces>: value" lines, as /proc/cpuinfo and /proc/meminfo write them.
template <typename Fn>
void ForEachField(const std::string& text, Fn fn) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first colon, so a value may contain more of them. A line without one, such
        // as the blank line between processors, is skipped.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        fn(Trim(std::string_view(line).substr(0, colon)), Trim(std::string_view(line).substr(colon + 1)));
    }
}

// Leading decimal number of text, or nothing.
std::optional<double> Number(const std::string& text) {
    // Demanding a digit first keeps strtod from accepting a sign, leading blanks, "inf" or "nan".
    // Text after the number is ignored: "16314412 kB" gives 16314412.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The range is checked before rounding, so the cast cannot overflow. 2399.6 becomes 2400.
int ClampToInt(double v) {
    if (v < 0) return 0;
    if (v > 2147483647.0) return 2147483647;
    return static_cast<int>(std::lround(v));
}

void ReadProcessor(const std::string& root, DeviceInfo& info) {
    int count = 0;
    std::string type, typeFallback;
    std::optional<double> mhz;
    if (auto cpuinfo = ReadText(root + "/proc/cpuinfo")) {
        ForEachField(*cpuinfo, [&](const std::string& key, const std::string& value) {
            // Each logical processor has a block of its own, so these lines are counted, while the
            // other fields repeat and only the first usable value is kept. The fallback names are
            // held apart so that a "model name" wins even when it comes later.
            if (key == "processor") ++count;
            else if (key == "model name" && type.empty()) type = value;
            // Other architectures name the processor in other fields.
            else if ((key == "Processor" || key == "cpu model" || key == "cpu" || key == "uarch") && typeFallback.empty())
                typeFallback = value;
            else if (key == "cpu MHz" && !mhz) mhz = Number(value);
        });
    }
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1 on the next
    // line.
    if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
    info.processorCount = count > 0 ? count : 1;

    if (!mhz) {
        if (auto khz = ReadText(root + "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")) {
            // The kernel gives this file in kHz: 3600000 becomes 3600 MHz.
            if (auto v = Number(Trim(*khz))) mhz = *v / 1000.0;
        }
    }
    info.processorFrequency = mhz ? ClampToInt(*mhz) : 0;

    if (type.empty()) type = typeFallback;
    if (type.empty()) {
        utsname u{};
        // The last resort is the architecture name, such as x86_64.
        type = uname(&u) == 0 ? u.machine : "Unknown";
    }
    info.processorType = type;
}

void ReadMemory(const std::string& root, DeviceInfo& info) {
    std::optional<double> kib;
    if (auto meminfo = ReadText(root + "/proc/meminfo")) {
        ForEachField(*meminfo, [&](const std::string& key, const std::string& value) {
            if (key == "MemTotal" && !kib) kib = Number(value);
        });
    }
    if (kib) {
        // MemTotal is in units of 1024 bytes and the result in units of 1024 times that: 16314412
        // / 1024 is 15932.04, stored as 15932. The floor matters because ClampToInt rounds to
        // nearest.
        info.systemMemorySize = ClampToInt(std::floor(*kib / 1024.0));
        return;
    }
    // sysconf returns -1 for a value it cannot give, which the tests below catch. The product is
    // formed in double so that it cannot overflow long.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    info.systemMemorySize =
        pages > 0 && pageSize > 0 ? ClampToInt(static_cast<double>(pages) * static_cast<double>(pageSize) / 1048576.0) : 0;
}

// PRETTY_NAME of os-release, with its shell quoting removed.
std::string Distribution(const std::string& root) {
    auto text = ReadText(root + "/etc/os-release");
    // Tried only when the first file cannot be opened, not when it lacks the name.
    if (!text) text = ReadText(root + "/usr/lib/os-release");
    if (!text) return {};
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        // 12 is the length of "PRETTY_NAME=".
        std::string value = Trim(std::string_view(line).substr(12));
        // Quotes come off only as a matching pair around the whole value.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (size_t i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it kept as it is, even another
            // backslash. One at the very end has nothing to escape and stays.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        return unescaped;
    }
    return {};
}

std::string OperatingSystem(const std::string& root) {
    std::string os = "Linux";
    utsname u{};
    if (uname(&u) == 0) {
        os = u.sysname;
        // "6.1.0-18-amd64" -> "6.1.0": the kernel version without the build's suffix.
        std::string release = u.release;
        size_t n = 0;
        while (n < release.size() && (std::isdigit(static_cast<unsigned char>(release[n])) || release[n] == '.')) ++n;
        // A release that does not begin with a digit or a dot leaves n at 0 and is kept whole. The
        // cut can end in a dot, which the next line removes.
        if (n > 0) release = release.substr(0, n);
        while (!release.empty() && release.back() == '.') release.pop_back();
        if (!release.empty()) os += " " + release;
    }
    const std::string distribution = Distribution(root);
    if (!distribution.empty()) os += " " + distribution;
    return os;
}

std::string HostName(const std::string& root) {
    char name[256] = {};
    // One byte less than the zeroed buffer is offered, so the name is terminated even if
    // gethostname cuts it short.
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) return name;
    if (auto text = ReadText(root + "/etc/hostname")) {
        std::string trimmed = Trim(*text);
        if (!trimmed.empty()) return trimmed;
    }
    return "localhost";
}

bool IsMachineId(const std::string& id) {
    // Rejects an empty file or a placeholder word, so that UniqueIdentifier goes on to its next
    // source.
    if (id.size() != 32) return false;
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The machine's id is not handed out as it stands (it is meant to stay on the machine): the
// identifier is an HMAC-SHA256 of it keyed by the application identifier, cut to 32 hex digits,
// stable per machine and application like a phone's per-app device id.
std::string AppSpecificId(const std::string& machineId) {
    const std::string key = Application::identifier();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(machineId.data()),
         machineId.size(), digest, &length);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // 16 digest bytes at two digits each give the 32 characters. A byte of 0xa7 is split into 10
    // and 7 and written as "a7".
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

std::string UniqueIdentifier(const std::string& root, const std::string& hostName) {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (auto text = ReadText(root + file)) {
            std::string id = Trim(*text);
            if (IsMachineId(id)) return AppSpecificId(id);
        }
    }
    // The host name goes through the same hash, so the result has the same form, but it changes
    // when the machine is renamed.
    return AppSpecificId(hostName);
}

std::string Model(const std::string& root) {
    // The first file with a usable answer wins. The device-tree entry serves boards whose firmware
    // offers no DMI tables.
    for (const char* file : {"/sys/class/dmi/id/product_name", "/sys/class/dmi/id/board_name", "/proc/device-tree/model"}) {
        auto text = ReadText(root + file);
        if (!text) continue;
        std::string model = Trim(*text);
        // Firmware placeholders say nothing about the machine.
        if (model.empty() || model == "To Be Filled By O.E.M." || model == "Default string" ||
            model == "System Product Name")
            continue;
        return model;
    }
    return "Linux PC";
}

// A C string passed to Text would convert to bool and print "True", which is why Properties uses
// the ToString results directly.
std::string Text(bool v) { return v ? "True" : "False"; }
std::string Text(int v) { return std::to_string(v); }

}  // namespace

const char* ToString(DeviceType type) {
    switch (type) {
        case DeviceType::Unknown: return "Unknown";
        case DeviceType::Handheld: return "Handheld";
        case DeviceType::Console: return "Console";
        case DeviceType::Desktop: return "Desktop";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new enumerator is not handled.
    return "Unknown";
}

// The argument is ignored: every graphics device type prints as "Null".
const char* ToString(GraphicsDeviceType) { return "Null"; }

const char* ToString(NPOTSupport support) {
    switch (support) {
        case NPOTSupport::None: return "None";
        case NPOTSupport::Restricted: return "Restricted";
        case NPOTSupport::Full: return "Full";
    }
    return "None";
}

DeviceInfo DeviceInfo::Read(const std::string& root) {
    DeviceInfo info;
    info.deviceName = HostName(root);
    info.deviceModel = Model(root);
    info.deviceType = DeviceType::Desktop;
    // Needs deviceName filled in already, as the fallback when no machine id is found. The
    // graphics and feature fields are not touched here and keep the type's defaults.
    info.deviceUniqueIdentifier = UniqueIdentifier(root, info.deviceName);
    info.operatingSystem = OperatingSystem(root);
    ReadProcessor(root, info);
    ReadMemory(root, info);
    return info;
}

const DeviceInfo& DeviceInfo::Current() {
    // Read on the first call and never again, with the language making that initialisation safe
    // across threads. The application identifier goes into the device id, so it must be set before
    // this first call; a later change of it or of the host name does not show.
    static const DeviceInfo info = Read();
    return info;
}

// Values are turned to text here, in a fixed order sorted by name that Lines passes on. A new
// field has to be added to this list by hand to appear in either.
std::vector<std::pair<std::string, std::string>> DeviceInfo::Properties() const {
    return {
        {"deviceModel", deviceModel},
        {"deviceName", deviceName},
        {"deviceType", ToString(deviceType)},
        {"deviceUniqueIdentifier", deviceUniqueIdentifier},
        {"graphicsDeviceID", Text(graphicsDeviceID)},
        {"graphicsDeviceName", graphicsDeviceName},
        {"graphicsDeviceType", ToString(graphicsDeviceType)},
        {"graphicsDeviceVendor", graphicsDeviceVendor},
        {"graphicsDeviceVendorID", Text(graphicsDeviceVendorID)},
        {"graphicsDeviceVersion", graphicsDeviceVersion},
        {"graphicsMemorySize", Text(graphicsMemorySize)},
        {"graphicsMultiThreaded", Text(graphicsMultiThreaded)},
        {"graphicsShaderLevel", Text(graphicsShaderLevel)},
        {"maxTextureSize", Text(maxTextureSize)},
        {"npotSupport", ToString(npotSupport)},
        {"operatingSystem", operatingSystem},
        {"processorCount", Text(processorCount)},
        {"processorFrequency", Text(processorFrequency)},
        {"processorType", processorType},
        {"supportedRenderTargetCount", Text(supportedRenderTargetCount)},
        {"supports3DTextures", Text(supports3DTextures)},
        {"supportsAccelerometer", Text(supportsAccelerometer)},
        {"supportsComputeShaders", Text(supportsComputeShaders)},
        {"supportsGyroscope", Text(supportsGyroscope)},
        {"supportsImageEffects", Text(supportsImageEffects)},
        {"supportsInstancing", Text(supportsInstancing)},
        {"supportsLocationService", Text(supportsLocationService)},
        {"supportsRawShadowDepthSampling", Text(supportsRawShadowDepthSampling)},
        {"supportsRenderTextures", Text(supportsRenderTextures)},
        {"supportsRenderToCubemap", Text(supportsRenderToCubemap)},
        {"supportsShadows", Text(supportsShadows)},
        {"supportsSparseTextures", Text(supportsSparseTextures)},
        {"supportsStencil", Text(supportsStencil)},
        {"supportsVibration", Text(supportsVibration)},
        {"systemMemorySize", Text(systemMemorySize)},
    };
}

std::vector<std::string> DeviceInfo::Lines() const {
    std::vector<std::string> lines;
    // A space, a colon and a tab part name and value, as in "processorCount :", a tab, then "8".
    for (const auto& [name, value] : Properties()) lines.push_back(name + " :\t" + value);
    return lines;
}

}  // namespace engine
