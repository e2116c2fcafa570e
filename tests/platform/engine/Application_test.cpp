/*
 * Checks the process-wide settings behind Application's static methods: the data folder, the
 * network state, the language and the package identity. What one test sets stays set for later
 * ones in the same process, so the default identity can be seen only before a setter has run. The
 * folder test also changes the current folder and the environment and puts both back.
 */
#include "platform/engine/core/Application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace {

using engine::Application;
using engine::NetworkReachability;
namespace fs = std::filesystem;

TEST(Application, PersistentDataFolderIsCreatedOnFirstUse) {
    testsupport::TempDir dir;
    const fs::path target = dir / "a" / "b";
    // Setting the path only stores it, without the trailing slash; the folder is made by the first
    // read below.
    Application::SetPersistentDataPath(target.string() + "/");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(Application::persistentDataPath(), target.string());
    EXPECT_TRUE(fs::is_directory(target));

    // Gone while running (a cleaner, a repair): made again on the next use.
    fs::remove_all(target);
    EXPECT_EQ(Application::persistentDataPath(), target.string());
    EXPECT_TRUE(fs::is_directory(target));

    // A relative folder is fixed against the current folder when it is set.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    Application::SetPersistentDataPath("rel/data");
    // Moved back before the read, so a path resolved only on reading would come out under the
    // wrong folder.
    fs::current_path(previous);
    EXPECT_EQ(Application::persistentDataPath(), (dir / "rel" / "data").string());

    // The default follows XDG_DATA_HOME.
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer from getenv; afterwards that pointer is
    // only tested for null, to tell unset from set.
    const std::string savedXdg = oldXdg ? oldXdg : "";
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    Application::SetPersistentDataPath("");
    EXPECT_EQ(Application::persistentDataPath(), (dir / "xdg" / "zorv").string());
    EXPECT_TRUE(fs::is_directory(dir / "xdg" / "zorv"));
    if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

TEST(Application, ReachabilityOverrideWinsUntilCleared) {
    for (NetworkReachability r : {NetworkReachability::NotReachable, NetworkReachability::ReachableViaCarrierDataNetwork,
                                  NetworkReachability::ReachableViaLocalAreaNetwork}) {
        Application::SetInternetReachability(r);
        EXPECT_EQ(Application::internetReachability(), r) << engine::ToString(r);
    }
    // With the override gone, the getter must agree with a fresh detection, whatever this
    // machine's network is.
    Application::SetInternetReachability(std::nullopt);
    EXPECT_EQ(Application::internetReachability(), Application::DetectReachability());
}

TEST(Application, LanguageOfLocale) {
    // The encoding after the dot and the modifier after @ do not matter. Chinese is split by
    // region, and plain "zh" stays general.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "German"},         {"en", "English"},
        {"pt_BR.UTF-8@euro", "Portuguese"}, {"zh_TW.UTF-8", "ChineseTraditional"},
        {"zh_CN.GB18030", "ChineseSimplified"}, {"zh", "Chinese"},
        {"nb_NO", "Norwegian"},            {"C", "Unknown"},
        {"C.UTF-8", "Unknown"},            {"POSIX", "Unknown"},
        {"", "Unknown"},                   {"xx_YY", "Unknown"},
    };
    for (const auto& [locale, language] : cases) EXPECT_EQ(Application::LanguageOfLocale(locale), language) << locale;
    // The result depends on the machine's locale, so only its presence is checked.
    EXPECT_FALSE(Application::systemLanguage().empty());
}

TEST(Application, IdentityDefaultsAndConcurrentSetters) {
    EXPECT_EQ(Application::identifier(), "com.zorv.client");
    EXPECT_EQ(Application::version(), "1.0.0");
    EXPECT_EQ(Application::platform(), "Linux");
    EXPECT_FALSE(Application::isEditor());

    // The package loader sets these on its thread while the main thread reads them.
    std::thread loader([] {
        for (int i = 0; i < 200; ++i) {
            Application::SetIdentifier(i % 2 ? "a.b.cn" : "a.b.tw");
            Application::SetVersionCode(i);
            Application::SetVersion("2." + std::to_string(i));
        }
    });
    for (int i = 0; i < 200; ++i) {
        const std::string id = Application::identifier();
        // A read may fall before, between or after the writes, but must give one whole value,
        // never a mix of two.
        EXPECT_TRUE(id == "com.zorv.client" || id == "a.b.cn" || id == "a.b.tw") << id;
    }
    loader.join();
    // After the join the last round counts: i is 199, which is odd, so "a.b.cn".
    EXPECT_EQ(Application::identifier(), "a.b.cn");
    EXPECT_EQ(Application::versionCode(), 199);
    EXPECT_EQ(Application::version(), "2.199");
}

}  // namespace
