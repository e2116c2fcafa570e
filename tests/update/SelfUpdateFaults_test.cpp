// The self-update flow meeting bad servers, bad files, a lost network, a killed client and a full
// disk: each ends in its failure code (or a retry), and nothing already verified is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "SelfUpdateFixture.h"
#include "base/LzmaContainer.h"
#include "platform/engine/io/StoredSettings.h"
#include "resources/ProtocolResources.pb.h"
#include "support/FileSizeLimit.h"

extern char** environ;

namespace updatetest {
namespace {

using S = UpdateState;
using Fault = ContentServer::Fault;

engine::StoredSettings& Store() { return engine::StoredSettings::Instance(); }

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

class SelfUpdateFaults : public SelfUpdateTest {
protected:
    // Runs from the start over the waiting gateway step, as far as the flow goes on its own.
    void RunPastGateway() {
        ASSERT_TRUE(Start());
        if (Last() == S::SetResourceUrl && screen_.fails.empty()) {
            ASSERT_TRUE(Continue());
        }
    }
    // The twelve small files, the blob and their request paths, as the server lists them.
    static std::vector<std::pair<std::string, std::string>> ChangedFiles() {
        std::vector<std::pair<std::string, std::string>> out;  // name, suffix
        for (int i = 0; i < kManyFiles; ++i) out.emplace_back(ManyName(i), ".ab");
        out.emplace_back(kBlob, ".bytes");
        return out;
    }
    // Each changed file's first request stalls for `ms` and breaks off; the retry gets it.
    void StallEachFileOnce(int ms) {
        for (const auto& [name, suffix] : ChangedFiles()) {
            Fault f;
            f.kind = Fault::Kind::Stall;
            f.bytes = 100;
            f.stallMs = ms;
            f.times = 1;
            server_->SetFault(ServerPath(name, suffix), f);
        }
    }
    // Resource requests since the last ClearRequests.
    std::set<std::string> ResourceRequests() const {
        std::set<std::string> out;
        for (const auto& r : server_->Requests()) {
            if (r.path.size() > 40 && r.path.starts_with("/Android/")) out.insert(r.path);
        }
        return out;
    }
    static std::unique_ptr<Base::NewResourceDatas> StreamingList() {
        return std::make_unique<Base::NewResourceDatas>(*ResourceManager::Instance().StreamingResourceList());
    }
    std::unique_ptr<Base::NewResourceDatas> ServerList() const {
        const auto container = ReadFile(root() / "Android" / "NewResourceList.ab");
        const auto bytes = Base::LzmaContainer::Decode(Bytes(container));
        auto list = std::make_unique<Base::NewResourceDatas>();
        EXPECT_TRUE(bytes && list->ParseFromArray(bytes->data(), static_cast<int>(bytes->size())));
        return list;
    }
    // Every entry of the current list is the one the client had, or the server's with its file
    // in place and verified.
    void ExpectOnlyVerifiedNewEntries(const Base::NewResourceDatas& before, const Base::NewResourceDatas& server,
                                      int* newEntries = nullptr) {
        auto current = CurrentListOnDisk();
        ASSERT_TRUE(current);
        int fresh = 0;
        for (const auto& [key, record] : current->resources()) {
            const auto old = before.resources().find(key);
            if (old != before.resources().end() && old->second.crc() == record.crc()) continue;
            const auto it = server.resources().find(key);
            ASSERT_NE(it, server.resources().end()) << record.path();
            EXPECT_EQ(it->second.crc(), record.crc()) << record.path();
            const std::string file = ResourceManager::DataPath + ResourceManager::GetResourceFileName(key, record.suffix());
            EXPECT_EQ(FileHelper::GetFileCrc(file), record.crc()) << record.path() << " named before it was verified";
            ++fresh;
        }
        if (newEntries != nullptr) *newEntries = fresh;
    }
};

// Faults before any resource moves: each leaves the flow in its step with its code, and running
// the step again once the fault is gone goes on.
TEST_F(SelfUpdateFaults, EarlyStepsFailWithTheirCodesAndRetry) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        std::function<void()> heal;  // empty: the step cannot succeed again by itself
        S state;
        int code;
    };
    auto status = [this](const std::string& path, int code) {
        Fault f;
        f.status = code;
        server_->SetFault(path, f);
    };
    auto writeVersion = [this](const std::string& text) { WriteFile(root() / "Android" / "newversion.txt", text); };
    auto keepVersion = [this] { return ReadFile(root() / "Android" / "newversion.txt"); };
    auto keepList = [this] { return ReadFile(root() / "Android" / "NewResourceList.ab"); };
    // The list as a container of bytes that are no list, with a version file that names them.
    auto notAList = [this, writeVersion] {
        const std::string junk = Pattern(500, 9);
        WriteFile(root() / "Android" / "NewResourceList.ab", Text(*Base::LzmaContainer::Encode(Bytes(junk))));
        writeVersion("2.5 " + std::to_string(FileHelper::GetCrc(junk)) + " text");
    };
    std::string savedVersion, savedList;
    auto restore = [&] {
        WriteFile(root() / "Android" / "newversion.txt", savedVersion);
        WriteFile(root() / "Android" / "NewResourceList.ab", savedList);
    };
    auto clear = [this] { server_->ClearFaults(); };
    auto gatewayOk = [this] { gatewayText_.reset(); };
    const Case cases[] = {
        {"no network", [] { engine::Application::SetInternetReachability(engine::NetworkReachability::NotReachable); },
         [] { engine::Application::SetInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork); },
         S::CheckNetWork, 0},
        {"gateway file missing", [&] { status("/gateway.txt", 404); }, clear, S::DownloadGateway, 0},
        {"gateway answer not JSON", [this] { gatewayText_ = "<html>"; }, gatewayOk, S::SetResourceUrl, 1},
        {"no gateway answer", [this] { gatewayText_ = ""; }, gatewayOk, S::SetResourceUrl, 1},
        {"gateway member of the wrong type", [this] { gatewayText_ = R"({"resourceUrl": 7})"; }, gatewayOk,
         S::SetResourceUrl, 1},
        {"version file not served", [&] { status("/Android/newversion.txt", 500); }, clear, S::ComparServerVersion, 0},
        {"version file with two fields", [&] { writeVersion("2.5 123"); }, restore, S::ComparServerVersion, 1},
        {"version file with four fields", [&] { writeVersion("2.5 123 a b"); }, restore, S::ComparServerVersion, 1},
        {"version not a number", [&] { writeVersion("v2.5 123 a"); }, restore, S::ComparServerVersion, 2},
        {"CRC not unsigned", [&] { writeVersion("2.5 -123 a"); }, restore, S::ComparServerVersion, 3},
        {"CRC not a number", [&] { writeVersion("2.5 12x a"); }, restore, S::ComparServerVersion, 3},
        {"list missing", [&] { status("/Android/NewResourceList.ab", 404); }, clear, S::DownloadResourceList, 0},
        {"list container corrupt", [&] { WriteFile(root() / "Android" / "NewResourceList.ab", Pattern(3000, 4)); },
         restore, S::DownloadResourceList, 0},
        {"list container truncated",
         [&] { WriteFile(root() / "Android" / "NewResourceList.ab", savedList.substr(0, savedList.size() / 2)); },
         restore, S::DownloadResourceList, 0},
        {"list unreadable", notAList, {}, S::ComparServerResource, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Serve(AllPacks().scripts);
        savedVersion = keepVersion();
        savedList = keepList();
        c.fault();
        RunPastGateway();
        EXPECT_EQ(screen_.fails, std::vector<int>{c.code});
        EXPECT_EQ(Last(), c.state);
        EXPECT_EQ(Flow().CurrentStep().State, c.state);

        if (!c.heal) {
            ASSERT_TRUE(Continue());
            EXPECT_EQ(screen_.fails, (std::vector<int>{c.code, c.code})) << "the same step again";
            continue;
        }
        c.heal();
        ASSERT_TRUE(Continue());
        if (Last() == S::SetResourceUrl) {
            ASSERT_TRUE(Continue());
        }
        EXPECT_EQ(screen_.fails.size(), 1u) << "after the retry: " << LastFail();
        EXPECT_EQ(Last(), S::DownloadServerResource);
    }
}

