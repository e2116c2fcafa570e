#pragma once
// The self-update flow against a real content server on loopback that serves what our own packer
// made, with a client whose package is the packer's first version; frames pumped by hand.
//
// Packs (made once per process):
//   v1       client 2.5: two bundles, an optional bundle (not packaged), a raw data file below
//            Install/Unpackage/Data/, twelve small files, a 256 KiB blob. The installed package.
//   scripts  v1 with another Lua/Main.lua (the script archive changes)
//   data     v1 with another Install/Unpackage/Data/Table.bytes
//   many     v1 with all twelve small files and the blob changed
//   v3       client 3.0, made with --patch-from v1 (the patch server's folder)
// A test serves one pack's server folder ("Android/", "Patch/") beside a "gateway.txt"; the
// scripts' GetGatewayStr answer is the JSON in gateway (editable per test).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/pack/Packer.h"
#include "app/serve/ContentServer.h"
#include "base/FileHelper.h"
#include "base/TimerManager.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/io/StoredSettings.h"
#include "resources/GoogleObbPath.h"
#include "resources/ObbAssetLoad.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "resources/StreamingAssetLoad.h"
#include "support/TempDir.h"
#include "update/AndroidInstallApk.h"
#include "update/download/Downloader.h"
#include "update/SelfUpdateManager.h"

namespace updatetest {

namespace fs = std::filesystem;
using Base::ResourceManager;
using Base::SelfUpdateManager;
using Base::UpdateState;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

inline std::string Pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}

constexpr int kManyFiles = 12;
inline std::string ManyName(int i) { return "Many/F" + std::to_string(100 + i).substr(1) + ".txt"; }
constexpr const char* kTable = "Install/Unpackage/Data/Table.bytes";
constexpr const char* kBlob = "Big/Blob.bytes";
constexpr const char* kHat = "Optional/Hat.txt";
constexpr const char* kExtra = "UI/Extra.txt";
constexpr const char* kScripts = "Install/Unpackage/Lua.bin";

using Content = std::map<std::string, std::string>;

inline Content V1Content() {
    Content c = {
        {"content.json", R"({
            "identifier": "com.zorv.update", "versionName": "1.0", "versionCode": 1, "clientVersion": "2.5",
            "settings": {"DownloadName": "zorv_update"},
            "bundles": [{"name": "UI/Plain.txt", "type": ["Install"]}, {"name": "UI/Extra.txt"},
                        {"name": "Optional/Hat.txt", "type": ["Optional", "Optional_1"]}],
            "files": [{"name": "Install/Unpackage/Data/Table.bytes", "type": ["Install"]},
                      {"name": "Big/Blob.bytes"}]
        })"},
        {"Lua/Main.lua", "function StartLuaGame() end\n"},
        {"Data/Songs.bytes", "songs"},
        {"Assets/GameResources/UI/Plain.txt", "plain"},
        {"Assets/GameResources/UI/Extra.txt", "extra"},
        {"Assets/GameResources/Optional/Hat.txt", "a hat"},
        {std::string("Assets/GameResources/") + kTable, "table v1"},
        {std::string("Assets/GameResources/") + kBlob, Pattern(256 << 10, 1)},
    };
    for (int i = 0; i < kManyFiles; ++i) c["Assets/GameResources/" + ManyName(i)] = Pattern(3000, 10 + i);
    return c;
}

struct Packs {
    TempDir dir;
    fs::path v1, scripts, data, many, v3;
};

inline int Pack(const Content& content, const fs::path& out, const fs::path& patchFrom = {}) {
    TempDir folder;
    for (const auto& [name, bytes] : content) WriteFile(folder / name, bytes);
    testing::internal::CaptureStderr();
    const int status = RunPack({folder.str(), out.string(), patchFrom.string()});
    const std::string err = testing::internal::GetCapturedStderr();
    if (status != 0) ADD_FAILURE() << err;
    return status;
}

