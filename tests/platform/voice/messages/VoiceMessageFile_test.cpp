// The voice message file: what is written decodes back to the same audio at the same length, the
// length limit holds, the file appears under its name only when complete, and what is not a voice
// message is refused with a message that says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SpeechLike.h"
#include "platform/voice/messages/VoiceMessageReader.h"
#include "platform/voice/messages/VoiceMessageWriter.h"
#include "support/TempDir.h"

using namespace voice::messages;
namespace fs = std::filesystem;

namespace {

// Interleaves a mono signal into `channels` channels (the same in each).
std::vector<float> Spread(const std::vector<float>& mono, int channels) {
    std::vector<float> out;
    // Samples of one moment sit side by side: {a, b} in two channels becomes a, a, b, b.
    out.reserve(mono.size() * static_cast<size_t>(channels));
    for (float v : mono)
        for (int c = 0; c < channels; ++c) out.push_back(v);
    return out;
}

std::string WriteMessage(const testsupport::TempDir& dir, const std::vector<float>& mono, int rate, int channels,
                         WriterOptions options = {}) {
    const std::string path = (dir / "m.opus").string();
    auto writer = VoiceMessageWriter::Create(path, rate, channels, options);
    EXPECT_TRUE(writer) << writer.message();
    const std::vector<float> input = Spread(mono, channels);
    // In pieces of 10 ms, as the recorder hands them over.
    const size_t piece = static_cast<size_t>(rate / 100);
    // Positions and counts are in frames, and only the pointer is scaled by the channels. At 44100
    // Hz stereo a piece is 441 frames, or 882 floats. At 22050 Hz it is 220 frames, so 1.5 s makes
    // 150 pieces and a last one of 75.
    for (size_t at = 0; at < mono.size(); at += piece) {
        const size_t n = std::min(piece, mono.size() - at);
        auto taken = (*writer)->Write(input.data() + at * static_cast<size_t>(channels), n);
        EXPECT_TRUE(taken) << taken.message();
    }
    // The message appears under its path only after this, so callers can read the returned path
    // straight away.
    auto finished = (*writer)->Finish();
    EXPECT_TRUE(finished) << finished.message();
    return path;
}

struct RoundTrip {
    int rate;
    int channels;
};

// One instance per rate and channel count listed in the suite below.
class VoiceMessageRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(VoiceMessageRoundTrip, KeepsTheAudioAndItsLength) {
    const auto [rate, channels] = GetParam();
    testsupport::TempDir dir;
    const std::vector<float> source = voicetest::SpeechLike(rate, 1.5);
    const std::string path = WriteMessage(dir, source, rate, channels);

    auto info = ProbeVoiceMessageFile(path);
    ASSERT_TRUE(info) << info.message();
    // The stored message is mono whatever the input had, while inputRate still reports the rate
    // the writer was given.
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->inputRate, rate);
    EXPECT_EQ(info->DurationMs(), 1500);
    EXPECT_EQ(VoiceMessageDurationMs(path), 1500);

    // Decoding at the source's own rate lets the samples be compared one to one with a freshly
    // generated signal.
    const int decodeRate = rate;
    auto decoded = DecodeVoiceMessageFile(path, decodeRate);
    ASSERT_TRUE(decoded) << decoded.message();
    // Allows 2 ms of difference in length: at 16000 Hz, 32 samples around 24000.
    EXPECT_NEAR(static_cast<double>(decoded->samples.size()), 1.5 * decodeRate, decodeRate / 500.0);
    int lag = 0;
    // Searches 2 ms to either side, twice what is accepted below, so that a shift just over the
    // limit is measured and not hidden at the edge of the search. At 16000 Hz that is 32 samples
    // searched and 16 allowed.
    const double c = voicetest::BestCorrelation(voicetest::SpeechLike(decodeRate, 1.5), decoded->samples,
                                                decodeRate / 500, &lag);
    EXPECT_GT(c, 0.8) << "lag " << lag;  // about 0.88 at 32 kbit/s; a shifted or garbled message is near 0
    EXPECT_LE(std::abs(lag), decodeRate / 1000) << "the decoded message is shifted in time";
}

