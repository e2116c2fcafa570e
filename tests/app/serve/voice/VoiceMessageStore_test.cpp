// The voice server's message store: an upload comes back whole under its new file ID; missing IDs,
// text that is not an ID, uploads over the limit and uploads that are not voice messages are
// refused with the voice service's codes, and a refused upload writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "MessageFixture.h"
#include "app/serve/voice/VoiceMessageStore.h"
#include "platform/voice/VoiceCodes.h"
#include "support/TempDir.h"

using namespace serve::voice;
namespace fs = std::filesystem;

namespace {

const std::string kClip = std::string(ZORV_DEMO_VOICE_DIR) + "/hello.wav";

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Counts every entry directly in the folder, so a leftover temporary file counts too. The iterator
// throws when the folder does not exist, so a count of 0 also shows that opening the store created
// it.
size_t FilesIn(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(VoiceMessageStore, KeepsAnUploadUnderANewId) {
    testsupport::TempDir dir;
    auto store = VoiceMessageStore::Open((dir / "messages").string());
    ASSERT_TRUE(store) << store.message();
    const std::string message = voicetest::MessageBytesOf(kClip);
    std::set<std::string> ids;
    // The same bytes go in three times, so an ID taken from the content alone would repeat. The
    // set drops duplicates and would then hold fewer than 3.
    for (int i = 0; i < 3; ++i) {
        auto id = store->Put(Data(message), message.size());
        ASSERT_TRUE(id) << id.message();
        EXPECT_TRUE(VoiceMessageStore::IsFileId(*id)) << *id;
        ids.insert(*id);
        auto back = store->Get(*id);
        ASSERT_TRUE(back) << back.message();
        EXPECT_EQ(std::string(back->begin(), back->end()), message);
        auto path = store->PathOf(*id);
        ASSERT_TRUE(path);
        EXPECT_EQ(fs::path(*path).parent_path(), dir / "messages");
    }
    EXPECT_EQ(ids.size(), 3u) << "every upload gets an ID of its own";
    EXPECT_EQ(FilesIn(dir / "messages"), 3u) << "no temporary files are left";
}

TEST(VoiceMessageStore, RefusesMissingAndMalformedIds) {
    testsupport::TempDir dir;
    auto store = VoiceMessageStore::Open((dir / "messages").string());
    ASSERT_TRUE(store);
    // A file beside the store that a path formed from the ID would reach.
    testsupport::WriteFile(dir / "secret.opus", "not for download");
    struct Case {
        std::string id;
        int code;
    };
    // Well formed but never stored, so it alone gets the not-found code. The malformed IDs below
    // must fail on their form.
    const std::string missing(32, 'a');
    // Each malformed ID breaks one rule: empty, a path upwards, upper case, 31 characters instead
    // of 32. The last one is 30 + 2 = 32 characters long, so a check of the length alone would let
    // its slash and dot through.
    for (const Case& c : {Case{missing, voice::kErrFileNotFound}, Case{"", voice::kErrInvalidArgument},
                          Case{"../secret", voice::kErrInvalidArgument},
                          Case{std::string(32, 'A'), voice::kErrInvalidArgument},
                          Case{std::string(31, 'a'), voice::kErrInvalidArgument},
                          Case{std::string(30, 'a') + "/.", voice::kErrInvalidArgument}}) {
        SCOPED_TRACE(c.id);
        auto got = store->Get(c.id);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.code(), c.code) << got.message();
        // PathOf refuses the well-formed missing ID as well, so a path is given out only for a
        // message that is stored.
        EXPECT_FALSE(store->PathOf(c.id));
    }
    EXPECT_NE(store->Get(missing).message().find(missing), std::string::npos) << "the message names the ID";
}

TEST(VoiceMessageStore, RefusesUploadsOverTheLimitOrNotVoice) {
    testsupport::TempDir dir;
    const std::string message = voicetest::MessageBytesOf(kClip);
    // The limit is one byte below the message's size, so a valid voice message is refused for its
    // size alone.
    auto store = VoiceMessageStore::Open((dir / "messages").string(), message.size() - 1);
    ASSERT_TRUE(store);
    auto tooLarge = store->Put(Data(message), message.size());
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.code(), voice::kErrFileTooLarge);
    EXPECT_NE(tooLarge.message().find("limit"), std::string::npos) << tooLarge.message();

    // Cut to the limit exactly, so the size check lets it pass and the refusal has to come from
    // the content.
    const std::string wav = testsupport::ReadFile(kClip).substr(0, message.size() - 1);
    auto notVoice = store->Put(Data(wav), wav.size());
    ASSERT_FALSE(notVoice);
    EXPECT_EQ(notVoice.code(), voice::kErrInvalidArgument);
    EXPECT_NE(notVoice.message().find("not an Ogg Opus voice message"), std::string::npos) << notVoice.message();
    // Checked after both refusals, so neither may leave a partial or temporary file behind.
    EXPECT_EQ(FilesIn(dir / "messages"), 0u);

    // A second store in a folder of its own, with the limit equal to the message's size: the limit
    // is inclusive.
    auto exact = VoiceMessageStore::Open((dir / "exact").string(), message.size());
    ASSERT_TRUE(exact);
    EXPECT_TRUE(exact->Put(Data(message), message.size())) << "a message of exactly the limit is kept";
}

}  // namespace
