// A package whose resource list is refused: the resource manager's Init fails on every attempt of
// the boot, so the Lua environment is never started, and the boot says why.
#include <filesystem>

#include "BootTestSupport.h"
#include "support/HostileZip.h"

namespace {

using boottest::BootTest;
namespace fs = std::filesystem;

constexpr const char* kListEntry = "assets/GameResources/NewResourceList.ab";

TEST_F(BootTest, AResourceInitThatFailsEveryTimeNeverStartsTheLuaEnvironment) {
    // The demo package with its list declaring 2,549 bytes while holding 1 MiB.
    testsupport::WriteZeros(temp.path() / "zeros.zip", "zeros", 1 << 20);
    const fs::path package = temp.path() / "refused-list.zpk";
    testsupport::CopyReplacing(boottest::DemoPackage(), package, {{kListEntry, temp.path() / "zeros.zip"}});
    testsupport::ForgeDeclaredSize(package, kListEntry, 2549);
    UsePackage(package);
    const int environments = boottest::EnvironmentsMade();

    Boot();
    Frames(4);
    UsePackage(boottest::DemoPackage());

    EXPECT_EQ(boottest::EnvironmentsMade(), environments);
    EXPECT_FALSE(LuaManager::Instance().IsLuaRunning());
    EXPECT_EQ(ScriptStarts(), 0);
    EXPECT_EQ(Logged(launchtest::kError, "Game Init fail!!!").size(), 1u);
    // Every attempt fails in the resource manager, and says why.
    EXPECT_EQ(Logged(launchtest::kError, "ResourceManager Init failed: no resource list could be read: the packaged "
                                         "GameResources/NewResourceList.ab is refused, it inflates past its declared "
                                         "2549 bytes")
                  .size(),
              static_cast<size_t>(GameLaunch::kMaxInitAttempts));
    // The entry was read once; later attempts use what the first learnt.
    EXPECT_EQ(Logged(launchtest::kError, "NewResourceList.ab refused: ").size(), 1u);
}

}  // namespace
