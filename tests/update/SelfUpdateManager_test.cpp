// The self-update flow's main paths against a real content server: what the version file decides,
// review mode, resource updates that end in a restart or a reload, the per-entry checks
// (packaged copies, optional levels, repair mode), left-over packages, repair restarts, and the
// package path through a patch or a whole package.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SelfUpdateFixture.h"
#include "base/DownloadSettings.h"
#include "base/FileHelper.h"
#include "platform/engine/io/StoredSettings.h"
#include "resources/ProtocolResources.pb.h"
#include "support/LogCapture.h"
#include "update/GatewayConfig.h"
#include "update/PatchConfig.h"

namespace updatetest {
namespace {

using S = UpdateState;

engine::StoredSettings& Store() { return engine::StoredSettings::Instance(); }

class SelfUpdate : public SelfUpdateTest {};

// The first field's integer part decides a client update (2.9 is none for 2.5, 3.0 is); an
// unchanged list CRC finishes without fetching the list.
TEST_F(SelfUpdate, VersionFileDecidesBetweenNothingAndAClientUpdate) {
    struct Case {
        const char* version;
        std::vector<S> tail;
        int target;
    };
    const Case cases[] = {
        {"2.9", {S::ComparServerVersion, S::UpdateFinish}, -1},
        {"3.0", {S::ComparServerVersion, S::DownloadNewVersionTip, S::OpenNewClientUrl}, 3},
    };
    Serve(AllPacks().v1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        screen_ = {};
        server_->ClearRequests();
        WriteFile(root() / "Android" / "newversion.txt",
                  std::string(c.version) + " " + std::to_string(CurrentListCrc()) + " text-" + c.version);
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Continue());  // SetResourceUrl waits
        const auto states = screen_.States();
        ASSERT_GE(states.size(), c.tail.size());
        EXPECT_EQ(std::vector<S>(states.end() - static_cast<long>(c.tail.size()), states.end()), c.tail);
        EXPECT_EQ(Flow().TargetVersion(), c.target);
        EXPECT_EQ(versionStr_, std::string("text-") + c.version);
        EXPECT_EQ(RequestsFor("/Android/NewResourceList.ab"), 0);
        EXPECT_TRUE(screen_.fails.empty());
        EXPECT_FALSE(fs::exists(Persistent("newversion.txt")));
        EXPECT_FALSE(fs::exists(Persistent("gateway.txt")));
    }
    EXPECT_EQ(codeVersions_.front(), "2.5");
}

// SetResourceUrl takes the gateway's servers, addresses and settings; in review mode a full build
// ends there, a mini build goes on to the version file.
TEST_F(SelfUpdate, GatewaySetsServersAndReviewModeEndsAFullBuild) {
    Serve(AllPacks().v1);
    Store().SetInt("MAX_BREAK_SIZE", 2);
    Store().SetInt("SINGLE_THREAD_DOWNLOAD_SIZE", 3);
    Store().SetInt("MAX_DOWNLOAD_CNT", 0);
    gateway_["isShenHe"] = true;
    for (bool mini : {false, true}) {
        SCOPED_TRACE(mini ? "mini build" : "full build");
        mini_ = mini;
        screen_ = {};
        server_->ClearRequests();
        ASSERT_TRUE(Start());
        EXPECT_EQ(screen_.States(), (std::vector<S>{S::CheckNetWork, S::DownloadGateway, S::SetResourceUrl}));
        EXPECT_TRUE(screen_.steps.back().wait);
        ASSERT_TRUE(Continue());
        EXPECT_EQ(screen_.steps[3].state, mini ? S::ComparServerVersion : S::UpdateFinish);
        EXPECT_EQ(RequestsFor("/Android/newversion.txt"), mini ? 1 : 0);
        EXPECT_EQ(ResourceManager::ResourceUrl, Url("Android/"));
        EXPECT_TRUE(shenHe_);
        EXPECT_EQ(ips_, std::vector<std::string>{"127.0.0.1"});
        EXPECT_EQ(Store().GetString("BUG_UPLOAD_URL"), "http://127.0.0.1:1/bug");
        EXPECT_EQ(Base::DownloadSettings::maxBreakSize.load(), 2048);
        EXPECT_EQ(Base::DownloadSettings::singleThreadDownloadSize.load(), 3 * 1048576);
        EXPECT_EQ(Base::DownloadSettings::maxDownloadCnt.load(), 1) << "no count below one";
    }
}

// A changed script archive ends in RestartClient; changed files below Install/Unpackage/Data/
// alone end in ReloadConfigs and UpdateFinish. Either way the server list becomes the current one.
TEST_F(SelfUpdate, ResourceUpdateEndsInRestartOrReload) {
    struct Case {
        const char* name;
        fs::path pack;
        const char* changed;
        const char* suffix;
        std::vector<S> tail;
    };
    const Case cases[] = {
        {"scripts", AllPacks().scripts, kScripts, ".bin", {S::DownloadServerResource, S::RestartClient}},
        {"data", AllPacks().data, kTable, ".bytes", {S::DownloadServerResource, S::ReloadConfigs, S::UpdateFinish}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Serve(c.pack);
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Continue());
        ASSERT_EQ(Last(), S::DownloadServerResource) << LastFail();
        ASSERT_EQ(screen_.steps.back().arg.size(), 2u);
        const int64_t total = screen_.steps.back().arg[0];
        EXPECT_GT(total, 0);
        EXPECT_EQ(Flow().NeedUpdateCount(), 1u);
        ASSERT_TRUE(Continue());
        const auto states = screen_.States();
        EXPECT_EQ(std::vector<S>(states.end() - static_cast<long>(c.tail.size()), states.end()), c.tail);
        EXPECT_TRUE(screen_.fails.empty()) << LastFail();
        EXPECT_FLOAT_EQ(screen_.lastFraction, 1.0f);
        EXPECT_EQ(screen_.lastTotal, total);
        EXPECT_EQ(CurrentListCrc(), ServerListCrc());
        EXPECT_FALSE(fs::exists(Persistent("NewResourceList.ab")));
        EXPECT_FALSE(fs::exists(ResourceManager::DataPath + "NewResourceList.ab.ab"));
        ASSERT_NE(ResourceManager::Instance().ResourceList(), nullptr);
        const auto* record = ResourceManager::Instance().GetResourceData(Key(c.changed));
        ASSERT_NE(record, nullptr) << "the reloaded current list";
        EXPECT_EQ(FileHelper::GetFileCrc(DataFile(c.changed, c.suffix)), record->crc());
        EXPECT_EQ(RequestsFor(ServerPath(c.changed, c.suffix)), 1);
    }
}

TEST_F(SelfUpdate, RestartWaitsForTheScreenAndClearsTheRecords) {
    Serve(AllPacks().scripts);
    Store().SetInt("GAME_CLIENT_RESTART_TIMES", 2);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Continue());
    ASSERT_TRUE(Continue());
    ASSERT_EQ(Last(), S::RestartClient);
    EXPECT_TRUE(screen_.steps.back().wait);
    EXPECT_EQ(restarts_, 0);
    Flow().CurrentStep().CallBack();
    EXPECT_EQ(restarts_, 1);
    EXPECT_EQ(Store().GetInt("GAME_CLIENT_RESTART_TIMES", -1), 0);
}

