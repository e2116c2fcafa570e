// SelfUpdateManager: start, the state machine, the gateway and the server's version file.
#include "update/SelfUpdateManager.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "base/FileHelper.h"
#include "base/StoredSettingKeys.h"
#include "log/Debugger.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/io/StoredSettings.h"
#include "net/NetworkHelper.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "update/download/Downloader.h"
#include "update/GatewayConfig.h"
#include "update/SelfUpdateHelpers.h"

namespace fs = std::filesystem;

namespace Base {

// Drives an update as a chain of steps: ChangeCurrentUpdateState records and shows a step,
// ExcuteCurrentUpdateState dispatches to its handler, and the handler moves the chain on or ends
// in Fail, which leaves the step in place for another run. Control files go through
// DownloadControlFile, whose completion callback continues the chain. Each such transfer takes a
// new operation number, and callbacks holding an older one are dropped. The gateway step must
// precede the version step, because it fills the resource URLs and download settings later
// transfers use. _targetVersion and _resourceCrc carry the version comparison's result onwards.
std::mutex SelfUpdateManager::_threadLock;
std::mutex SelfUpdateManager::_saveThreadLock;

namespace {

using namespace SelfUpdateHelpers;

// Empty parts are kept: "a  b" split at a space gives "a", "" and "b", and an empty text gives one
// empty part. The result therefore has at least one element, which lets callers use front()
// without a check.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The integer part of a version, when it is one an int holds.
std::optional<int> IntegerPart(double version) {
    // Converting a double outside int's range is undefined behaviour, so the range is tested
    // before the cast. The fraction is cut towards zero: 2.6 gives 2.
    if (!std::isfinite(version)) return std::nullopt;
    const double whole = std::trunc(version);
    if (whole < static_cast<double>(INT_MIN) || whole > static_cast<double>(INT_MAX)) return std::nullopt;
    return static_cast<int>(whole);
}

// Client versions are compared by whole part only: with a CodeVersion of 2.6 this is 2, so an
// offered 2.9 is not newer and 3.0 is.
int CodeVersionInteger() { return static_cast<int>(std::trunc(ResourceManager::CodeVersion)); }

// A decimal number as versions are written ("2.6", "3"); no exponent, sign only as "-".
std::optional<double> ParseDecimal(std::string_view text) {
    double value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // An empty text is refused before begin is dereferenced.
    if (begin == end || *begin == '+') return std::nullopt;
    const auto [stop, ec] = std::from_chars(begin, end, value, std::chars_format::fixed);
    // The whole text must be consumed: "2.6.1" stops at the second point and "1e3" at the "e", so
    // both are refused. from_chars also accepts "inf" and "nan", which the isfinite test turns
    // away.
    if (ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Rejects a sign, spaces, trailing characters and values above 4294967295. With trailing
// characters, as in "12x", out has already been set to 12 when false is returned, so use it only
// after true.
bool ParseUnsigned32(std::string_view text, uint32_t& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// The callback is bound here so that the step can be called before the first state change. It
// captures this, which relies on the object not being copied.
SelfUpdateManager::SelfUpdateManager() { _updateStep.CallBack = [this] { ExcuteCurrentUpdateState(); }; }

// A running save works on this object's members, and destroying a std::thread that is still
// joinable ends the process, so the save has to end first.
SelfUpdateManager::~SelfUpdateManager() { WaitForSave(); }

// Start already calls into the host, so the hooks belong here before it. A hook left unset is
// skipped, or yields an empty value through HostCall.
void SelfUpdateManager::SetHost(UpdateHost host) { _host = std::move(host); }

size_t SelfUpdateManager::NeedUpdateCount() const {
    // Resource workers change the key set while a download runs, so even reading its size needs
    // the lock.
    std::lock_guard<std::mutex> guard(_threadLock);
    return _needUpdateResources.size();
}

// ---- The state machine ----

void SelfUpdateManager::StopTransfers() {
    // Comes before the transfers are disposed: a completion that still arrives then holds an old
    // operation number and is ignored. It also clears _busy, so the next step is not refused as
    // still running.
    BeginOperation();
    _resourceDownloadActive = false;
    // The loop goes over the members' addresses, so that reset() empties the members themselves
    // and not copies of the shared pointers.
    for (std::shared_ptr<Downloader>* transfer : {&_currentDownloader, &_controlDownloader}) {
        if (*transfer) (*transfer)->Dispose();
        transfer->reset();
    }
    // Waits last: once the transfers are disposed, their workers can no longer start another save
    // behind this wait.
    WaitForSave();
}

void SelfUpdateManager::Start(ShowUpdateStep onShowUpdateStep, ShowUpdateProgress onShowUpdateProgress,
                              ShowUpdateStepFail onShowUpdateStepFail) {
    if (_host.startUpdate) Guarded("StartUpdate", _host.startUpdate);
    _onShowUpdateStep = std::move(onShowUpdateStep);
    _onShowUpdateProgress = std::move(onShowUpdateProgress);
    _onShowUpdateStepFail = std::move(onShowUpdateStepFail);

    // A flow started again forgets whatever the last one left running.
    StopTransfers();
    // A working copy left by a download given up above must not be saved over the list later.
    _currentResourclist.reset();
    {
        // The entries point at records owned by _checkedList, so none may survive from an earlier
        // download into the next one.
        std::lock_guard<std::mutex> guard(_saveThreadLock);
        _finishDatas.clear();
    }
    _needRestart = false;
    _needReload = false;
    _targetVersion = -1;
    _targetMd5.clear();
    InstallLeftOverPackageOrCheck();
}

// Chooses the first step of a run: installing a package already on disk when its whole version is
// above the client's, otherwise the network check. Packages examined before a usable one is found
// are deleted.
void SelfUpdateManager::InstallLeftOverPackageOrCheck() {
    const fs::path folder(engine::Application::persistentDataPath());
    std::vector<fs::path> packages;
    std::error_code ec;
    // Paths are collected first because the loop further down deletes files from this same folder.
    // A folder that cannot be listed sets ec and ends the loop, and the flow goes on with what was
    // found.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->path().extension() == ".apk" && it->is_regular_file(typeError)) packages.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the choice repeatable. The order is that of
    // the path text, not of the version numbers.
    std::sort(packages.begin(), packages.end());

    const int codeVersion = CodeVersionInteger();
    // With a client at 2.6, "2_game.apk" gives 2, which is not above 2, and is deleted.
    // "3_game.apk" splits into "3" and "game", gives 3, and is installed. "3.5_x.apk" also gives
    // 3, but counts only if "3_game.apk" exists.
    for (const fs::path& package : packages) {
        const std::string name = package.stem().string();
        const std::vector<std::string> parts = Split(name, '_');
        Debugger::LogError("filename : " + name + " " + std::to_string(parts.size()));
        if (const std::optional<double> version = ParseDecimal(parts.front())) {
            Debugger::LogError("version : " + parts.front());
            const std::optional<int> whole = IntegerPart(*version);
            if (whole && *whole > codeVersion) {
                // The installer takes the package under its own name; only that file is installed.
                std::error_code existsError;
                if (fs::exists(PackagePath(*whole), existsError)) {
                    _targetVersion = *whole;
                    ChangeCurrentUpdateState(UpdateState::InstallNewClient, true);
                    return;
                }
            }
        }
        // Reached when the name does not begin with a version, the version is not newer, or the
        // file the installer would take is absent.
        RemoveLogged(package.string());
    }
    ChangeCurrentUpdateState(UpdateState::CheckNetWork, true);
}

// Steps run at once are nested calls: the handler may change the state again before this returns,
// so afterwards _updateStep can already name a later step. Callers do nothing after it for that
// reason.
void SelfUpdateManager::ChangeCurrentUpdateState(UpdateState state, bool autoexcute, std::vector<int64_t> arg) {
    _waitingAfterFailure.reset();
    _updateStep.State = state;
    _updateStep.CallBack = [this] { ExcuteCurrentUpdateState(); };
    _updateStep.showTip = !autoexcute;
    _updateStep.arg = std::move(arg);
    // The screen learns of the step before it runs, so progress and failures reported by the
    // handler belong to a step already shown.
    ShowStep();
    if (autoexcute) ExcuteCurrentUpdateState();
}

void SelfUpdateManager::ExcuteCurrentUpdateState() {
    // Running the step again ends the wait after a failure, so WaitingAfterFailure() is empty
    // until the step fails anew.
    _waitingAfterFailure.reset();
    const UpdateState state = _updateStep.State;
    // The resource and patch downloads handle a repeated call themselves (resume, give up the patch).
    if (_busy && state != UpdateState::DownloadServerResource && state != UpdateState::DownloadNewClientPatch) {
        Debugger::LogWarning(std::string("SelfUpdateManager: ") + ToString(state) + " is still running");
        return;
    }
    // Without a default case, the compiler can warn when an UpdateState value is added and not
    // handled here.
    switch (state) {
        case UpdateState::CheckNetWork: CheckNetWork(); break;
        case UpdateState::DownloadGateway: DownloadGateway(); break;
        case UpdateState::SetResourceUrl: SetResourceUrl(); break;
        case UpdateState::ComparServerVersion: ComparServerVersion(); break;
        case UpdateState::DownloadNewVersionTip: DownloadNewVersionTip(); break;
        case UpdateState::CheckLoacalResource: CheckLoacalResource(); break;
        case UpdateState::DownloadResourceList: DownloadResourceList(); break;
        case UpdateState::ComparServerResource: ComparServerResource(); break;
        case UpdateState::DownloadServerResource: DownloadServerResource(); break;
        case UpdateState::OpenNewClientUrl: OpenNewClientUrl(); break;
        case UpdateState::DownloadPatchConfig: DownloadPatchConfig(); break;
        case UpdateState::DownloadNewClientPatch: DownloadNewClientPatch(); break;
        case UpdateState::GenerateNewClient: GenerateNewClient(); break;
        case UpdateState::DownloadNewClient: DownloadNewClient(); break;
        case UpdateState::InstallNewClient: InstallNewClient(); break;
        case UpdateState::RestartClient: RestartClient(); break;
        case UpdateState::ReloadConfigs: ReloadConfigs(); break;
        case UpdateState::UpdateFinish: UpdateFinish(); break;
    }
}

// The screen receives the live step by reference, so its CallBack is the one that continues the
// flow. An exception from the screen is logged and the step still runs.
void SelfUpdateManager::ShowStep() {
    if (_onShowUpdateStep) Guarded("onShowUpdateStep", [&] { _onShowUpdateStep(_updateStep); });
}

void SelfUpdateManager::ReportProgress() {
    if (_onShowUpdateProgress) Guarded("onShowUpdateProgress", [&] { _onShowUpdateProgress(_updateProgress); });
}

void SelfUpdateManager::Fail(int code) {
    Debugger::LogWarning(std::string("SelfUpdateManager: ") + ToString(_updateStep.State) + " failed with " +
                         std::to_string(code));
    // Recorded before the screen is told, because the fail callback may run the step again at
    // once. That run clears the record, and setting it afterwards would leave a stale failure
    // behind.
    _waitingAfterFailure = StepFailure{_updateStep.State, code, ++_failures};
    if (_onShowUpdateStepFail) Guarded("onShowUpdateStepFail", [&] { _onShowUpdateStepFail(code); });
}

// Raising the number makes earlier callbacks stale: a transfer started as operation 7 finds
// _operation at 8 and does nothing. The caller sets _busy again if its work is asynchronous.
uint64_t SelfUpdateManager::BeginOperation() {
    _busy = false;
    return ++_operation;
}

void SelfUpdateManager::DownloadControlFile(ControlFile file, std::function<void()> onEnd) {
    // With a CRC the old copy is left in place, so the step's onEnd has to check which file it
    // finds.
    if (file.crc == 0) {
        std::error_code ec;
        fs::remove(file.path, ec);
    }
    const uint64_t operation = BeginOperation();
    _busy = true;
    // A held transfer stays current when it ends; the step's onEnd clears it on success.
    auto onFinish = [this, operation, onEnd = std::move(onEnd)](const Downloader::TempArgs&) {
        if (!IsCurrent(operation)) return;
        // Cleared before onEnd, because onEnd usually starts the next step directly and
        // ExcuteCurrentUpdateState would refuse it while _busy is set.
        _busy = false;
        _controlDownloader.reset();
        onEnd();
    };
    Downloader::ProgressCallback onProgress;
    if (file.reportProgress) {
        onProgress = [this, operation](const Downloader::ProgressParam& progress) {
            // Progress from a replaced transfer must not overwrite the fraction of the one now
            // running.
            if (!IsCurrent(operation)) return;
            _updateProgress.Progreess = progress.fraction;
            ReportProgress();
        };
    }
    std::vector<DownloadFile> files;
    files.emplace_back(file.url, file.url2, file.path, kControlFileSize, file.crc, file.uncompress);
    auto downloader = Downloader::DownloadFiles(std::move(files), std::move(onFinish), std::move(onProgress));
    // onFinish may already have run inside DownloadFiles. Then _busy is false or a newer operation
    // has begun, and storing this finished transfer would hide the newer one or look like a
    // download still in flight.
    if (IsCurrent(operation) && _busy) {
        _controlDownloader = downloader;
        if (file.holdAsCurrent) _currentDownloader = downloader;
    }
}

// The size is checked before the buffer is allocated, so an oversized file costs no memory. An
// empty file reads successfully as an empty text, and rejecting that is left to the parser.
sys::Result<std::string> SelfUpdateManager::ReadControlFile(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return sys::Fail("cannot be read: " + ec.message(), kFailMissing);
    if (size > kControlFileLimit) {
        return sys::Fail(std::to_string(size) + " bytes, more than a control file has", kFailUnreadable);
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // Also catches a file that became shorter after its size was taken, since read() then fails at
    // the early end.
    if (!in) return sys::Fail("cannot be read", kFailMissing);
    return text;
}

std::string SelfUpdateManager::PersistentFile(const std::string& name) {
    return engine::Application::persistentDataPath() + "/" + name;
}

// Version 3 gives "3_game.apk" in the persistent folder. InstallLeftOverPackageOrCheck reads the
// number back from the part before the underscore, so the two must change together.
std::string SelfUpdateManager::PackagePath(int version) { return PersistentFile(std::to_string(version) + "_game.apk"); }

// Only a stored 1 means repair mode; a missing key reads as 0.
bool SelfUpdateManager::IsFixGameClient() { return Store().GetInt(Base::StoredSettingKeys::kFixGameClient, 0) == 1; }

double SelfUpdateManager::GetVersionValue(std::string_view text) { return ParseDecimal(text).value_or(-1); }

// "3.2 1234567 3.2.0" gives version 3, list CRC 1234567 and the text "3.2.0". Only line ends are
// trimmed, so a doubled or trailing space adds an empty field and fails with kFailUnreadable. The
// version is checked before the CRC, so its code wins when both are bad.
sys::Result<SelfUpdateManager::ServerVersion> SelfUpdateManager::ParseVersionFile(std::string_view text) {
    // A line end after the last field is not part of it.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const std::vector<std::string> fields = Split(text, ' ');
    if (fields.size() != 3) return sys::Fail(std::to_string(fields.size()) + " fields instead of 3", kFailUnreadable);
    const std::optional<double> version = ParseDecimal(fields[0]);
    const std::optional<int> whole = version ? IntegerPart(*version) : std::nullopt;
    if (!whole) return sys::Fail("the version is not a number", kFailVersionNumber);
    ServerVersion server;
    if (!ParseUnsigned32(fields[1], server.listCrc)) {
        return sys::Fail("the list CRC is not an unsigned integer", kFailVersionCrc);
    }
    server.version = *whole;
    server.versionStr = fields[2];
    return server;
}

void SelfUpdateManager::ClearFixGameClientRecord() {
    Store().SetInt(Base::StoredSettingKeys::kRestartTimes, 0);
    Store().SetInt(Base::StoredSettingKeys::kFixGameClient, 0);
    Store().Save();
}

// ---- The network check, the gateway, the version file and the client package ----

void SelfUpdateManager::CheckNetWork() {
    if (NetworkHelper::GetNetWorkType() == NetworkType::NT_NONE) {
        Fail(kFailMissing);
        return;
    }
    ChangeCurrentUpdateState(UpdateState::DownloadGateway, true);
}

// The next step is set without running it: the flow pauses here until the screen calls CallBack.
void SelfUpdateManager::DownloadGateway() {
    FetchGateway([this] { ChangeCurrentUpdateState(UpdateState::SetResourceUrl, false); });
}

// Shared by the gateway step and by a retry of SetResourceUrl; onFetched decides how each goes on.
// The state is not changed here, so a failure is reported under whichever step asked.
void SelfUpdateManager::FetchGateway(std::function<void()> onFetched) {
    if (_host.clearServerAddresses) Guarded("clearServerAddresses", _host.clearServerAddresses);
    const std::string url = HostCall<std::string>("GetGatewayUrl", _host.getGatewayUrl);
    const std::string url2 = HostCall<std::string>("GetGatewayUrl2", _host.getGatewayUrl2);
    Debugger::Log("GatewayUrl : " + url);
    Debugger::Log("GatewayUrl2 : " + url2);
    const std::string path = PersistentFile("gateway.txt");
    // No CRC is given, so the old copy is deleted first and the Exists test below can only be
    // satisfied by this transfer.
    DownloadControlFile({.url = url, .url2 = url2, .path = path}, [this, path, onFetched = std::move(onFetched)] {
        if (!Exists(path)) {
            Fail(kFailMissing);
            return;
        }
        onFetched();
    });
}

void SelfUpdateManager::SetResourceUrl() {
    // A gateway file that could not be read was deleted then: this try reads a fresh copy.
    if (!Exists(PersistentFile("gateway.txt"))) {
        // Applies the configuration directly instead of changing state, so the retry stays within
        // this step and does not wait for the screen a second time.
        FetchGateway([this] { ApplyGatewayConfig(); });
        return;
    }
    ApplyGatewayConfig();
}

// Takes the configuration text from the host's getGatewayStr, not from the file itself. Nothing is
// stored until parsing has succeeded, so a failed try leaves the earlier settings as they were.
void SelfUpdateManager::ApplyGatewayConfig() {
    char codeVersion[32];
    // One decimal is always written: 2.6 becomes "2.6" and 3 becomes "3.0".
    std::snprintf(codeVersion, sizeof codeVersion, "%.1f", static_cast<double>(ResourceManager::CodeVersion));
    const std::string text = HostCall<std::string>("GetGatewayStr", _host.getGatewayStr, std::string(codeVersion));
    // An empty text covers a missing host function, one that threw and one that returned nothing;
    // all three fail like an unreadable configuration.
    const sys::Result<GatewayConfig> config =
        text.empty() ? sys::Result<GatewayConfig>(sys::Fail("no configuration")) : GatewayConfig::Parse(text);
    if (!config) {
        Debugger::LogException("SetResourceUrl: the gateway configuration cannot be read: " + config.message());
        // Read again from the same file it would fail the same way; the next try fetches it anew.
        RemoveLogged(PersistentFile("gateway.txt"));
        Fail(kFailUnreadable);
        return;
    }
    _sdk = config->sdk;
    _platform = config->platform;
    _source = config->source;
    _channelName = config->channelName;
    _updateInGame = config->updateInGame;
    _versionUrl = config->versionUrl;
    _patchUrl = config->patchUrl;
    _patchUrl2 = config->patchUrl2;
    Store().SetString(Base::StoredSettingKeys::kBugUploadUrl, config->bugUploadUrl);
    Store().Save();
    if (_host.setShenHe) Guarded("setShenHe", [&] { _host.setShenHe(config->isShenHe); });
    // The folder is appended without a separator, so the configured URLs must end in a slash. File
    // names are later appended to the result in the same way.
    ResourceManager::ResourceUrl = config->resourceUrl + "Android/";
    ResourceManager::ResourceUrl2 = config->resourceUrl2 + "Android/";
    Debugger::Log("ResourceUrl : " + ResourceManager::ResourceUrl);
    Debugger::Log("ResourceUrl2 : " + ResourceManager::ResourceUrl2);
    if (_host.addServerAddresses) Guarded("addServerAddresses", [&] { _host.addServerAddresses(config->ips, config->ports); });
    // Has to run before the state change below, whose version file transfer is the first to use
    // these settings.
    LoadDownloadSettings();
    if (_host.startBGM) Guarded("StartBGM", _host.startBGM);
    // The file has been used up. If this step ran again, the missing file would make it fetch a
    // new one.
    RemoveLogged(PersistentFile("gateway.txt"));

    // A missing or throwing hook gives false, which counts as a full build. Only a full build in
    // review mode skips the version check.
    const bool miniBuild = HostCall<bool>("isMiniBuild", _host.isMiniBuild);
    if (config->isShenHe && !miniBuild) {
        ChangeCurrentUpdateState(UpdateState::UpdateFinish, true);
    } else {
        ChangeCurrentUpdateState(UpdateState::ComparServerVersion, true);
    }
}

void SelfUpdateManager::LoadDownloadSettings() {
    // Scripts write these; a count below one would stall every download (or divide by zero).
    auto scaled = [](int value, int64_t unit) {
        // Multiplying in 64 bits and then clamping avoids int overflow: 500 * 1024 gives 512000,
        // while 3000 * 1048576 is 3145728000 and becomes INT_MAX.
        return static_cast<int>(std::clamp<int64_t>(int64_t{value} * unit, INT_MIN, INT_MAX));
    };
    Downloader::downloadType = Store().GetInt(Base::StoredSettingKeys::kDownloadType, 0);
    Downloader::retriesNum = Store().GetInt(Base::StoredSettingKeys::kRetriesNum, 0);
    // A stored 0 or negative number becomes 1; the default 5 applies only when the key is missing.
    Downloader::maxDownloadCnt = std::max(1, Store().GetInt(Base::StoredSettingKeys::kMaxDownloadCnt, 5));
    Downloader::maxBreakSize = scaled(Store().GetInt(Base::StoredSettingKeys::kMaxBreakSize, 500), 1024);
    Downloader::singleThreadDownloadSize = scaled(Store().GetInt(Base::StoredSettingKeys::kSingleThreadDownloadSize, 100), 1048576);
    Downloader::downloaderTaskLimit = std::max(1, Store().GetInt(Base::StoredSettingKeys::kDownloaderTaskLimit, 10));
}

// A newer client version takes precedence over a changed resource list. The list is compared only
// when the whole version is not above the client's, and an equal CRC ends the update.
void SelfUpdateManager::ComparServerVersion() {
    const std::string path = PersistentFile("newversion.txt");
    const ControlFile version{.url = ResourceManager::ResourceUrl + "newversion.txt",
                              .url2 = ResourceManager::ResourceUrl2 + "newversion.txt",
                              .path = path};
    DownloadControlFile(version, [this, path] {
        const sys::Result<std::string> text = ReadControlFile(path);
        if (!text) {
            Debugger::LogError("newversion.txt: " + text.message());
            Fail(text.code());
            return;
        }
        const sys::Result<ServerVersion> server = ParseVersionFile(*text);
        if (!server) {
            Debugger::LogError("newversion.txt: " + server.message());
            Fail(server.code());
            return;
        }
        if (_host.setVersionStr) Guarded("setVersionStr", [&] { _host.setVersionStr(server->versionStr); });
        // Removed only after it was parsed. A file that failed to parse stays, but the next try
        // deletes it before downloading.
        RemoveLogged(path);

        if (server->version > CodeVersionInteger()) {
            _targetVersion = server->version;
            ChangeCurrentUpdateState(UpdateState::DownloadNewVersionTip, true);
        } else if (FileHelper::GetFileCrc(ResourceManager::DataPath + "NewResourceList.ab") != server->listCrc) {
            // DownloadResourceList checks the downloaded list against this CRC, and _targetVersion
            // -1 tells DownloadNewVersionTip that resources, not the client package, are to be
            // updated.
            _resourceCrc = server->listCrc;
            _targetVersion = -1;
            ChangeCurrentUpdateState(UpdateState::DownloadNewVersionTip, true);
        } else {
            ChangeCurrentUpdateState(UpdateState::UpdateFinish, true);
        }
    });
}

// Only chooses a branch from _targetVersion and the gateway's _updateInGame. The download page is
// set without running, so it opens when the screen calls CallBack; the other two branches start at
// once.
void SelfUpdateManager::DownloadNewVersionTip() {
    if (_targetVersion == -1) {
        ChangeCurrentUpdateState(UpdateState::DownloadResourceList, true);
    } else if (_updateInGame) {
        ChangeCurrentUpdateState(UpdateState::DownloadPatchConfig, true);
    } else {
        ChangeCurrentUpdateState(UpdateState::OpenNewClientUrl, false);
    }
}

void SelfUpdateManager::DownloadResourceList() {
    const std::string path = PersistentFile("NewResourceList.ab");
    const ControlFile list{.url = ResourceManager::ResourceUrl + "NewResourceList.ab",
                           .url2 = ResourceManager::ResourceUrl2 + "NewResourceList.ab",
                           .path = path,
                           .crc = _resourceCrc,
                           .uncompress = true};
    DownloadControlFile(list, [this, path] {
        // A list left by an earlier update stays when this transfer fails; it counts only when it
        // is the one the version file names.
        if (Exists(path) && FileHelper::GetFileCrc(path) != _resourceCrc) RemoveLogged(path);
        // A failed transfer and a list with the wrong CRC both end here as a missing file, so they
        // share one failure code.
        if (!Exists(path)) {
            Fail(kFailMissing);
            return;
        }
        ChangeCurrentUpdateState(UpdateState::ComparServerResource, true);
    });
}

// ---- Finishing: configurations reloaded, repair records cleared ----

void SelfUpdateManager::ReloadConfigs() { ChangeCurrentUpdateState(UpdateState::UpdateFinish, true); }

void SelfUpdateManager::UpdateFinish() {
    // Set before ClearFixGameClientRecord because that call saves the store, so one save writes
    // all three values.
    Store().SetInt(Base::StoredSettingKeys::kFixGameClientTimes, 0);
    ClearFixGameClientRecord();
    Debugger::Log("self update finish!");
}

}  // namespace Base