inline const Packs& AllPacks() {
    static Packs* packs = [] {
        auto* p = new Packs;
        p->v1 = p->dir / "v1";
        p->scripts = p->dir / "scripts";
        p->data = p->dir / "data";
        p->many = p->dir / "many";
        p->v3 = p->dir / "v3";
        Pack(V1Content(), p->v1);
        Content scripts = V1Content();
        scripts["Lua/Main.lua"] = "-- new scripts\nfunction StartLuaGame() end\n";
        Pack(scripts, p->scripts);
        Content data = V1Content();
        data[std::string("Assets/GameResources/") + kTable] = "table v2";
        Pack(data, p->data);
        Content many = V1Content();
        for (int i = 0; i < kManyFiles; ++i) many["Assets/GameResources/" + ManyName(i)] = Pattern(3000, 50 + i);
        many[std::string("Assets/GameResources/") + kBlob] = Pattern(256 << 10, 2);
        Pack(many, p->many);
        Content v3 = V1Content();
        v3["content.json"].replace(v3["content.json"].find("\"2.5\""), 5, "\"3.0\"");
        v3["Assets/GameResources/UI/Plain.txt"] = "plain v3";
        Pack(v3, p->v3, p->v1 / "package.zpk");
        return p;
    }();
    return *packs;
}

// What the update screen saw.
struct Screen {
    struct Step {
        UpdateState state;
        bool wait;
        std::vector<int64_t> arg;
    };
    std::vector<Step> steps;
    std::vector<int> fails;
    int progressReports = 0;
    float lastFraction = 0;
    int64_t lastTotal = 0;

    std::vector<UpdateState> States() const {
        std::vector<UpdateState> out;
        for (const Step& s : steps) out.push_back(s.state);
        return out;
    }
    bool Saw(UpdateState state) const {
        for (const Step& s : steps) {
            if (s.state == state) return true;
        }
        return false;
    }
};

}  // namespace updatetest

namespace Base {
inline void PrintTo(UpdateState state, std::ostream* os) { *os << ToString(state); }
}  // namespace Base