// A resource whose packaged copy is current is not fetched and a downloaded copy of it goes; an
// optional resource never downloaded is fetched only when one of its levels is enabled.
TEST_F(SelfUpdate, PackagedCopiesAndOptionalLevels) {
    for (bool levelOn : {false, true}) {
        SCOPED_TRACE(levelOn ? "level 1 enabled" : "no level enabled");
        Fresh();
        Serve(AllPacks().v1);
        if (levelOn) ResourceManager::SetOptionalResourveLevel(1);
        // An earlier update brought another UI/Extra.txt; the server went back to the packaged one.
        const std::string outdated = DataFile(kExtra);
        WriteFile(outdated, "an older download");
        auto current = CurrentListOnDisk();
        ASSERT_TRUE(current);
        (*current->mutable_resources())[Key(kExtra)].set_crc(FileHelper::GetFileCrc(outdated));
        ASSERT_TRUE(ResourceManager::SaveCurrentList(ResourceManager::DataPath, *current));
        ResourceManager::Instance().LoadResourceList();

        ASSERT_TRUE(Start());
        ASSERT_TRUE(Continue());
        if (levelOn) {
            ASSERT_EQ(Last(), S::DownloadServerResource) << LastFail();
            EXPECT_EQ(Flow().NeedUpdateCount(), 1u);
            ASSERT_TRUE(Continue());
        }
        EXPECT_EQ(Last(), S::UpdateFinish) << LastFail();
        EXPECT_TRUE(screen_.fails.empty());
        EXPECT_FALSE(fs::exists(outdated));
        EXPECT_EQ(RequestsFor(ServerPath(kExtra)), 0);
        EXPECT_EQ(RequestsFor(ServerPath(kHat)), levelOn ? 1 : 0);
        EXPECT_EQ(fs::exists(DataFile(kHat)), levelOn);
        EXPECT_EQ(CurrentListCrc(), ServerListCrc());
    }
}

