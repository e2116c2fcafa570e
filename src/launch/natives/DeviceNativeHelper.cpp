/*
 * Answers the host's device requests: permissions, dialogs, clipboard, memory use, network type
 * and package installation. Permission and dialog results go back as messages carrying the request
 * id, while the others return their value directly. The profile is read anew on each call that
 * depends on it, so nothing from it is cached here. Installing runs in a strict order: find the
 * target, check the package, replace the file, then restart the client.
 */
#include "launch/natives/DeviceNativeHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "launch/natives/DeviceActivity.h"
#include "launch/natives/DeviceMessages.h"
#include "launch/natives/DeviceProfile.h"
#include "launch/natives/DialogPrompt.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/assets/ZipArchive.h"
#include "platform/sys/ReplaceFile.h"

namespace natives {
namespace {

namespace fs = std::filesystem;

// Shared by the two clipboard calls; text is read and written only with lock held.
struct Clipboard {
    std::mutex lock;
    std::string text;
};

Clipboard& GetClipboard() {
    static Clipboard* clipboard = new Clipboard;  // other threads may still read it at exit
    return *clipboard;
}

// Reads errno, so call it straight after the failing call, before anything else can change it.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// "VmRSS:	  12345 kB" → kilobytes.
double ResidentKbFromStatus() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) != 0) continue;
        // Six is the length of "VmRSS:"; the stream then skips the padding before the number. A
        // missing or different unit gives 0, which sends GetUseMemory to its second source.
        std::istringstream fields(line.substr(6));
        double kb = 0;
        std::string unit;
        if (fields >> kb >> unit && unit == "kB") return kb;
        return 0;
    }
    return 0;
}

// "size resident shared ..." in pages.
double ResidentKbFromStatm() {
    std::ifstream in("/proc/self/statm");
    double sizePages = 0, residentPages = 0;
    if (!(in >> sizePages >> residentPages)) return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Pages become kilobytes: 3000 pages of 4096 bytes give 12000. sysconf returns -1 on failure,
    // and that yields 0.
    return pageSize > 0 ? residentPages * static_cast<double>(pageSize) / 1024.0 : 0;
}

// A package of this application: a zip whose manifest names the installed identifier.
bool CheckPackage(const std::string& path, std::string* error) {
    std::string zipError;
    const auto archive = engine::ZipArchive::OpenFile(path, &zipError);
    if (!archive) {
        *error = "not a package (" + zipError + ")";
        return false;
    }
    const auto* entry = archive->Find(engine::Package::kManifestEntry);
    std::vector<uint8_t> bytes;
    if (!entry || !archive->Read(*entry, bytes, &zipError, 1 << 20)) {
        *error = "no readable " + std::string(engine::Package::kManifestEntry);
        return false;
    }
    // The last argument turns exceptions off, so broken JSON gives a discarded value that is not
    // an object and ends in the error below.
    const nlohmann::json manifest = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    // Looks the key up only in an object; for anything else the end iterator stands for "not
    // found".
    const auto id = manifest.is_object() ? manifest.find("identifier") : manifest.end();
    if (!manifest.is_object() || id == manifest.end() || !id->is_string()) {
        *error = "its manifest names no identifier";
        return false;
    }
    const std::string installed = engine::Application::identifier();
    if (id->get_ref<const std::string&>() != installed) {
        *error = "it is the package of " + id->get<std::string>() + ", not of " + installed;
        return false;
    }
    return true;
}

// Copies source over target as a whole, on disk before it takes the name: a torn package would no
// longer start. The copy is world-readable whatever the umask, as an installed package must be.
bool ReplaceFile(const std::string& source, const std::string& target, std::string* error) {
    // The source is opened before the replacement begins, so an unreadable package leaves the
    // target untouched.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = ErrnoText("cannot open the package");
        return false;
    }
    // The callback fills the new file through the descriptor out. An error it returns makes the
    // replacement fail, and its message reaches the caller through replaced.
    const sys::Result<> replaced = sys::ReplaceFileAtomically(
        target,
        [&](int out) -> sys::Result<> {
            std::vector<char> buffer(1 << 16);
            for (;;) {
                const ssize_t got = ::read(in, buffer.data(), buffer.size());
                // Interrupted by a signal before any data arrived, so the read is repeated. A
                // result of 0 further down is the end of the file.
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return sys::Fail(ErrnoText("cannot read the package"));
                if (got == 0) break;
                if (auto put = sys::WriteFully(out, buffer.data(), static_cast<size_t>(got), "the new package"); !put) {
                    return put;
                }
            }
            // Set on the open descriptor, before the file takes the target's name, so the package
            // never appears there with narrower permissions.
            if (::fchmod(out, 0644) != 0) return sys::Fail(ErrnoText("cannot set the new package's permissions"));
            return {};
        },
        sys::Durability::Synced);
    ::close(in);
    if (!replaced) *error = replaced.message();
    return replaced.ok();
}

}  // namespace

