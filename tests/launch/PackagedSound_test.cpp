// Sounds that ship inside the package open from the package's bytes: loading one, as often as
// the scripts like, writes nothing into the data folder.
#include <filesystem>
#include <set>
#include <string>

#include "BootTestSupport.h"
#include "audio/Sound.h"
#include "audio/SoundManager.h"
#include "support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;

// Loads a packaged sound in several ways and compares the data folder before and after. The
// listing is a sorted set of relative paths, so two listings are equal exactly when the same names
// exist, whatever order the folder is read in; changed contents would not show. A folder that
// can't be opened gives an empty set. The fixture starts the resource manager before the sound
// manager and releases the sounds before the base class tears down.
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        names.insert(fs::relative(it->path(), folder).generic_string());
    return names;
}

class PackagedSound : public boottest::BootTest {
protected:
    void SetUp() override {
        BootTest::SetUp();
        ASSERT_TRUE(Base::ResourceManager::Instance().Init());
        Base::SoundManager::Instance().Init(Base::SoundOutputOptions{mixer::OutputType::NoSoundNrt, "", 441});
    }
    void TearDown() override {
        Base::SoundManager::Instance().Release();
        BootTest::TearDown();
    }
};

TEST_F(PackagedSound, OpensFromThePackageAndLeavesTheDataFolderAlone) {
    auto& manager = Base::SoundManager::Instance();
    // Taken after SetUp, so whatever the managers created while starting counts as already there.
    const std::set<std::string> before = Listing(temp.path());
    const Base::SoundType types[] = {Base::SoundType::Stream, Base::SoundType::Samples, Base::SoundType::Compressed};
    // Two rounds over three types make six loads, each followed by an unload.
    for (int round = 0; round < 2; ++round) {
        for (Base::SoundType type : types) {
            SCOPED_TRACE(static_cast<int>(type));
            const auto sound = manager.LoadSound("Audio/Click.wav", type);
            ASSERT_TRUE(sound);
            EXPECT_TRUE(sound->ready);
            EXPECT_GT(sound->length, 0.0f);
            manager.UnloadSound("Audio/Click.wav");
        }
    }
    const auto async = manager.LoadSoundAsync("Audio/Click.wav", Base::SoundType::Stream);
    ASSERT_TRUE(async);
    // The asynchronous load is finished by polling, with Update() called in between to move the
    // manager along.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return async->ready; }, [&] { manager.Update(); }));
    EXPECT_EQ(Listing(temp.path()), before);
}

}  // namespace