// Repair mode checks the files themselves: a damaged download is fetched again, then the client
// restarts.
TEST_F(SelfUpdate, RepairModeRefetchesDamagedFilesAndRestarts) {
    Serve(AllPacks().scripts);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Continue());
    ASSERT_TRUE(Continue());
    ASSERT_EQ(Last(), S::RestartClient) << LastFail();
    const std::string scripts = DataFile(kScripts, ".bin");
    const std::string good = ReadFile(scripts);
    WriteFile(scripts, "damaged");

    // Without repair mode the current list's word is taken: nothing to do.
    server_->ClearRequests();
    ASSERT_TRUE(RunUntilSettled([] { Flow().ChangeCurrentUpdateState(S::CheckLoacalResource, true); }));
    EXPECT_EQ(Last(), S::UpdateFinish);

    Store().SetInt("FIX_GAME_CLIENT", 1);
    ASSERT_TRUE(RunUntilSettled([] { Flow().ChangeCurrentUpdateState(S::CheckLoacalResource, true); }));
    ASSERT_EQ(Last(), S::DownloadServerResource) << LastFail();
    EXPECT_EQ(Flow().NeedUpdateCount(), 1u);
    ASSERT_TRUE(Continue());
    EXPECT_EQ(Last(), S::RestartClient);
    EXPECT_EQ(ReadFile(scripts), good);
    EXPECT_EQ(RequestsFor(ServerPath(kScripts, ".bin")), 1);
}

// Outside a resource download there is no working copy to save: the current list stays whole.
TEST_F(SelfUpdate, SaveResourceListOutsideADownloadKeepsTheList) {
    const auto before = CurrentListOnDisk();
    ASSERT_TRUE(before);
    ASSERT_FALSE(before->resources().empty());
    const uint32_t crc = CurrentListCrc();
    Flow().SaveResourceList();
    EXPECT_EQ(CurrentListCrc(), crc);
}

// A package left from an earlier update is installed when it is newer than the code (7 for 2.5);
// an older one (2) is deleted.
TEST_F(SelfUpdate, LeftOverPackagesAreInstalledOrDeleted) {
    engine::Application::SetInternetReachability(engine::NetworkReachability::NotReachable);
    WriteFile(Persistent("2_game.apk"), "old");
    WriteFile(Persistent("notes.apk"), "junk");
    ASSERT_TRUE(Start());
    EXPECT_EQ(screen_.States(), std::vector<S>{S::CheckNetWork});
    EXPECT_EQ(screen_.fails, std::vector<int>{0}) << "no network";
    EXPECT_FALSE(fs::exists(Persistent("2_game.apk")));
    EXPECT_FALSE(fs::exists(Persistent("notes.apk")));
    EXPECT_TRUE(installed_.empty());

    WriteFile(Persistent("2_game.apk"), "old");
    WriteFile(Persistent("7_game.apk"), "new");
    screen_ = {};
    ASSERT_TRUE(Start());
    EXPECT_EQ(screen_.States(), (std::vector<S>{S::InstallNewClient, S::InstallNewClient}));
    EXPECT_TRUE(screen_.steps.back().wait);
    EXPECT_EQ(installed_, std::vector<std::string>{Persistent("7_game.apk")});
    EXPECT_EQ(Flow().TargetVersion(), 7);
    EXPECT_FALSE(fs::exists(Persistent("2_game.apk")));
}