// One flipped byte in the gateway file: the configuration does not read (1), and the next try
// fetches the file again instead of reading the same bad copy.
TEST_F(SelfUpdateFaults, CorruptGatewayFileIsFetchedAgainOnTheNextTry) {
    Serve(AllPacks().scripts);
    // The configuration lives in the gateway file, and the scripts read the downloaded copy.
    nlohmann::json config = gateway_;
    config["resourceUrl"] = config["resourceUrl2"] = Url("");
    WriteFile(root() / "gateway.txt", config.dump());
    Base::UpdateHost host = Host();
    host.getGatewayStr = [this](const std::string&) {
        return fs::exists(Persistent("gateway.txt")) ? ReadFile(Persistent("gateway.txt")) : std::string();
    };
    Flow().SetHost(host);
    Fault corrupt;
    corrupt.kind = Fault::Kind::Corrupt;
    corrupt.bytes = 0;
    corrupt.times = 1;
    server_->SetFault("/gateway.txt", corrupt);

    RunPastGateway();
    EXPECT_EQ(screen_.fails, std::vector<int>{1});
    EXPECT_EQ(Last(), S::SetResourceUrl);
    ASSERT_TRUE(Continue());
    EXPECT_EQ(screen_.fails.size(), 1u) << "after the retry: " << LastFail();
    EXPECT_EQ(Last(), S::DownloadServerResource);
    EXPECT_EQ(RequestsFor("/gateway.txt"), 2);
    EXPECT_FALSE(fs::exists(Persistent("gateway.txt")));
}