void NativeHelper::getPermission(int requestId, int permissionType) {
    const DeviceProfile profile = DeviceProfile::Current();
    const std::string_view name = DeviceProfile::PermissionName(permissionType);
    // An unknown type is logged but still gets its answer below, so the host is not left waiting
    // for the request.
    if (name.empty()) {
        DeviceMessages::LogError("getPermission: unknown permission type " + std::to_string(permissionType) +
                                 ", refused");
    }
    const bool granted = profile.IsGranted(permissionType);
    DeviceMessages::Callback2(kKindGetPermission, granted ? kYes : kNo, requestId);
}

void NativeHelper::ShowNativeDialog(int requestId, const std::string& title, const std::string& message,
                                    const std::string& ok, const std::string& cancel) {
    const DeviceProfile profile = DeviceProfile::Current();
    // Stays true for a dialog without a cancel label, whatever the profile says.
    bool answer = true;
    if (!cancel.empty()) {
        switch (profile.dialog) {
            case DialogAnswer::Ok: answer = true; break;
            case DialogAnswer::Cancel: answer = false; break;
            case DialogAnswer::Ask:
                // Asks only at a terminal; with input from a pipe or a file the dialog is
                // cancelled at once instead of consuming that input.
                if (::isatty(STDIN_FILENO)) {
                    const auto asked = DialogPrompt::Ask(std::cin, std::cout, title, message, ok, cancel);
                    if (!asked) DeviceMessages::Log("dialog " + std::to_string(requestId) + ": end of input, cancelled");
                    // No value means that the input ended before an answer was given, which counts
                    // as cancel.
                    answer = asked.value_or(false);
                } else {
                    DeviceMessages::Log("dialog " + std::to_string(requestId) + " \"" + title +
                                        "\": standard input is not a terminal, cancelled");
                    answer = false;
                }
                break;
        }
    } else if (profile.dialog == DialogAnswer::Ask && ::isatty(STDIN_FILENO)) {
        DialogPrompt::Ask(std::cin, std::cout, title, message, ok, cancel);  // shown; its only answer is OK
    }
    // Every path above ends here, so each call sends exactly one answer.
    DeviceMessages::Callback2(kKindNativeDialog, answer ? kYes : kNo, requestId);
}

void NativeHelper::CopyTextToClipboard(const std::string& text) {
    Clipboard& clipboard = GetClipboard();
    std::lock_guard<std::mutex> guard(clipboard.lock);
    clipboard.text = text;
}

std::string NativeHelper::GetTextFromClipboard() {
    Clipboard& clipboard = GetClipboard();
    std::lock_guard<std::mutex> guard(clipboard.lock);
    // The copy to return is made before the guard unlocks, so a concurrent CopyTextToClipboard
    // cannot change it halfway.
    return clipboard.text;
}

float NativeHelper::GetUseMemory() {
    double kb = ResidentKbFromStatus();
    // 0 stands for "not found" in both readers, so the second runs only if the first had no
    // figure. 12345 kB comes out as about 12.06.
    if (kb <= 0) kb = ResidentKbFromStatm();
    return static_cast<float>(kb / 1024.0);
}

int NativeHelper::GetNetworkType() {
    // A network set in the profile wins, and the machine is then not asked. The enum's numbers are
    // what the host receives, so renumbering them would change the answers.
    if (const auto forced = DeviceProfile::Current().network) return static_cast<int>(*forced);
    switch (engine::Application::internetReachability()) {
        case engine::NetworkReachability::NotReachable: return static_cast<int>(NetworkType::None);
        case engine::NetworkReachability::ReachableViaLocalAreaNetwork: return static_cast<int>(NetworkType::Wifi);
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork:
            return static_cast<int>(NetworkType::Mobile);
    }
    // Reached only for a reachability value that the switch does not name.
    return static_cast<int>(NetworkType::None);
}

bool NativeHelper::InstallApk(const std::string& path) {
    std::string target = DeviceProfile::Current().installTarget;
    // The profile's target comes first, and the running package's own path is the fallback.
    if (target.empty()) target = engine::Application::packagePath();
    std::string error;
    if (target.empty()) {
        error = "no package is installed";
    } else if (std::error_code ec; !fs::is_regular_file(path, ec)) {
        error = "no package file at " + path;
    } else if (CheckPackage(path, &error)) {
        // The restart follows only a completed replacement. Each failing step leaves its reason in
        // error for the single log line at the end.
        if (ReplaceFile(path, target, &error)) {
            DeviceMessages::Log("InstallApk: " + path + " installed as " + target + ", restarting");
            Activity::RestartClient();
            return true;
        }
    }
    DeviceMessages::LogError("InstallApk: " + path + " not installed: " + error);
    return false;
}

}  // namespace natives