// Repair restarts are counted; the third shows the cannot-repair dialog, whose button quits.
TEST_F(SelfUpdate, ThirdRepairRestartShowsTheCannotRepairDialog) {
    for (int times = 0; times < 3; ++times) {
        SCOPED_TRACE(times);
        Store().SetInt("FIX_GAME_CLIENT", 1);
        Store().SetInt("FIX_GAME_CLIENT_TIMES", times);
        Flow().ChangeCurrentUpdateState(S::RestartClient, true);
        EXPECT_EQ(Store().GetInt("FIX_GAME_CLIENT", -1), 0);
        if (times < 2) {
            EXPECT_EQ(restarts_, times + 1);
            EXPECT_EQ(Store().GetInt("FIX_GAME_CLIENT_TIMES", -1), times + 1);
            EXPECT_TRUE(dialogs_.empty());
        } else {
            EXPECT_EQ(restarts_, 2);
            EXPECT_EQ(Store().GetInt("FIX_GAME_CLIENT_TIMES", -1), 0);
            EXPECT_EQ(dialogs_, std::vector<std::string>{"<COMMON_TIP> <SELFUPDATE_CAN_NOT_FIXCLIENT> <COMMON_OK>"});
            EXPECT_EQ(quits_, 1);
        }
    }
}

// ---- the package path ----

class PackageUpdate : public SelfUpdateTest {
protected:
    void SetUp() override {
        SelfUpdateTest::SetUp();
        gateway_["updateInGame"] = true;
        Serve(AllPacks().v3);
        config_ = nlohmann::json::parse(ReadFile(root() / "Patch" / "patchs.txt"));
    }
    void WriteConfig() { WriteFile(root() / "Patch" / "patchs.txt", config_.dump()); }
    // Runs to the step after DownloadPatchConfig.
    void RunToPackageStep() {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Continue());
    }
    std::string NewPackage() const { return Persistent("3_game.apk"); }
    std::string V3Md5() const { return FileHelper::GetFileMd5((AllPacks().v3 / "package.zpk").string()); }

    nlohmann::json config_;
};

TEST_F(PackageUpdate, APatchBuildsTheNewPackageAndHandsItToTheInstaller) {
    RunToPackageStep();
    ASSERT_EQ(Last(), S::DownloadNewClientPatch) << LastFail();
    EXPECT_TRUE(screen_.steps.back().wait);
    const int patchSize = config_["channels"][0]["patchs"][0]["size_all"];
    EXPECT_EQ(screen_.steps.back().arg, (std::vector<int64_t>{patchSize, 0}));
    EXPECT_EQ(Flow().TargetMd5(), V3Md5());
    EXPECT_FALSE(fs::exists(Persistent("patchs.txt")));
    ASSERT_TRUE(Continue());
    EXPECT_EQ(Last(), S::InstallNewClient) << LastFail();
    EXPECT_TRUE(screen_.Saw(S::GenerateNewClient));
    EXPECT_EQ(installed_, std::vector<std::string>{NewPackage()});
    EXPECT_EQ(FileHelper::GetFileMd5(NewPackage()), V3Md5());
    EXPECT_FALSE(fs::exists(Persistent("3_" + V3Md5() + ".patch")));
}

