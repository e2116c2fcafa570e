// A package installed while the client runs takes effect: the client starts itself again, as a
// fresh process of the same program with the same arguments, and boots the installed package. A
// package that is installed at every start does not restart the client for ever.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ZorvCommand.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using zorvcommand::BuildDir;
using zorvcommand::Quoted;

struct Boot {
    std::string version;
    std::string restarts;
    std::string descriptors;
};

std::vector<Boot> Boots(const fs::path& file) {
    std::vector<Boot> boots;
    std::istringstream lines(testsupport::ReadFile(file));
    for (Boot b; lines >> b.version >> b.restarts >> b.descriptors;) boots.push_back(b);
    return boots;
}

class ClientRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(v1)) << v1;
        ASSERT_TRUE(fs::exists(v2)) << v2;
        fs::create_directories(temp / "app");
        fs::copy_file(v1, installed);
    }
    // Runs the client in its own process; its exit status.
    int Run(const fs::path& install, const std::string& whenVersion) {
        const std::string command = Quoted(BuildDir() / "tests" / "zorv_restarting_client") + " " +
                                    Quoted(temp / "data") + " " + Quoted(installed) + " " + Quoted(install) + " " +
                                    whenVersion + " >" + Quoted(temp / "out.txt") + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Output() const { return testsupport::ReadFile(temp / "out.txt"); }

    const fs::path v1 = BuildDir() / "demo" / "v1" / "package.zpk";
    const fs::path v2 = BuildDir() / "demo" / "v2" / "package.zpk";
    testsupport::TempDir temp;
    const fs::path installed = temp / "app" / "base.zpk";
};

TEST_F(ClientRestartTest, AnInstalledPackageIsBootedByAFreshStartOfTheClient) {
    ASSERT_EQ(Run(v2, "2.5.0"), 0) << Output();
    EXPECT_EQ(testsupport::ReadFile(installed), testsupport::ReadFile(v2));

    const auto boots = Boots(temp / "data" / "boots.txt");
    ASSERT_EQ(boots.size(), 2u) << Output();
    EXPECT_EQ(boots[0].version, "2.5.0");
    EXPECT_EQ(boots[1].version, "2.5.1");
    EXPECT_EQ(boots[1].restarts, "1");
    // Nothing the first run had open is handed to the second.
    EXPECT_EQ(boots[1].descriptors, "0,1,2");

    // The log is the last run's: the scripts of the installed package ran.
    const std::string log = testsupport::ReadFile(temp / "data" / "log.txt");
    EXPECT_NE(log.find("[demo] StartLuaGame: demo 2.5.1"), std::string::npos) << log;
}

TEST_F(ClientRestartTest, APackageInstalledAtEveryStartStopsAfterThreeQuickRestarts) {
    fs::copy_file(v1, temp / "again.zpk");
    EXPECT_EQ(Run(temp / "again.zpk", "2.5.0"), 3) << Output();
    const auto boots = Boots(temp / "data" / "boots.txt");
    ASSERT_EQ(boots.size(), 4u) << Output();
    for (size_t i = 0; i < boots.size(); ++i) {
        EXPECT_EQ(boots[i].restarts, i == 0 ? "-" : std::to_string(i));
    }
    EXPECT_NE(Output().find("restarted 3 times in a row"), std::string::npos) << Output();
    EXPECT_EQ(testsupport::ReadFile(installed), testsupport::ReadFile(v1));
}

}  // namespace