// 44100 and 22050 are not among the rates Opus works at, so those messages must survive a rate
// conversion; the stereo entry covers the mix down to one channel as well.
INSTANTIATE_TEST_SUITE_P(Rates, VoiceMessageRoundTrip,
                         ::testing::Values(RoundTrip{16000, 1}, RoundTrip{44100, 2}, RoundTrip{48000, 1},
                                           RoundTrip{22050, 1}));

TEST(VoiceMessageWriter, StopsTakingAudioAtSixtySeconds) {
    testsupport::TempDir dir;
    const std::string path = (dir / "long.opus").string();
    const int rate = 16000;
    auto writer = VoiceMessageWriter::Create(path, rate, 1);
    ASSERT_TRUE(writer) << writer.message();
    const std::vector<float> second = voicetest::SpeechLike(rate, 1.0);
    size_t taken = 0;
    // One second more than the limit. The 61st Write still succeeds but takes nothing: Write
    // reports how much it accepted, and a full message is not an error.
    for (int s = 0; s < 61; ++s) {
        auto r = (*writer)->Write(second.data(), second.size());
        ASSERT_TRUE(r) << r.message();
        taken += *r;
        // s counts from 0, so s == 59 is the sixtieth second, the one that fills the message.
        EXPECT_EQ((*writer)->Full(), s >= 59) << "after second " << s + 1;
    }
    EXPECT_EQ(taken, static_cast<size_t>(60 * rate));
    EXPECT_EQ((*writer)->DurationMs(), kMaxMessageMs);
    ASSERT_TRUE((*writer)->Finish());
    EXPECT_EQ(VoiceMessageDurationMs(path), kMaxMessageMs);
}

TEST(VoiceMessageWriter, PublishesTheFileOnlyWhenComplete) {
    testsupport::TempDir dir;
    const std::string path = (dir / "m.opus").string();
    const std::vector<float> audio = voicetest::SpeechLike(16000, 0.5);
    {
        auto writer = VoiceMessageWriter::Create(path, 16000, 1);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->Write(audio.data(), audio.size()));
        // Audio collects in a .part file beside the target. Finish puts it under the real name, so
        // nobody finds a half-written message there.
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(fs::exists(path + ".part"));
        ASSERT_TRUE((*writer)->Finish());
        EXPECT_TRUE(fs::exists(path));
        EXPECT_FALSE(fs::exists(path + ".part"));
        EXPECT_FALSE((*writer)->Write(audio.data(), audio.size())) << "a finished message takes no more audio";
    }
    // Abandoned, or dropped unfinished: nothing under the name, no part file, an older message kept.
    for (bool abandon : {true, false}) {
        // The finished message from the block above is still at this path, so the new writer has
        // something it could wrongly replace.
        auto writer = VoiceMessageWriter::Create(path, 16000, 1);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->Write(audio.data(), audio.size()));
        if (abandon) (*writer)->Abandon();
        // Destroys the writer. When Abandon was not called, this is what has to remove the part
        // file.
        writer.value().reset();
        EXPECT_FALSE(fs::exists(path + ".part"));
        // 500 ms is the half second written first; neither of the unfinished writers has touched
        // it.
        EXPECT_EQ(VoiceMessageDurationMs(path), 500) << "the earlier message stays";
    }
    // Create does not make missing folders, and the failure shows at once and not at the first
    // Write.
    auto noFolder = VoiceMessageWriter::Create((dir / "missing" / "m.opus").string(), 16000, 1);
    ASSERT_FALSE(noFolder);
    EXPECT_NE(noFolder.message().find("cannot create"), std::string::npos) << noFolder.message();
}

