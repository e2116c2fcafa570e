/*
 * Carries out the device functions the client asks for: permissions, dialogs, clipboard, memory
 * use, network type and package installation. Answers to permission and dialog requests go back
 * through DeviceMessages with the caller's request id, while the other functions return theirs
 * directly. DeviceProfile supplies the configured answers and is fetched anew on each call that
 * needs it. Installing is the longest path: the package is checked, copied beside the installed
 * one, renamed over it, and then the client is restarted.
 */
#include "launch/DeviceNativeHelper.h"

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

#include "launch/DeviceActivity.h"
#include "launch/DeviceMessages.h"
#include "launch/DeviceProfile.h"
#include "launch/DialogPrompt.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/Package.h"
#include "platform/engine/assets/ZipArchive.h"

namespace natives {
namespace {

namespace fs = std::filesystem;

// The text shared by the copy and get functions; hold lock for every access to it.
struct Clipboard {
    std::mutex lock;
    std::string text;
};

Clipboard& GetClipboard() {
    static Clipboard* clipboard = new Clipboard;  // other threads may still read it at exit
    return *clipboard;
}

// Call it straight after the failed call: another library call in between may overwrite errno.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// "VmRSS:	  12345 kB" → kilobytes.
double ResidentKbFromStatus() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        if (line.rfind("VmRSS:", 0) != 0) continue;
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
    // Pages to kilobytes: 5000 resident pages of 4096 bytes give 5000 * 4096 / 1024 = 20000.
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
    const nlohmann::json manifest = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    // find is used only on an object. Any other JSON, and text that did not parse, gets the end
    // iterator here and is refused by the next test.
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

// Copies source to a new file in target's folder and renames it over target once it is on disk.
bool ReplaceFile(const std::string& source, const std::string& target, std::string* error) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = ErrnoText("cannot open the package");
        return false;
    }
    const fs::path targetPath(target);
    const fs::path folder = targetPath.has_parent_path() ? targetPath.parent_path() : fs::path(".");
    // The temporary file must lie in the target's folder because rename works only within one file
    // system. For "/data/game.pkg" the pattern is "/data/.game.pkg.install-XXXXXX", and mkstemp
    // replaces the X's in place, so temp then holds the real name.
    std::string temp = (folder / ("." + targetPath.filename().string() + ".install-XXXXXX")).string();
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        *error = ErrnoText("cannot create a file beside the installed package");
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        // A signal interrupted the read before it delivered anything; try again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = ErrnoText("cannot read the package");
            ok = false;
            break;
        }
        if (got == 0) break;
        // write may take less than it was given. If 65536 bytes were read and 40000 written, the
        // next round writes the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                *error = ErrnoText("cannot write the new package");
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok) break;
    }
    // mkstemp creates the file readable and writable by its owner only; the installed package has
    // to be readable by others too.
    if (ok && ::fchmod(out, 0644) != 0) {
        *error = ErrnoText("cannot set the new package's permissions");
        ok = false;
    }
    // The data must be on disk before the rename. Otherwise a power cut could leave the package's
    // name pointing at a file whose contents never arrived.
    if (ok && ::fsync(out) != 0) {
        *error = ErrnoText("cannot flush the new package");
        ok = false;
    }
    ::close(in);
    // close can still report a failed write. An earlier error keeps its own text, since that is
    // the cause worth reporting.
    if (::close(out) != 0 && ok) {
        *error = ErrnoText("cannot close the new package");
        ok = false;
    }
    // rename swaps the file in one step: whoever opens target finds either the old package or the
    // complete new one.
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        *error = ErrnoText("cannot put the new package in place");
        ok = false;
    }
    // On every failure up to here target is untouched, so removing the temporary file restores the
    // state before the call.
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself must survive a power cut too.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure from here on is not reported, because the new package is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

// An unknown type adds a log line but does not end the call: the requester still gets its one
// callback, with the answer IsGranted gives.
void NativeHelper::getPermission(int requestId, int permissionType) {
    const DeviceProfile profile = DeviceProfile::Current();
    const std::string_view name = DeviceProfile::PermissionName(permissionType);
    if (name.empty()) {
        DeviceMessages::LogError("getPermission: unknown permission type " + std::to_string(permissionType) +
                                 ", refused");
    }
    const bool granted = profile.IsGranted(permissionType);
    DeviceMessages::Callback2(kKindGetPermission, granted ? kYes : kNo, requestId);
}

// Without a cancel text the answer is always yes, whatever the profile says or the user types.
// With one, the profile answers, or the user does when it says Ask. Asking reads standard input
// and holds up the calling thread until it is answered.
void NativeHelper::ShowNativeDialog(int requestId, const std::string& title, const std::string& message,
                                    const std::string& ok, const std::string& cancel) {
    const DeviceProfile profile = DeviceProfile::Current();
    bool answer = true;
    if (!cancel.empty()) {
        switch (profile.dialog) {
            case DialogAnswer::Ok: answer = true; break;
            case DialogAnswer::Cancel: answer = false; break;
            case DialogAnswer::Ask:
                // Without a terminal nobody can answer, and reading would wait on or swallow input
                // meant for something else.
                if (::isatty(STDIN_FILENO)) {
                    const auto asked = DialogPrompt::Ask(std::cin, std::cout, title, message, ok, cancel);
                    if (!asked) DeviceMessages::Log("dialog " + std::to_string(requestId) + ": end of input, cancelled");
                    // Input that ended before an answer counts as cancel.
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
    return clipboard.text;
}

// The result is in megabytes: 12345 kB gives about 12.06. If both sources fail it is 0.
float NativeHelper::GetUseMemory() {
    double kb = ResidentKbFromStatus();
    if (kb <= 0) kb = ResidentKbFromStatm();
    return static_cast<float>(kb / 1024.0);
}

int NativeHelper::GetNetworkType() {
    // A network type set in the profile takes precedence over what the engine reports.
    if (const auto forced = DeviceProfile::Current().network) return static_cast<int>(*forced);
    switch (engine::Application::internetReachability()) {
        case engine::NetworkReachability::NotReachable: return static_cast<int>(NetworkType::None);
        case engine::NetworkReachability::ReachableViaLocalAreaNetwork: return static_cast<int>(NetworkType::Wifi);
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork:
            return static_cast<int>(NetworkType::Mobile);
    }
    return static_cast<int>(NetworkType::None);
}

// Installs over the profile's target, or over the running package if none is set. The tests run in
// order and each fills error, so every refusal ends in the single log line at the bottom. Nothing
// is written until CheckPackage has accepted the file.
bool NativeHelper::InstallApk(const std::string& path) {
    std::string target = DeviceProfile::Current().installTarget;
    if (target.empty()) target = engine::Application::packagePath();
    std::string error;
    if (target.empty()) {
        error = "no package is installed";
    } else if (std::error_code ec; !fs::is_regular_file(path, ec)) {
        error = "no package file at " + path;
    } else if (CheckPackage(path, &error)) {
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