// At the app's end the flow stops what it has in flight, also a transfer the server stalls: the
// transfer's threads are joined, so none of them runs on into the process's exit.
TEST_F(SelfUpdateFaults, StopTransfersEndsAStalledTransfer) {
    Serve(AllPacks().scripts);
    Fault stall;
    stall.kind = Fault::Kind::Stall;
    stall.bytes = 0;
    server_->SetFault("/gateway.txt", stall);
    Flow().Start([](Base::UpdateStep&) {}, [](Base::UpdateProgress&) {}, [](int) {});
    ASSERT_TRUE(FramesUntil([&] { return RequestsFor("/gateway.txt") > 0; }));
    ASSERT_GT(Base::Downloader::DownloadingCount(), 0);
    Flow().StopTransfers();
    EXPECT_EQ(Base::Downloader::DownloadingCount(), 0);
    EXPECT_FALSE(Flow().IsDownloading());
}

// Scripts may set the content server's URLs while the download is being built on the workers:
// the download keeps the URLs it started with.
TEST_F(SelfUpdateFaults, UrlsSetWhileTheDownloadIsBuiltDoNotReachIt) {
    Serve(AllPacks().many);
    RunPastGateway();
    ASSERT_EQ(Last(), S::DownloadServerResource) << LastFail();
    const std::string url = ResourceManager::ResourceUrl;
    ASSERT_TRUE(RunUntilSettled([] {
        Flow().CurrentStep().CallBack();
        ResourceManager::ResourceUrl = ResourceManager::ResourceUrl2 = "http://127.0.0.1:1/";
    }));
    ResourceManager::ResourceUrl = ResourceManager::ResourceUrl2 = url;
    EXPECT_EQ(Last(), S::UpdateFinish) << LastFail();
    EXPECT_TRUE(screen_.fails.empty());
    EXPECT_EQ(CurrentListCrc(), ServerListCrc());
}

