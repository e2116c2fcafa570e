// The self-update flow against nginx, the kind of web server content is served from outside
// development, serving what our packer wrote: the resources as whole files, as one range of the
// combined file each (DOWNlOAD_TYPE 2), as chunks of the combined file (DOWNlOAD_TYPE 1), and the
// client package through its patch. Skipped only where no nginx binary is installed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "NginxProcess.h"
#include "SelfUpdateFixture.h"
#include "base/FileHelper.h"
#include "platform/engine/io/StoredSettings.h"

namespace updatetest {
namespace {

using S = UpdateState;
constexpr const char* kCombined = "many.big";

// The "many" change (every small file and the blob), with all of them in one combined file.
const fs::path& CombinedPack() {
    static TempDir* dir = new TempDir;
    static const fs::path out = [] {
        Content content = V1Content();
        nlohmann::json manifest = nlohmann::json::parse(content["content.json"]);
        nlohmann::json members = nlohmann::json::array();
        for (int i = 0; i < kManyFiles; ++i) {
            content["Assets/GameResources/" + ManyName(i)] = Pattern(3000, 50 + i);
            members.push_back(ManyName(i));
        }
        content[std::string("Assets/GameResources/") + kBlob] = Pattern(256 << 10, 2);
        members.push_back(kBlob);
        manifest["combined"] = {{{"name", kCombined}, {"resources", members}}};
        content["content.json"] = manifest.dump();
        const fs::path path = *dir / "combined";
        Pack(content, path);
        return path;
    }();
    return out;
}

class NginxUpdate : public SelfUpdateTest {
protected:
    void SetUp() override {
        SelfUpdateTest::SetUp();
        binary_ = testsupport::NginxProcess::Find();
        if (binary_.empty()) GTEST_SKIP() << "no nginx binary on PATH or in /usr/sbin (./zorv setup installs it)";
    }
    void TearDown() override {
        nginx_.reset();
        SelfUpdateTest::TearDown();
    }
    void ServeWithNginx(const fs::path& pack) {
        PutServedFolder(pack);
        nginx_ = std::make_unique<testsupport::NginxProcess>();
        std::string error;
        ASSERT_TRUE(nginx_->Start(binary_, root(), *dir_ / "nginx", error)) << error;
        base_ = nginx_->BaseUrl();
    }
    // The GETs of one path: "STATUS RANGE" each.
    std::vector<std::string> Gets(const std::string& path) const {
        std::vector<std::string> out;
        const std::string prefix = "GET " + path + " ";
        for (const std::string& line : nginx_->AccessLog()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }
    int GetsWithStatus(const std::string& path, const std::string& status) const {
        int n = 0;
        for (const std::string& g : Gets(path)) n += g.rfind(status + " ", 0) == 0;
        return n;
    }

    std::string binary_;
    std::unique_ptr<testsupport::NginxProcess> nginx_;
};

TEST_F(NginxUpdate, ResourcesArriveWholeByRangeAndByChunksOfTheCombinedFile) {
    struct Case {
        const char* name;
        int downloadType;
        int combinedMin, combinedMax;  // ranged GETs of the combined file (206)
        int wholeMembers;              // whole GETs of the small files (200)
    };
    const Case cases[] = {
        {"whole files", 0, 0, 0, kManyFiles},
        {"one range per file", 2, kManyFiles + 1, kManyFiles + 1, 0},
        {"chunks of the combined file", 1, 1, kManyFiles, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        engine::StoredSettings::Instance().SetInt("DOWNlOAD_TYPE", c.downloadType);
        ServeWithNginx(CombinedPack());
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Continue());
        ASSERT_EQ(Last(), S::DownloadServerResource) << LastFail();
        ASSERT_TRUE(Continue());
        EXPECT_TRUE(screen_.fails.empty()) << LastFail();
        EXPECT_EQ(Last(), S::UpdateFinish);
        EXPECT_FLOAT_EQ(screen_.lastFraction, 1.0f);

        // The data folder holds what the server's list says, and that list is the current one.
        EXPECT_EQ(CurrentListCrc(), ServerListCrc());
        const auto list = CurrentListOnDisk();
        ASSERT_NE(list, nullptr);
        ExpectListMatchesFiles(*list);
        for (int i = 0; i < kManyFiles; ++i) {
            const auto* record = ResourceManager::Instance().GetResourceData(Key(ManyName(i)));
            ASSERT_NE(record, nullptr) << ManyName(i);
            EXPECT_EQ(FileHelper::GetFileCrc(DataFile(ManyName(i))), record->crc()) << ManyName(i);
        }

        // How it came: nginx's own record of the requests.
        const int ranged = GetsWithStatus("/Android/" + std::string(kCombined), "206");
        EXPECT_GE(ranged, c.combinedMin);
        EXPECT_LE(ranged, c.combinedMax);
        EXPECT_EQ(GetsWithStatus("/Android/" + std::string(kCombined), "200"), 0) << "never the combined file whole";
        int whole = 0;
        for (int i = 0; i < kManyFiles; ++i) whole += GetsWithStatus(ServerPath(ManyName(i)), "200");
        EXPECT_EQ(whole, c.wholeMembers);
    }
}

TEST_F(NginxUpdate, TheClientPackageIsBuiltFromItsPatch) {
    gateway_["updateInGame"] = true;
    ServeWithNginx(AllPacks().v3);
    const auto config = nlohmann::json::parse(ReadFile(root() / "Patch" / "patchs.txt"));
    const std::string patch = config["channels"][0]["patchs"][0]["patch_all"];
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Continue());
    ASSERT_EQ(Last(), S::DownloadNewClientPatch) << LastFail();
    ASSERT_TRUE(Continue());
    EXPECT_EQ(Last(), S::InstallNewClient) << LastFail();
    EXPECT_TRUE(screen_.Saw(S::GenerateNewClient));
    ASSERT_EQ(installed_.size(), 1u);
    EXPECT_EQ(FileHelper::GetFileMd5(installed_[0]), FileHelper::GetFileMd5((AllPacks().v3 / "package.zpk").string()));

    EXPECT_EQ(GetsWithStatus("/Patch/patchs.txt", "200"), 1);
    EXPECT_EQ(GetsWithStatus("/Patch/" + patch, "200"), 1);
    int packageFolder = 0;
    for (const std::string& line : nginx_->AccessLog()) packageFolder += line.rfind("GET /Patch/", 0) == 0;
    EXPECT_EQ(packageFolder, 2) << "the patch, not the whole package";
}

}  // namespace
}  // namespace updatetest