TEST(VoiceMessageReader, RefusesWhatIsNotAVoiceMessage) {
    testsupport::TempDir dir;
    const std::vector<float> audio = voicetest::SpeechLike(16000, 0.5);
    const std::string good = WriteMessage(dir, audio, 16000, 1);
    const std::string bytes = testsupport::ReadFile(good);
    std::string oggNotOpus = bytes;
    // Both names have eight letters, so everything after them keeps its place in the file.
    oggNotOpus.replace(oggNotOpus.find("OpusHead"), 8, "VorbHead");  // an Ogg stream of another codec
    struct Case {
        // Also used as the file's name, which the error message must contain.
        const char* name;
        std::string content;
        // A part of the expected message, not the whole. The cut file is held only to the looser
        // "Ogg Opus".
        const char* says;
    };
    const std::vector<Case> cases = {
        {"empty", "", "not an Ogg Opus voice message"},
        {"wave", "RIFF\x24\x00\x00\x00WAVEfmt " + std::string(200, '\x01'), "not an Ogg Opus voice message"},
        {"text", "hello, this is not audio at all", "not an Ogg Opus voice message"},
        {"other-codec", oggNotOpus, "not an Ogg Opus voice message"},
        {"headers-cut", bytes.substr(0, 40), "Ogg Opus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        testsupport::WriteFile(path, c.content);
        auto info = ProbeVoiceMessageFile(path);
        ASSERT_FALSE(info);
        EXPECT_NE(info.message().find(c.says), std::string::npos) << info.message();
        EXPECT_NE(info.message().find(c.name), std::string::npos) << "the message names the file: " << info.message();
        auto decoded = DecodeVoiceMessageFile(path, 16000);
        ASSERT_FALSE(decoded);
        // Probing and decoding must refuse a file in the same words, so a caller may use either to
        // explain the failure.
        EXPECT_EQ(decoded.message(), info.message());
        // The duration shortcut has no error to return: an unreadable file simply counts as 0 ms.
        EXPECT_EQ(VoiceMessageDurationMs(path), 0);
    }
    // A missing file gets its own message, distinct from the one for a file with the wrong
    // content.
    auto missing = DecodeVoiceMessageFile((dir / "nothing.opus").string(), 16000);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("no such voice message file"), std::string::npos) << missing.message();
}

TEST(VoiceMessageReader, RefusesAMessageLongerThanAnyRecorderMakes) {
    testsupport::TempDir dir;
    const std::string path = (dir / "long.opus").string();
    const int rate = 8000;
    // The writer's limit is raised to one second past what the reader accepts; with the default
    // limit such a message could not be written at all.
    auto writer = VoiceMessageWriter::Create(path, rate, 1, {kMaxDecodeMs + 1000, 6000});
    ASSERT_TRUE(writer);
    const std::vector<float> silence(static_cast<size_t>(rate), 0.0f);
    // The <= adds the extra second: for the 120 s limit, s runs from 0 to 120, which is 121 writes
    // of one second each.
    for (int s = 0; s <= kMaxDecodeMs / 1000; ++s) ASSERT_TRUE((*writer)->Write(silence.data(), silence.size()));
    ASSERT_TRUE((*writer)->Finish());
    auto info = ProbeVoiceMessageFile(path);
    ASSERT_FALSE(info);
    EXPECT_NE(info.message().find("longer than the 120 s"), std::string::npos) << info.message();
    EXPECT_FALSE(DecodeVoiceMessageFile(path, 16000));
}

TEST(VoiceMessageReader, ACutMessageDecodesWhatItHoldsOrFailsClearly) {
    testsupport::TempDir dir;
    const std::string good = WriteMessage(dir, voicetest::SpeechLike(16000, 2.0), 16000, 1);
    const std::string bytes = testsupport::ReadFile(good);
    // Cut through the audio pages: never a crash, never more audio than the whole message.
    for (size_t cut : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 7}) {
        // The last cut drops just seven bytes and so damages only the end of the file.
        SCOPED_TRACE(cut);
        // Decodes from memory; the last argument is the name that stands in for a path in error
        // messages.
        auto decoded = DecodeVoiceMessage(reinterpret_cast<const uint8_t*>(bytes.data()), cut, 16000, "cut");
        // Either outcome is accepted. Audio must stay under the 32000 samples of the full two
        // seconds, and an error must carry the name given above.
        if (decoded)
            EXPECT_LT(decoded->samples.size(), 2u * 16000);
        else
            EXPECT_NE(decoded.message().find("cut"), std::string::npos) << decoded.message();
    }
}

}  // namespace