// Files the server will not give (404, 500) stay to do: the step fails with 0, the current list
// has every file that did arrive, and the retry fetches only the rest.
TEST_F(SelfUpdateFaults, MissingResourceFilesFailAndTheRetryFetchesOnlyThem) {
    Serve(AllPacks().many);
    const auto before = CurrentListOnDisk();
    const auto server = ServerList();
    Fault missing;
    missing.status = 404;
    server_->SetFault(ServerPath(ManyName(0)), missing);
    Fault broken;
    broken.status = 500;
    server_->SetFault(ServerPath(ManyName(1)), broken);

    RunPastGateway();
    ASSERT_EQ(Last(), S::DownloadServerResource) << LastFail();
    ASSERT_TRUE(Continue());
    EXPECT_EQ(screen_.fails, std::vector<int>{0});
    EXPECT_EQ(Flow().NeedUpdateCount(), 2u);
    int saved = 0;
    ExpectOnlyVerifiedNewEntries(*before, *server, &saved);
    EXPECT_EQ(saved, kManyFiles - 2 + 1) << "everything that arrived is in the current list";
    EXPECT_TRUE(fs::exists(Persistent("NewResourceList.ab"))) << "the server list waits for the rest";

    server_->ClearFaults();
    server_->ClearRequests();
    ASSERT_TRUE(Continue());
    EXPECT_EQ(Last(), S::UpdateFinish) << LastFail();
    EXPECT_EQ(ResourceRequests(), (std::set<std::string>{ServerPath(ManyName(0)), ServerPath(ManyName(1))}));
    EXPECT_EQ(CurrentListCrc(), ServerListCrc());
}

// A lost network fails the download with 1 and pauses it; running the step again resumes the same
// transfer.
TEST_F(SelfUpdateFaults, LostNetworkPausesTheDownloadUntilTheStepRunsAgain) {
    Serve(AllPacks().many);
    Store().SetInt("MAX_DOWNLOAD_CNT", 1);
    StallEachFileOnce(150);
    RunPastGateway();
    ASSERT_EQ(Last(), S::DownloadServerResource) << LastFail();
    const size_t total = Flow().NeedUpdateCount();

    Flow().CurrentStep().CallBack();
    ASSERT_TRUE(FramesUntil([&] { return Flow().NeedUpdateCount() < total; }));
    engine::Application::SetInternetReachability(engine::NetworkReachability::NotReachable);
    ASSERT_TRUE(FramesUntil([&] { return !screen_.fails.empty(); }));
    EXPECT_EQ(screen_.fails, std::vector<int>{1});
    EXPECT_TRUE(Flow().IsDownloading());
    // Paused: at most the transfer under way ends; nothing new starts.
    const size_t paused = Flow().NeedUpdateCount();
    FramesUntil([] { return false; }, 1.0);
    EXPECT_GE(Flow().NeedUpdateCount() + 1, paused);
    EXPECT_GT(Flow().NeedUpdateCount(), 0u);

    engine::Application::SetInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    ASSERT_TRUE(RunUntilSettled([] { Flow().CurrentStep().CallBack(); }));
    EXPECT_EQ(Last(), S::UpdateFinish) << LastFail();
    EXPECT_EQ(screen_.fails.size(), 1u);
    EXPECT_EQ(CurrentListCrc(), ServerListCrc());
}