// The whole package is taken when no patch fits (the installed package is not the one the patch
// starts from) or there is no patch configuration; the MD5 the configuration names is checked.
TEST_F(PackageUpdate, WholePackageWhenNoPatchFits) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        int64_t size;  // -1: the channel's size
        int fail;      // -1: installed
    };
    const Case cases[] = {
        {"installed package is another", [this] {
             config_["channels"][0]["patchs"][0]["oldmd5_all"] = std::string(32, 'a');
             WriteConfig();
         }, -1, -1},
        {"no patchs.txt", [this] { fs::remove(root() / "Patch" / "patchs.txt"); },
         SelfUpdateManager::kUnknownPackageSize, -1},
        {"a package other than the one named", [this] {
             config_["channels"][0]["patchs"][0]["oldmd5_all"] = std::string(32, 'a');
             WriteConfig();
             WriteFile(root() / "Patch" / "_zorv_update.apk", "not the package");
         }, -1, SelfUpdateManager::kFailPackageMd5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        c.setup();
        RunToPackageStep();
        ASSERT_EQ(Last(), S::DownloadNewClient) << LastFail();
        const int64_t size = c.size >= 0 ? c.size : config_["channels"][0]["size_all"].get<int64_t>();
        EXPECT_EQ(screen_.steps.back().arg, (std::vector<int64_t>{size, 0}));
        ASSERT_TRUE(Continue());
        if (c.fail < 0) {
            EXPECT_EQ(Last(), S::InstallNewClient) << LastFail();
            EXPECT_EQ(installed_, std::vector<std::string>{NewPackage()});
            EXPECT_EQ(FileHelper::GetFileMd5(NewPackage()), V3Md5());
        } else {
            EXPECT_EQ(LastFail(), c.fail);
            EXPECT_TRUE(installed_.empty());
            EXPECT_FALSE(fs::exists(NewPackage()));
        }
        EXPECT_GT(screen_.progressReports, 0);
    }
}

// A patch the server will not give fails the step (0); running the step again gives the patch up
// and installs the whole package, without asking for the patch again.
TEST_F(PackageUpdate, AFailedPatchDownloadFallsBackToTheWholePackage) {
    const std::string patch = "/Patch/" + config_["channels"][0]["patchs"][0]["patch_all"].get<std::string>();
    ContentServer::Fault missing;
    missing.status = 404;
    server_->SetFault(patch, missing);
    RunToPackageStep();
    ASSERT_EQ(Last(), S::DownloadNewClientPatch) << LastFail();
    ASSERT_TRUE(Continue());
    EXPECT_EQ(screen_.fails, std::vector<int>{0});
    EXPECT_EQ(Last(), S::DownloadNewClientPatch);

    server_->ClearRequests();
    ASSERT_TRUE(Continue());
    EXPECT_EQ(Last(), S::InstallNewClient) << LastFail();
    EXPECT_EQ(screen_.fails.size(), 1u);
    EXPECT_TRUE(screen_.Saw(S::DownloadNewClient));
    EXPECT_EQ(RequestsFor(patch), 0);
    EXPECT_EQ(installed_, std::vector<std::string>{NewPackage()});
    EXPECT_EQ(FileHelper::GetFileMd5(NewPackage()), V3Md5());
    EXPECT_FALSE(Flow().IsDownloading());
}

