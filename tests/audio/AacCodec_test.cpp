// The AAC handles over the native library: a round trip, the ADTS header tests and frame cutter,
// the decoder's priming and its refusals, and a library that is missing or incomplete.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "AacTestSupport.h"
#include "audio/AACDecodeHandel.h"
#include "audio/AACEncodeHandel.h"
#include "audio/AacConverterLibrary.h"
#include "platform/aac/AacConverter.h"
#include "support/TempDir.h"

namespace {

using Base::AACDecodeHandel;
using Base::AACEncodeHandel;
using Base::AacConverterLibrary;

// One decoder takes all the frames in order, because AAC output depends on the frame before. The
// rate and channels are read after the loop, since the decoder is given neither when constructed
// and learns them from the frames.
std::vector<int16_t> DecodeAll(const std::vector<std::vector<uint8_t>>& frames, int& rate, int& channels) {
    AACDecodeHandel decoder;
    std::vector<int16_t> pcm;
    for (const auto& f : frames) {
        int n = 0;
        const uint8_t* out = decoder.DecodeFrameBuffer(f.data(), static_cast<int>(f.size()), n);
        EXPECT_NE(out, nullptr);
        EXPECT_LE(n, AACDecodeHandel::kOutputBytes);
        const auto* s = reinterpret_cast<const int16_t*>(out);
        // n counts bytes and a sample has two, so a mono frame's 2048 bytes add 1024 samples. They
        // are copied out before the next call.
        pcm.insert(pcm.end(), s, s + n / 2);
    }
    rate = decoder.SampleRate();
    channels = decoder.Channel();
    return pcm;
}

TEST(AacCodec, RoundTripKeepsTheSignalAndEveryFrameIsOneAdtsFrame) {
    struct Case { int rate, channels; };
    for (const Case c : {Case{44100, 1}, Case{48000, 2}, Case{16000, 1}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        const auto pcm = aactest::SpeechLike(1.0, c.rate, c.channels);
        const auto frames = aactest::EncodeFrames(pcm, c.rate, c.channels);
        // 1024 samples per channel and frame; the encoder holds one frame back.
        const size_t inputFrames = (pcm.size() / static_cast<size_t>(c.channels) + 1023) / 1024;
        // For 44100 mono samples, (44100 + 1023) / 1024 rounds up to 44 input frames, the last one
        // partly filled, and 43 encoded frames are expected.
        ASSERT_EQ(frames.size(), inputFrames - 1);
        for (const auto& f : frames) {
            ASSERT_TRUE(AACDecodeHandel::CheckIsADTSFrame(f.data(), static_cast<int>(f.size())));
            // The ADTS frame length has 13 bits: the low two of byte 3, all of byte 4 and the top
            // three of byte 5. It counts the header too, so it must equal the size of the whole
            // frame.
            ASSERT_EQ((f[3] & 0x03) << 11 | f[4] << 3 | f[5] >> 5, static_cast<int>(f.size()));
        }
        int rate = 0, channels = 0;
        const auto decoded = DecodeAll(frames, rate, channels);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(decoded.size(), frames.size() * 1024 * static_cast<size_t>(c.channels));
        // AAC is lossy, so the samples are compared by signal-to-noise ratio and not for equality.
        EXPECT_GT(aactest::BestSnr(pcm, decoded, 2048 * c.channels), 12.0);
    }
}

TEST(AacCodec, CheckIsAdtsFrameTestsTheHeaderAndTheLength) {
    // A header for a 16-byte frame (MPEG-4, no CRC).
    const std::vector<uint8_t> good = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // An index of -1 leaves the header as it is. The size is what the function is told, not the
    // size of the buffer behind it.
    struct Case { const char* what; int at; uint8_t value; int size; bool expected; };
    // The header's length bits (0x80, 0x02, 0x1F) give 2 << 3 = 16, so a size of 15 fails. Six
    // bytes cannot hold the 7-byte header. 0xEF in byte 1 breaks the sync word, while 0xF9 changes
    // only the MPEG version bit and still passes.
    const Case cases[] = {
        {"a whole frame", -1, 0, 16, true},
        {"more bytes than the frame", -1, 0, 16, true},
        {"six bytes", -1, 0, 6, false},
        {"frame length above the size", -1, 0, 15, false},
        {"byte 6 = 0xFD", 6, 0xFD, 16, false},
        {"byte 0 = 0xFE", 0, 0xFE, 16, false},
        {"byte 1 = 0xEF", 1, 0xEF, 16, false},
        {"byte 1 = 0xF9 (MPEG-2)", 1, 0xF9, 16, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes.resize(std::max<size_t>(bytes.size(), 20));
        if (c.at >= 0) bytes[static_cast<size_t>(c.at)] = c.value;
        EXPECT_EQ(AACDecodeHandel::CheckIsADTSFrame(bytes.data(), c.size), c.expected) << c.what;
    }
    EXPECT_FALSE(AACDecodeHandel::CheckIsADTSFrame(nullptr, 16));
}

TEST(AacCodec, GetOneAdtsFrameSkipsGarbageAndStopsAtACutFrame) {
    const auto frames = aactest::EncodeFrames(aactest::SpeechLike(0.2, 44100), 44100, 1);
    ASSERT_GE(frames.size(), 3u);
    // The stray 0xFF stands right before the frame's own 0xFF, so the search must move on one byte
    // at a time; skipping the pair would lose the real start.
    std::string bytes = "junk\xFF";  // garbage before the first frame, with a false sync byte
    bytes.append(frames[0].begin(), frames[0].end());
    // The length is given because the text holds a zero byte, at which a plain literal would end
    // after two bytes.
    bytes += std::string("\xFF\xF1\x00", 3);  // a header start between frames that is no frame
    bytes.append(frames[1].begin(), frames[1].end());
    const size_t cutAt = bytes.size();
    bytes.append(frames[2].begin(), frames[2].end() - 1);  // the last frame is one byte short
    std::istringstream stream(bytes);
    std::vector<uint8_t> buffer;

    ASSERT_EQ(AACDecodeHandel::GetOneADTSFrame(&stream, buffer), static_cast<int>(frames[0].size()));
    // The buffer may be larger than the frame: 8191 is the largest length that 13 bits can hold.
    // Only the returned length says how many bytes are valid, so the comparisons cover just the
    // frame's own bytes.
    EXPECT_GE(buffer.size(), 8191u);
    EXPECT_TRUE(std::equal(frames[0].begin(), frames[0].end(), buffer.begin()));
    ASSERT_EQ(AACDecodeHandel::GetOneADTSFrame(&stream, buffer), static_cast<int>(frames[1].size()));
    EXPECT_TRUE(std::equal(frames[1].begin(), frames[1].end(), buffer.begin()));
    // A cut frame gives 0 and leaves the stream at the frame's first byte, so a later call can try
    // it again. tellg gives -1 on a failed stream, so the position also shows that the stream is
    // still usable after reaching its end.
    EXPECT_EQ(AACDecodeHandel::GetOneADTSFrame(&stream, buffer), 0);
    EXPECT_EQ(static_cast<size_t>(stream.tellg()), cutAt);
    EXPECT_EQ(AACDecodeHandel::GetOneADTSFrame(&stream, buffer), 0);
    EXPECT_EQ(static_cast<size_t>(stream.tellg()), cutAt);
    EXPECT_EQ(AACDecodeHandel::GetOneADTSFrame(nullptr, buffer), 0);

    // A header that passes but claims a length shorter than itself is stepped over, not returned.
    std::string shortHeader = std::string("\xFF\xF1\x50\x80\x00\x1F\xFC", 7);
    // The length bits 0x80, 0x00 and 0x1F give 0, less than the 7-byte header. Moving on by that
    // length would never advance, so the search must go past it to the real frame behind.
    shortHeader.append(frames[0].begin(), frames[0].end());
    std::istringstream second(shortHeader);
    EXPECT_EQ(AACDecodeHandel::GetOneADTSFrame(&second, buffer), static_cast<int>(frames[0].size()));
}

TEST(AacCodec, ALazyStartDecodesTheFirstFrameTwice) {
    const auto frames = aactest::EncodeFrames(aactest::SpeechLike(0.5, 44100), 44100, 1);
    ASSERT_GT(frames.size(), 8u);
    const auto& f = frames[6];  // mid-stream, so that a primed decode differs from a cold one
    AACDecodeHandel lazy;
    int n = 0;
    const uint8_t* out = lazy.DecodeFrameBuffer(f.data(), static_cast<int>(f.size()), n);
    // 1024 samples of one channel at two bytes each.
    ASSERT_EQ(n, 2048);
    const std::vector<uint8_t> lazyOut(out, out + n);

    // The reference goes to the native functions directly: one handle decodes the same frame
    // twice. The first result comes from a cold decoder, the second from one that already holds
    // the frame's overlap. The lazy handle must match the second and differ from the first.
    const auto& native = AacConverterLibrary::Functions();
    int rate = 0, channels = 0;
    void* d = native.StartDecode(f.data(), static_cast<int>(f.size()), &rate, &channels);
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> once(4096), twice(4096);
    int n1 = 0, n2 = 0;
    ASSERT_EQ(native.DecodeOneFrame(d, f.data(), static_cast<int>(f.size()), once.data(), &n1), 0);
    ASSERT_EQ(native.DecodeOneFrame(d, f.data(), static_cast<int>(f.size()), twice.data(), &n2), 0);
    native.EndDecode(d);
    ASSERT_EQ(n2, 2048);
    EXPECT_EQ(lazyOut, std::vector<uint8_t>(twice.begin(), twice.begin() + n2));
    EXPECT_NE(lazyOut, std::vector<uint8_t>(once.begin(), once.begin() + n1));
}

TEST(AacCodec, TheDecoderRefusesBrokenAndChangedFramesAndGoesOn) {
    // The second stream differs from the first in its channels and the third in its rate, so each
    // refusal below has a single cause.
    const auto mono = aactest::EncodeFrames(aactest::SpeechLike(0.3, 44100), 44100, 1);
    const auto stereo = aactest::EncodeFrames(aactest::SpeechLike(0.3, 44100, 2), 44100, 2);
    const auto other = aactest::EncodeFrames(aactest::SpeechLike(0.3, 48000), 48000, 1);
    ASSERT_GT(mono.size(), 4u);
    const auto& native = AacConverterLibrary::Functions();
    int rate = 0, channels = 0;
    void* d = native.StartDecode(mono[0].data(), static_cast<int>(mono[0].size()), &rate, &channels);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 1);
    std::vector<uint8_t> out(4096);
    // The size is passed apart from the frame, so that a case can claim fewer bytes than the frame
    // has. n starts at -1, so a 0 after a refusal shows that the function wrote it.
    auto decode = [&](const std::vector<uint8_t>& frame, int size) {
        int n = -1;
        const int r = native.DecodeOneFrame(d, frame.data(), size, out.data(), &n);
        return std::make_pair(r, n);
    };
    auto broken = mono[2];
    broken[6] = 0xFD;
    struct Case { const char* what; std::vector<uint8_t> frame; int size; };
    const Case refused[] = {
        {"a frame cut short", mono[1], static_cast<int>(mono[1].size()) - 1},
        {"a length larger than the data", mono[1], 7},
        {"byte 6 other than 0xFC", broken, static_cast<int>(broken.size())},
        {"two channels mid-stream", stereo[1], static_cast<int>(stereo[1].size())},
        {"another rate mid-stream", other[1], static_cast<int>(other[1].size())},
    };
    for (const Case& c : refused) {
        const auto [r, n] = decode(c.frame, c.size);
        EXPECT_EQ(r, AAC_ERR_FRAME) << c.what;
        EXPECT_EQ(n, 0) << c.what;
        // The same handle then decodes a good frame after every refusal, which shows that a
        // refused frame neither ends the decoder nor changes its format.
        const auto [after, m] = decode(mono[3], static_cast<int>(mono[3].size()));
        EXPECT_EQ(after, 0) << "after " << c.what;
        EXPECT_EQ(m, 2048) << "after " << c.what;
    }
    native.EndDecode(d);
    int r2 = 0, c2 = 0;
    EXPECT_EQ(native.StartDecode(broken.data(), static_cast<int>(broken.size()), &r2, &c2), nullptr);
    EXPECT_EQ(native.StartDecode(nullptr, 100, &r2, &c2), nullptr);
}

TEST(AacCodec, AnEncoderThatCannotStartIsNotWorkingAndGivesNothing) {
    // The constructor accepts the bad rate without complaint; the failure shows only in the null
    // result, the zero length and IsWorking.
    AACEncodeHandel encoder(12345, 1, 70);  // no ADTS rate index
    std::vector<uint8_t> input(2048);
    int n = -1;
    EXPECT_EQ(encoder.EncodeFrameBuffer(input.data(), 2048, 2048, n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(encoder.IsWorking());
}

TEST(AacCodec, AMissingLibraryOrFunctionThrowsAtTheFirstCall) {
    testsupport::TempDir empty;
    testsupport::TempDir incomplete;
    // A real library without the codec's functions.
    const std::filesystem::path patch =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib" / "libpatch.so";
    ASSERT_TRUE(std::filesystem::exists(patch));
    // The link gives the other library the codec's file name, so loading succeeds and the search
    // for the first function is what fails.
    std::filesystem::create_symlink(patch, incomplete.path() / "libaac_converter.so");
    struct Case { std::string folder; const char* says; };
    for (const Case& c : {Case{empty.path().string(), "cannot be loaded"},
                          Case{incomplete.path().string(), "has no function \"StartEncode\""}}) {
        // The folders are static state shared by all the handles in the process, so they must be
        // put back at the end or later tests would look in these folders.
        AacConverterLibrary::SetLibraryFolders(std::vector<std::string>{c.folder});
        AACEncodeHandel encoder(44100, 1, 70);
        try {
            // Constructing the encoder above loads nothing; the exception is expected from Start.
            // It is caught by hand because its text is checked as well.
            encoder.Start();
            ADD_FAILURE() << "no exception for " << c.folder;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        AACDecodeHandel decoder;
        // The header is one that CheckIsADTSFrame accepts for 16 bytes, so the exception comes
        // from the library and not from a bad frame.
        const uint8_t frame[16] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};
        int n = 0;
        EXPECT_THROW(decoder.DecodeFrameBuffer(frame, 16, n), std::runtime_error);
    }
    // An empty option brings back the default folders. The call after it shows that the failed
    // loads are not remembered.
    AacConverterLibrary::SetLibraryFolders(std::nullopt);
    EXPECT_NO_THROW(AacConverterLibrary::Functions());
}

}  // namespace