// The client killed (-9) during a long resource download: the list it left names nothing that
// was not verified, and the next run fetches only what is still missing.
TEST_F(SelfUpdateFaults, KilledClientResumesWithWhatWasVerified) {
    Serve(AllPacks().many);
    const auto before = CurrentListOnDisk();
    const auto server = ServerList();
    Store().SetInt("MAX_DOWNLOAD_CNT", 1);
    Store().Save();
    // About 0.7 s a file: the periodic save (every 6 s) happens well before the end.
    StallEachFileOnce(700);
    const uint32_t initialCrc = CurrentListCrc();
    engine::StoredSettings::Instance().Close();

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=SelfUpdateFaults.DISABLED_ChildRunsTheFlowUntilKilled"};
    // The child's own temporary folders go inside ours, so they go with it.
    fs::create_directories(*dir_ / "child-tmp");
    std::vector<std::string> env = {"ZORV_UPDATE_CHILD_DIR=" + (*dir_ / "persistent").string(),
                                    "ZORV_UPDATE_CHILD_URL=" + Url(""), "TMPDIR=" + (*dir_ / "child-tmp").string()};
    for (char** e = environ; *e != nullptr; ++e) {
        if (!std::string_view(*e).starts_with("TMPDIR=")) env.emplace_back(*e);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

    // Killed once the first periodic save has replaced the current list.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (CurrentListCrc() == initialCrc && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_NE(CurrentListCrc(), initialCrc) << "the child saved no list in time";
    ASSERT_TRUE(WIFSIGNALED(status));

    int saved = 0;
    ExpectOnlyVerifiedNewEntries(*before, *server, &saved);
    EXPECT_GT(saved, 0);
    EXPECT_LT(saved, kManyFiles + 1);
    std::set<std::string> missing;
    for (const auto& [name, suffix] : ChangedFiles()) {
        const auto& record = server->resources().at(Key(name));
        if (FileHelper::GetFileCrc(DataFile(name, suffix)) != record.crc()) missing.insert(ServerPath(name, suffix));
    }
    EXPECT_FALSE(missing.empty());

    // The next run, on the same folder.
    UseClient(*dir_ / "persistent", AllPacks().v1 / "package.zpk");
    server_->ClearFaults();
    server_->ClearRequests();
    RunPastGateway();
    ASSERT_EQ(Last(), S::DownloadServerResource) << LastFail();
    ASSERT_TRUE(Continue());
    EXPECT_EQ(Last(), S::UpdateFinish) << LastFail();
    EXPECT_EQ(ResourceRequests(), missing);
    EXPECT_EQ(CurrentListCrc(), ServerListCrc());
}

// The other side of the test above: runs the flow in the parent's folder against its server,
// continuing every waiting step, until it is killed.
TEST_F(SelfUpdateFaults, DISABLED_ChildRunsTheFlowUntilKilled) {
    const char* folder = std::getenv("ZORV_UPDATE_CHILD_DIR");
    const char* url = std::getenv("ZORV_UPDATE_CHILD_URL");
    if (folder == nullptr || url == nullptr) GTEST_SKIP() << "started by KilledClientResumesWithWhatWasVerified";
    base_ = url;
    UseClient(folder, AllPacks().v1 / "package.zpk");
    ASSERT_TRUE(Start());
    size_t handled = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && Last() != S::UpdateFinish) {
        if (screen_.steps.size() != handled && screen_.steps.back().wait) {
            handled = screen_.steps.size();
            Flow().CurrentStep().CallBack();
        }
        Frame();
    }
}

// A disk that fills: writes beyond a file size limit fail part way. The big file fails (0) and
// leaves nothing half-written; the small ones are kept; with room again the retry finishes.
TEST_F(SelfUpdateFaults, FullDiskFailsTheBigFileAndKeepsTheRest) {
    Serve(AllPacks().many);
    const auto before = CurrentListOnDisk();
    const auto server = ServerList();
    RunPastGateway();
    ASSERT_EQ(Last(), S::DownloadServerResource) << LastFail();

    {
        const testsupport::FileSizeLimit limit(128 << 10);
        ASSERT_TRUE(Continue());
    }
    EXPECT_EQ(screen_.fails, std::vector<int>{0});
    EXPECT_EQ(Flow().NeedUpdateCount(), 1u);
    EXPECT_FALSE(fs::exists(DataFile(kBlob, ".bytes")));
    EXPECT_FALSE(fs::exists(DataFile(kBlob, ".bytes") + ".temp"));
    int saved = 0;
    ExpectOnlyVerifiedNewEntries(*before, *server, &saved);
    EXPECT_EQ(saved, kManyFiles);

    server_->ClearRequests();
    ASSERT_TRUE(Continue());
    EXPECT_EQ(Last(), S::UpdateFinish) << LastFail();
    EXPECT_EQ(ResourceRequests(), std::set<std::string>{ServerPath(kBlob, ".bytes")});
    EXPECT_EQ(FileHelper::GetFileCrc(DataFile(kBlob, ".bytes")), server->resources().at(Key(kBlob)).crc());
}

}  // namespace
}  // namespace updatetest