// A patch that does not apply fails with the patcher's code, one that yields the wrong package
// with 100; the new package is deleted either way, and running the step again takes the whole
// package.
TEST_F(PackageUpdate, PatchFaultsDeleteTheNewPackage) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool md5Failure;
    };
    const Case cases[] = {
        {"patch does not apply", [this] {
             const std::string name = config_["channels"][0]["patchs"][0]["patch_all"];
             WriteFile(root() / "Patch" / name, Pattern(4096, 3));
         }, false},
        {"wrong package", [this] {
             config_["channels"][0]["md5_all"] = std::string(32, 'b');
             WriteConfig();
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        c.setup();
        RunToPackageStep();
        ASSERT_EQ(Last(), S::DownloadNewClientPatch) << LastFail();
        ASSERT_TRUE(Continue());
        EXPECT_EQ(Last(), S::GenerateNewClient);
        ASSERT_EQ(screen_.fails.size(), 1u);
        if (c.md5Failure) {
            EXPECT_EQ(LastFail(), SelfUpdateManager::kFailPackageMd5);
        } else {
            EXPECT_NE(LastFail(), 0);
            EXPECT_NE(LastFail(), SelfUpdateManager::kFailPackageMd5);
        }
        EXPECT_FALSE(fs::exists(NewPackage()));
        EXPECT_TRUE(installed_.empty());
        // Retrying: the patch is gone, so the whole package comes.
        ASSERT_TRUE(Continue());
        EXPECT_TRUE(screen_.Saw(S::DownloadNewClient));
    }
}

// ---- configuration records ----

// Types are strict, with the two spellings servers use read as meant (and a warning): numbers in
// strings and booleans as 0 or 1. Anything else that is not the member's type refuses the text.
TEST(SelfUpdateRecords, ConfigurationsParseByTypeWithServersSpellings) {
    testsupport::LogCapture logs;
    struct Gateway {
        const char* text;
        bool ok;
        std::vector<int> ports;
        bool isShenHe;
        bool updateInGame;
        int warnings;
    };
    const Gateway gateways[] = {
        {R"({"isShenHe": true, "ips": ["1.2.3.4"], "ports": [7], "extra": 1})", true, {7}, true, false, 0},
        {R"({"ports": ["7001", 7002, "-3", "0042"]})", true, {7001, 7002, -3, 42}, false, false, 3},
        {R"({"isShenHe": 0, "updateInGame": 1})", true, {}, false, true, 2},
        {R"({"isShenHe": 1, "ports": null})", true, {}, true, false, 1},
        {"", false},
        {"not json", false},
        {"[]", false},
        {R"({"ips": "1.2.3.4"})", false},
        {R"({"ips": [7]})", false},
        {R"({"resourceUrl": 7})", false},
        {R"({"ports": [1.5]})", false},
        {R"({"ports": [99999999999]})", false},
        {R"({"ports": ["99999999999"]})", false},
        {R"({"ports": ["7001a"]})", false},
        {R"({"ports": [" 7001"]})", false},
        {R"({"ports": ["+7"]})", false},
        {R"({"ports": ["1.5"]})", false},
        {R"({"ports": [""]})", false},
        {R"({"ports": "7001"})", false},
        {R"({"isShenHe": "yes"})", false},
        {R"({"isShenHe": "0"})", false},
        {R"({"isShenHe": 2})", false},
        {R"({"isShenHe": -1})", false},
        {R"({"isShenHe": 0.0})", false},
    };
    for (const Gateway& c : gateways) {
        SCOPED_TRACE(c.text);
        const auto g = Base::GatewayConfig::Parse(c.text);
        ASSERT_EQ(g.ok(), c.ok) << (g ? std::string() : g.message());
        const auto warnings = logs.Take(static_cast<int>(engine::LogType::Warning));
        if (!c.ok) {
            EXPECT_FALSE(g.message().empty());
            continue;
        }
        EXPECT_EQ(g->ports, c.ports);
        EXPECT_EQ(g->isShenHe, c.isShenHe);
        EXPECT_EQ(g->updateInGame, c.updateInGame);
        EXPECT_EQ(static_cast<int>(warnings.size()), c.warnings);
    }

    struct Patch {
        const char* text;
        bool ok;
        int sizeAll;
    };
    const Patch patches[] = {
        {R"({"newVersion": "3.0", "channels": [{"patchs": [{}]}]})", true, 0},
        {R"({"channels": [{"size_all": "51200", "patchs": [{"size_all": "12"}]}]})", true, 51200},
        {R"({"newVersion": 3.0})", false},
        {R"({"channels": [1]})", false},
        {R"({"channels": [{"patchs": {}}]})", false},
        {R"({"channels": [{"size_all": "50 MB"}]})", false},
        {R"({"channels": [{"patchs": [{"size_mini": true}]}]})", false},
    };
    for (const Patch& c : patches) {
        SCOPED_TRACE(c.text);
        const auto p = Base::PatchConfig::Parse(c.text);
        ASSERT_EQ(p.ok(), c.ok) << (p ? std::string() : p.message());
        if (c.ok && !p->channels.empty()) EXPECT_EQ(p->channels[0].size_all, c.sizeAll);
    }
}

TEST(SelfUpdateRecords, VersionValuesAreDecimalNumbers) {
    struct Version {
        const char* text;
        double value;
    };
    for (const Version& v : {Version{"2.6", 2.6}, Version{"3", 3}, Version{"", -1}, Version{"2.6a", -1},
                             Version{"1e5", -1}, Version{"nan", -1}, Version{" 2", -1}}) {
        EXPECT_DOUBLE_EQ(SelfUpdateManager::GetVersionValue(v.text), v.value) << v.text;
    }
}

}  // namespace
}  // namespace updatetest