namespace updatetest {

inline SelfUpdateManager& Flow() { return SelfUpdateManager::Instance(); }
inline std::string Key(const std::string& name) { return ResourceManager::ResourceKeyOf(name); }

// Every record of the list whose file is in the data folder has that file's CRC.
inline void ExpectListMatchesFiles(const Base::NewResourceDatas& list) {
    for (const auto& [key, record] : list.resources()) {
        const std::string file = ResourceManager::DataPath + ResourceManager::GetResourceFileName(key, record.suffix());
        if (fs::exists(file)) {
            EXPECT_EQ(FileHelper::GetFileCrc(file), record.crc()) << record.path();
        }
    }
}

// One host frame: the frame loop (queue, routines) and the timer pass.
inline void Frame() {
    engine::FrameLoop::Instance().RunFrame(0.02);
    Base::TimerManager::Instance().Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Transfers finish on worker threads: real time passes between frames. Bounded, so that a fault
// fails instead of hanging.
inline bool FramesUntil(const std::function<bool()>& done, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Frame();
    }
    return true;
}

// Points the engine, the stores and the resource manager at a client folder and its package.
inline void UseClient(const fs::path& persistent, const fs::path& package) {
    engine::MarkMainThread();
    engine::Clock::Instance().SetManual(true);
    engine::Console::SetEcho(false);
    engine::Application::SetPersistentDataPath(persistent.string());
    engine::Application::SetPackagePath(package.string());
    engine::Application::SetInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    GoogleObbPath::SetExternalStorage((persistent / "sd").string());
    engine::StoredSettings::Instance().Open(persistent.string());
    StreamingAssetLoad::Release();
    ObbAssetLoad::Release();
    ResourceManager::CodeVersion = 2.5f;
    auto& manager = ResourceManager::Instance();
    manager.ClearLoadedAssetBundles();
    manager.LoadPackageSettings();
    manager.LoadStreamingResourceList();
    manager.LoadResourceList();  // the packaged list becomes the current one on a fresh client
}

class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dir_) dir_ = std::make_unique<TempDir>();
        screen_ = {};
        screenRef_ = std::make_shared<Screen*>(&screen_);
        installed_.clear();
        codeVersions_.clear();
        ips_.clear();
        dialogs_.clear();
        versionStr_.clear();
        gatewayText_.reset();
        mini_ = shenHe_ = false;
        restarts_ = quits_ = 0;
        UseClient(*dir_ / "persistent", AllPacks().v1 / "package.zpk");
        engine::StoredSettings::Instance().DeleteAll();
        Base::AndroidInstallApk::SetInstaller([this](const std::string& apk) { installed_.push_back(apk); });
        gateway_ = {{"versionUrl", "http://127.0.0.1:1/download"}, {"bugUploadUrl", "http://127.0.0.1:1/bug"},
                    {"sdk", "zorv"}, {"platform", "linux"}, {"source", "demo"}, {"channelName", "dev"},
                    {"isShenHe", false}, {"updateInGame", false}, {"ips", {"127.0.0.1"}}, {"ports", {4000}}};
        Flow().SetHost(Host());
    }
    void TearDown() override {
        // Transfers still running (a failing test) end before their folders go.
        FramesUntil([] { return Base::Downloader::DownloadingCount() == 0; }, 10);
        Flow().WaitForSave();
        engine::MainThreadQueue::Instance().Drain();
        if (screenRef_) *screenRef_ = nullptr;
        if (server_) server_->Stop();
        Base::AndroidInstallApk::SetInstaller(nullptr);
        ResourceManager::Instance().ClearLoadedAssetBundles();
        engine::AssetBundle::UnloadAllAssetBundles(true);
        StreamingAssetLoad::Release();
        ObbAssetLoad::Release();
        GoogleObbPath::SetExternalStorage("");
        engine::Application::SetInternetReachability(std::nullopt);
        engine::StoredSettings::Instance().Close();
        server_.reset();
    }
    // A new client folder and server for the next case of a table.
    void Fresh() {
        TearDown();
        dir_ = std::make_unique<TempDir>();
        SetUp();
    }

    Base::UpdateHost Host() {
        Base::UpdateHost host;
        host.getGatewayUrl = [this] { return Url("gateway.txt"); };
        host.getGatewayUrl2 = [this] { return Url("gateway.txt"); };
        host.getGatewayStr = [this](const std::string& codeVersion) {
            codeVersions_.push_back(codeVersion);
            if (gatewayText_) return *gatewayText_;
            nlohmann::json g = gateway_;
            g["resourceUrl"] = Url("");
            g["resourceUrl2"] = Url("");
            g["patchUrl"] = Url("Patch/");
            g["patchUrl2"] = Url("Patch/");
            return g.dump();
        };
        host.clearServerAddresses = [this] { ips_.clear(); };
        host.addServerAddresses = [this](const std::vector<std::string>& ips, const std::vector<int>&) {
            ips_.insert(ips_.end(), ips.begin(), ips.end());
        };
        host.setShenHe = [this](bool shenHe) { shenHe_ = shenHe; };
        host.setVersionStr = [this](const std::string& text) { versionStr_ = text; };
        host.restartGame = [this] { ++restarts_; };
        host.isMiniBuild = [this] { return mini_; };
        host.downloadName = [] { return std::string("zorv_update"); };
        host.getLanguage = [](const std::string& key) { return "<" + key + ">"; };
        host.showOneButtonDialog = [this](const std::string& title, const std::string& message, const std::string& ok,
                                          std::function<void()> onOk) {
            dialogs_.push_back(title + " " + message + " " + ok);
            onOk();
        };
        host.quitGame = [this] { ++quits_; };
        return host;
    }

    // Serves a pack's content and patch folders beside a gateway file.
    void Serve(const fs::path& pack) {
        PutServedFolder(pack);
        server_ = std::make_unique<ContentServer>(root().string());
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        base_ = server_->BaseUrl();
    }
    // The folder a content server serves: the pack's server folder and a gateway file.
    void PutServedFolder(const fs::path& pack) {
        fs::copy(pack / "server", root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        WriteFile(root() / "gateway.txt", "gateway");
    }
    fs::path root() const { return *dir_ / "served"; }
    std::string Url(const std::string& name) const { return base_ + name; }
    std::string Persistent(const std::string& name) const { return (*dir_ / "persistent" / name).string(); }
    static std::string DataFile(const std::string& name, const std::string& suffix = ".ab") {
        return ResourceManager::DataPath + ResourceManager::GetResourceFileName(Key(name), suffix);
    }
    static std::string ServerPath(const std::string& name, const std::string& suffix = ".ab") {
        return "/Android/" + Key(name) + suffix;
    }
    int RequestsFor(const std::string& path) const {
        int n = 0;
        for (const auto& r : server_->Requests()) n += r.path == path ? 1 : 0;
        return n;
    }
    // The version file's second field: the CRC of the decompressed server list.
    uint32_t ServerListCrc() const {
        const std::string text = ReadFile(root() / "Android" / "newversion.txt");
        return static_cast<uint32_t>(std::stoul(text.substr(text.find(' ') + 1)));
    }
    static uint32_t CurrentListCrc() { return FileHelper::GetFileCrc(ResourceManager::DataPath + "NewResourceList.ab"); }
    static Base::ResourceListPtr CurrentListOnDisk() {
        return ResourceManager::LoadResourceDatas(ResourceManager::DataPath + "NewResourceList.ab");
    }

    // ---- driving the flow ----

    // Done when the screen got a failure, a step that waits, or the end.
    bool Settled(size_t steps, size_t fails) const {
        if (screen_.fails.size() > fails) return true;
        if (screen_.steps.size() <= steps) return false;
        const Screen::Step& last = screen_.steps.back();
        return last.wait || last.state == UpdateState::UpdateFinish;
    }
    bool RunUntilSettled(const std::function<void()>& action) {
        const size_t steps = screen_.steps.size();
        const size_t fails = screen_.fails.size();
        action();
        return FramesUntil([&] { return Settled(steps, fails); });
    }
    bool Start() {
        return RunUntilSettled([this] {
            // The flow keeps its screen for the process; this one goes with the test.
            std::shared_ptr<Screen*> screen = screenRef_;
            Flow().Start(
                [screen](Base::UpdateStep& s) {
                    if (*screen) (*screen)->steps.push_back({s.State, s.showTip, s.arg});
                },
                [screen](Base::UpdateProgress& p) {
                    if (!*screen) return;
                    ++(*screen)->progressReports;
                    (*screen)->lastFraction = p.Progreess;
                    (*screen)->lastTotal = p.TotalSize;
                },
                [screen](int code) {
                    if (*screen) (*screen)->fails.push_back(code);
                });
        });
    }
    // The screen's CallBack of the step it was given last.
    bool Continue() {
        return RunUntilSettled([] { Flow().CurrentStep().CallBack(); });
    }
    UpdateState Last() const { return screen_.steps.empty() ? UpdateState::CheckNetWork : screen_.steps.back().state; }
    int LastFail() const { return screen_.fails.empty() ? -999 : screen_.fails.back(); }

    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<ContentServer> server_;
    std::string base_;  // the content server's "http://HOST:PORT/"
    nlohmann::json gateway_;
    std::optional<std::string> gatewayText_;
    bool mini_ = false;
    Screen screen_;
    std::shared_ptr<Screen*> screenRef_;
    std::vector<std::string> installed_, codeVersions_, ips_, dialogs_;
    std::string versionStr_;
    bool shenHe_ = false;
    int restarts_ = 0;
    int quits_ = 0;
};

}  // namespace updatetest
