// SelfUpdateManager: a new client package (patched or downloaded whole), the download page, the
// installer and restarts.
//
// File names on disk are made from values the flow checked itself: the target version is an int
// formatted here, and a patch is only taken when the package it must produce has an MD5 of 32
// lower-case hexadecimal digits, which is then part of the patch's file name.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/FileHelper.h"
#include "base/StoredSettingKeys.h"
#include "log/Debugger.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/io/StoredSettings.h"
#include "resources/ResourceManager.h"
#include "update/AndroidInstallApk.h"
#include "update/download/Downloader.h"
#include "update/PatchConfig.h"
#include "update/SelfUpdateHelpers.h"
#include "update/SelfUpdateManager.h"

namespace fs = std::filesystem;

namespace Base {
namespace {

using namespace SelfUpdateHelpers;

// An empty string fails too, so this also serves as the test for whether the configuration named a
// package at all. Upper-case digits are refused.
bool IsMd5(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Query values come from the gateway; encoded so they cannot add keys or change the page.
std::string QueryValue(const std::string& value) {
    std::string out;
    // The unsigned type matters for bytes above 0x7F: a negative char would be widened and print
    // as more than two digits. As it stands, "a&b" becomes "a%26b", and hex has room for the
    // percent sign, two digits and the terminator.
    for (unsigned char c : value) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

void SelfUpdateManager::OpenNewClientUrl() {
    ClearFixGameClientRecord();
    engine::Application::OpenURL(_versionUrl + "?sdk=" + QueryValue(_sdk) + "&platform=" + QueryValue(_platform) +
                                 "&channel=" + QueryValue(_channelName));
    ChangeCurrentUpdateState(UpdateState::OpenNewClientUrl, false);
}

// Fetches patchs.txt and decides between a patch and the whole package. A patch is chosen only if
// the configuration leads to the target version, the channel matches, the patch starts from the
// running code version, and the installed package has the MD5 the patch expects. Any miss ends in
// DownloadNewClient.
void SelfUpdateManager::DownloadPatchConfig() {
    ClearFixGameClientRecord();
    const std::string path = PersistentFile("patchs.txt");
    DownloadControlFile({.url = _patchUrl + "patchs.txt", .url2 = _patchUrl2 + "patchs.txt", .path = path}, [this, path] {
        if (!Exists(path)) {
            _updateProgress.TotalSize = kUnknownPackageSize;
            ChangeCurrentUpdateState(UpdateState::DownloadNewClient, false, {kUnknownPackageSize, 0});
            return;
        }
        const sys::Result<std::string> text = ReadControlFile(path);
        // A read error is carried over into config, so unreadable and unparsable files share the
        // log line below and the same fallback.
        const sys::Result<PatchConfig> config = text ? PatchConfig::Parse(*text) : sys::Result<PatchConfig>(text.error());
        if (!config) Debugger::LogError("patchs.txt: " + config.message() + "; the whole package is downloaded");

        const bool mini = HostCall<bool>("isMiniBuild", _host.isMiniBuild);
        int size = kUnknownPackageSize;
        bool chosen = false;
        // Clears what an earlier run chose. Otherwise a stale patch URL or MD5 could reach the
        // later steps, which test these fields to see whether a patch or an expected MD5 exists.
        _targetMd5.clear();
        _patchFileUrl.clear();
        _patchFileUrl2.clear();
        const double newVersion = config ? GetVersionValue(config->newVersion) : -1;
        // Only the whole part of the version has to match: a value of 12.3 truncates to 12 and
        // fits target 12. The file's version may thus carry a fraction the target lacks.
        if (config && std::trunc(newVersion) == static_cast<double>(_targetVersion)) {
            std::string packageMd5;  // read once, only when a patch asks for it
            for (const PatchConfig::Channel& channel : config->channels) {
                if (channel.sdk != _sdk || channel.platform != _platform || channel.source != _source) continue;
                // Set before any patch is looked for, so that a whole-package download also knows
                // its size and the MD5 to verify. If several channels match and no patch is taken,
                // the last one's values remain.
                size = mini ? channel.size_mini : channel.size_all;
                _targetMd5 = mini ? channel.md5_mini : channel.md5_all;
                const PatchConfig::ChannelPatch* found = nullptr;
                for (const PatchConfig::ChannelPatch& patch : channel.patchs) {
                    // Versions are compared as floating-point values, so equality is replaced by a
                    // tolerance: 1.20 and 1.204 count as the same, 1.20 and 1.22 do not. The first
                    // patch that fits is used.
                    if (std::fabs(GetVersionValue(patch.oldVersion) - ResourceManager::CodeVersion) < 0.01) {
                        found = &patch;
                        break;
                    }
                }
                if (found == nullptr) continue;
                if (packageMd5.empty()) packageMd5 = FileHelper::GetFileMd5(engine::Application::packagePath());
                // A patch applies only to the exact package it was made from. On a mismatch the
                // search goes on, as another matching channel may list a patch for this package.
                if (packageMd5 != (mini ? found->oldmd5_mini : found->oldmd5_all)) continue;
                if (!IsMd5(_targetMd5)) {
                    Debugger::LogError("patchs.txt: the new package's MD5 \"" + _targetMd5.substr(0, 40) +
                                       "\" is not 32 lower-case hex digits; the patch is refused");
                    // Leaves chosen false and the patch URLs empty, with size still that of the
                    // whole package.
                    break;
                }
                const std::string& name = mini ? found->patch_mini : found->patch_all;
                _patchFileUrl = _patchUrl + name;
                _patchFileUrl2 = _patchUrl2 + name;
                // Replaces the whole package's size with the patch's, since the patch is now what
                // will be downloaded and shown as the total.
                size = mini ? found->size_mini : found->size_all;
                chosen = true;
                break;
            }
        }
        RemoveLogged(path);
        _updateProgress.TotalSize = size;
        ChangeCurrentUpdateState(chosen ? UpdateState::DownloadNewClientPatch : UpdateState::DownloadNewClient, false,
                                 {size, 0});
    });
}

// _currentDownloader tells a first call from a repeated one. The first starts the patch download;
// a call that finds a transfer still held, running or failed, drops it and turns to the whole
// package.
void SelfUpdateManager::DownloadNewClientPatch() {
    if (_currentDownloader) {
        // Asked again while (or after) the patch was downloading: the whole package instead.
        BeginOperation();
        _currentDownloader->Dispose();
        _currentDownloader.reset();
        _controlDownloader.reset();
        _updateProgress.TotalSize = kUnknownPackageSize;
        ChangeCurrentUpdateState(UpdateState::DownloadNewClient, true, {kUnknownPackageSize, 0});
        return;
    }
    // Needs a choice made by DownloadPatchConfig. A valid MD5 alone is not enough, because it is
    // also set when only the whole package fits; the URL is what marks a chosen patch.
    if (!IsMd5(_targetMd5) || _patchFileUrl.empty()) {
        Debugger::LogError("DownloadNewClientPatch: no patch was chosen");
        Fail(kFailMissing);
        return;
    }
    // GenerateNewClient builds this same name again from the version and MD5 instead of being
    // handed the path, so the two must change together.
    const std::string path = PersistentFile(std::to_string(_targetVersion) + "_" + _targetMd5 + ".patch");
    // The transfer stays current after a failure, so that running the step again gives up the patch.
    const ControlFile patch{
        .url = _patchFileUrl, .url2 = _patchFileUrl2, .path = path, .reportProgress = true, .holdAsCurrent = true};
    DownloadControlFile(patch, [this, path] {
        if (!Exists(path)) {
            Fail(kFailMissing);
            return;
        }
        // Released on success only, so that a later call is not mistaken for a retry of a failed
        // download.
        _currentDownloader.reset();
        ChangeCurrentUpdateState(UpdateState::GenerateNewClient, true);
    });
}

// Builds the new package from the patch and accepts it only if its MD5 is the one the
// configuration gave. Without a usable patch file it turns to the whole package.
void SelfUpdateManager::GenerateNewClient() {
    const std::string newPackage = PackagePath(_targetVersion);
    const std::string patch =
        IsMd5(_targetMd5) ? PersistentFile(std::to_string(_targetVersion) + "_" + _targetMd5 + ".patch") : std::string();
    if (patch.empty() || !Exists(patch)) {
        _updateProgress.TotalSize = kUnknownPackageSize;
        ChangeCurrentUpdateState(UpdateState::DownloadNewClient, true, {kUnknownPackageSize, 0});
        return;
    }
    const int result = AndroidInstallApk::GreateNewApk(newPackage, patch);
    // Removed whether or not patching worked. After a failure, running this step again finds no
    // patch and so moves on to the whole package instead of repeating the same attempt.
    RemoveLogged(patch);
    if (result == 0 && FileHelper::GetFileMd5(newPackage) == _targetMd5) {
        ChangeCurrentUpdateState(UpdateState::InstallNewClient, true);
        return;
    }
    // Fail receives the patcher's own code when it is nonzero; a zero result here means the
    // package was made but has the wrong MD5.
    const int code = result != 0 ? result : kFailPackageMd5;
    if (result == 0) Debugger::LogError("GenerateNewClient: the patched package's MD5 is not " + _targetMd5);
    // InstallNewClient takes whatever lies at this path, so a partial or wrong package must not
    // stay there.
    if (Exists(newPackage)) RemoveLogged(newPackage);
    Fail(code);
}

void SelfUpdateManager::DownloadNewClient() {
    const std::string downloadName = HostCall<std::string>("DownloadName", _host.downloadName);
    const std::string path = PackagePath(_targetVersion);
    const std::string name = "_" + downloadName + ".apk";
    const ControlFile package{.url = _patchUrl + name, .url2 = _patchUrl2 + name, .path = path, .reportProgress = true};
    DownloadControlFile(package, [this, path] {
        // The file's presence is the test for success. When neither address delivered it, the
        // player is sent to the download page rather than shown a failure.
        if (!Exists(path)) {
            ChangeCurrentUpdateState(UpdateState::OpenNewClientUrl, true);
            return;
        }
        // When the patch configuration named the package, only that package is installed.
        if (IsMd5(_targetMd5) && FileHelper::GetFileMd5(path) != _targetMd5) {
            Debugger::LogError("DownloadNewClient: the downloaded package's MD5 is not " + _targetMd5);
            RemoveLogged(path);
            Fail(kFailPackageMd5);
            return;
        }
        ChangeCurrentUpdateState(UpdateState::InstallNewClient, true);
    });
}

// Relies on GenerateNewClient or DownloadNewClient having left the package at this path; both
// build it from _targetVersion in the same way.
void SelfUpdateManager::InstallNewClient() {
    AndroidInstallApk::InstallApk(PackagePath(_targetVersion));
    ChangeCurrentUpdateState(UpdateState::InstallNewClient, false);
}

// Restarts the game, counting the restarts made for a repair. With the counter at 0 the first
// repair restart stores 1 and the second stores 2; the third call finds 2, resets the records and
// shows a dialog instead of restarting, which ends the loop.
void SelfUpdateManager::RestartClient() {
    // Read before ClearFixGameClientRecord runs further down, since that call clears the repair
    // record.
    const bool repair = IsFixGameClient();
    if (repair && Store().GetInt(Base::StoredSettingKeys::kFixGameClientTimes, 0) >= 2) {
        Store().SetInt(Base::StoredSettingKeys::kFixGameClientTimes, 0);
        Store().SetInt(Base::StoredSettingKeys::kRestartTimes, 0);
        Store().SetInt(Base::StoredSettingKeys::kFixGameClient, 0);
        // Written out before the dialog appears, because its button may quit the game.
        Store().Save();
        auto text = [this](const std::string& key) { return HostCall<std::string>("GetLanguage", _host.getLanguage, key); };
        if (_host.showOneButtonDialog) {
            const std::string title = text("COMMON_TIP");
            const std::string message = text("SELFUPDATE_CAN_NOT_FIXCLIENT");
            const std::string ok = text("COMMON_OK");
            Guarded("showOneButtonDialog", [&] {
                // The button may be pressed after this method has returned, so its closure
                // captures only this and none of the local strings.
                _host.showOneButtonDialog(title, message, ok, [this] {
                    if (_host.quitGame) Guarded("quitGame", _host.quitGame);
                });
            });
        } else {
            Debugger::LogError("RestartClient: the client cannot be repaired, and there is no dialog to say so");
        }
        return;
    }
    if (repair) Store().SetInt(Base::StoredSettingKeys::kFixGameClientTimes, Store().GetInt(Base::StoredSettingKeys::kFixGameClientTimes, 0) + 1);
    ClearFixGameClientRecord();
    if (_host.restartGame) {
        Guarded("RestartGame", _host.restartGame);
    } else {
        Debugger::LogError("RestartClient: no host to restart the game");
    }
}

}  // namespace Base
