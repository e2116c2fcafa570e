// The mixer's plug-in interface: codec plug-ins are tried in priority order before the mixer's own
// decoders (ErrFormat passes the file on, any other refusal ends the open), and an output plug-in
// gets the extra driver data, every mixed block from Update, and reports its close through Close.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "platform/mixer/WavFile.h"
#include "support/TempDir.h"

namespace {

using namespace mixer;

// A codec for files that begin with "TONE": 8 bytes of header, then 16-bit mono samples at 8 kHz.
Result ToneOpen(CodecState* s, Mode) {
    // A file shorter than four bytes leaves part of this zeroed, and the check on got turns it
    // away before the compare matters.
    char magic[4] = {};
    uint32_t got = 0;
    s->fileRead(s, magic, 4, &got);
    if (got < 4 || std::memcmp(magic, "TONE", 4) != 0) return Result::ErrFormat;
    // The file has the right first four bytes, so this codec claims it. ErrFileBad therefore ends
    // the open instead of passing it on, and the check keeps the subtraction below from going
    // under zero.
    if (s->fileSize < 8) return Result::ErrFileBad;
    s->channels = 1;
    s->frequency = 8000;
    s->format = SoundFormat::Pcm16;
    // Two bytes a sample: the 8008-byte file that ToneFile writes for 4000 samples gives 4000.
    s->lengthPcm = (s->fileSize - 8) / 2;
    // Reading the magic left the position at 4. Without this seek the other four header bytes
    // would be played as two samples.
    return s->fileSeek(s, 8);
}
// The mask rounds an odd request down to whole 16-bit samples, so a request for 5 bytes reads 4
// and the next read still starts on a sample.
Result ToneRead(CodecState* s, void* buffer, uint32_t bytes, uint32_t* got) { return s->fileRead(s, buffer, bytes & ~1u, got); }
Result Refuse(CodecState*, Mode) { return Result::ErrFileBad; }
Result Pass(CodecState*, Mode) { return Result::ErrFormat; }

// What the output callbacks saw, for the test to compare. closeResult goes the other way: the test
// sets it and SinkClose returns it.
struct Sink {
    int rate = 0, channels = 0;
    const void* extra = nullptr;
    size_t frames = 0;
    int closes = 0;
    Result closeResult = Result::Ok;
};
// The callbacks are plain functions and reach the test's Sink through this pointer, so it has to
// be set before Init can call them.
Sink* g_sink = nullptr;
Result SinkInit(OutputState* s, const void* extra) {
    g_sink->rate = s->rate;
    g_sink->channels = s->channels;
    g_sink->extra = extra;
    return Result::Ok;
}
Result SinkWrite(OutputState*, const float*, int frames) {
    g_sink->frames += static_cast<size_t>(frames);
    return Result::Ok;
}
Result SinkClose(OutputState*) {
    ++g_sink->closes;
    return g_sink->closeResult;
}

std::string ToneFile(const testsupport::TempDir& dir, const char* name, uint32_t samples) {
    std::string bytes = "TONE\0\0\0\0";
    // Building the string from a literal stops at its first zero byte, which leaves just the four
    // letters. The resize adds the zeros that fill the 8-byte header.
    bytes.resize(8);
    bytes.append(samples * 2, '\x01');
    testsupport::WriteFile(dir / name, bytes);
    return (dir / name).string();
}

TEST(MixerPlugins, CodecsAreTriedInPriorityOrderBeforeTheMixersDecoders) {
    testsupport::TempDir dir;
    const CodecDescription tone{"tone", 1, ToneOpen, nullptr, ToneRead, nullptr};
    const CodecDescription pass{"pass", 1, Pass, nullptr, ToneRead, nullptr};
    const CodecDescription refuse{"refuse", 1, Refuse, nullptr, ToneRead, nullptr};
    const std::string toneFile = ToneFile(dir, "a.tone", 4000);
    const std::string wav = (dir / "a.wav").string();
    ASSERT_TRUE(WriteWav16(wav, 22050, 1, std::vector<int16_t>(2205, 7)));
    struct Case { std::vector<std::pair<const CodecDescription*, uint32_t>> codecs; const std::string& file; Result result; int rate; };
    const Case cases[] = {
        {{{&pass, 1}, {&tone, 2}}, toneFile, Result::Ok, 8000},        // the first that takes it
        {{{&tone, 2}, {&refuse, 1}}, toneFile, Result::ErrFileBad, 0},  // priority 1 first: it refuses
        {{{&tone, 1}, {&pass, 2}}, wav, Result::Ok, 22050},            // no codec's file: the mixer's own
    };
    for (const Case& c : cases) {
        System* system = nullptr;
        ASSERT_EQ(System::Create(&system), Result::Ok);
        // The second case registers the codec with priority 2 first, so it fails if registration
        // order decides instead of the number.
        for (const auto& [codec, priority] : c.codecs) ASSERT_EQ(system->RegisterCodec(codec, nullptr, priority), Result::Ok);
        for (const Mode mode : {mode::CreateSample, mode::CreateStream}) {
            Sound* sound = nullptr;
            EXPECT_EQ(system->CreateSound(c.file, mode, nullptr, &sound), c.result) << c.file;
            // A refused open must leave sound null, so the rate of 0 in the refusing case is never
            // compared.
            if (!sound) continue;
            float rate = 0;
            sound->GetDefaults(rate);
            EXPECT_EQ(static_cast<int>(rate), c.rate);
        }
        system->Release();
    }
}

TEST(MixerPlugins, AnOutputPluginTakesTheMixAndReportsItsClose) {
    Sink sink;
    g_sink = &sink;
    const OutputDescription out{"sink", 1, SinkInit, SinkWrite, SinkClose};
    const int extra = 42;
    for (const Result closing : {Result::Ok, Result::ErrOutputWrite}) {
        // The assignment clears the counts but keeps the object's address, so g_sink stays valid.
        // closeResult must be set after it, or the reset would wipe it.
        sink = Sink{};
        sink.closeResult = closing;
        System* system = nullptr;
        ASSERT_EQ(System::Create(&system), Result::Ok);
        // No output has been registered yet, so 99 is no valid handle.
        EXPECT_EQ(system->SetOutputPlugin(99), Result::ErrInvalidParam);
        uint32_t handle = 0;
        ASSERT_EQ(system->RegisterOutput(&out, &handle), Result::Ok);
        ASSERT_EQ(system->SetOutputPlugin(handle), Result::Ok);
        ASSERT_EQ(system->SetSoftwareFormat(16000), Result::Ok);
        ASSERT_EQ(system->Init(8, &extra), Result::Ok);
        EXPECT_EQ(system->RegisterOutput(&out, nullptr), Result::ErrInitialized);
        // The addresses are compared, not the values: the plug-in must get the very pointer given
        // to Init.
        EXPECT_EQ(sink.extra, &extra);
        EXPECT_EQ(sink.rate, 16000);
        EXPECT_EQ(sink.channels, 2);
        ASSERT_EQ(system->SetUpdateFrames(1500), Result::Ok);
        ASSERT_EQ(system->Update(), Result::Ok);
        ASSERT_EQ(system->Update(), Result::Ok);
        // Two updates of 1500 frames. SinkWrite adds up frames, not samples, so the two channels
        // do not double the sum.
        EXPECT_EQ(sink.frames, 3000u);
        EXPECT_EQ(system->Close(), closing);
        EXPECT_EQ(sink.closes, 1);
        system->Release();
        // Close has already closed the plug-in, and Release must not close it again.
        EXPECT_EQ(sink.closes, 1);
    }
    g_sink = nullptr;
}

}  // namespace
