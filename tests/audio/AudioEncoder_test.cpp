// AudioEncoder: the ring's whole-piece rule and IsBusy, and the worker's order of callbacks.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "AacTestSupport.h"
#include "audio/AACDecodeHandel.h"
#include "audio/AudioEncoder.h"
#include "support/WaitUntil.h"

namespace {

using Base::AudioEncoder;

TEST(AudioEncoder, APieceThatDoesNotFitIsDroppedWholeAndTheNextThatFitsIsTaken) {
    // 12345 Hz has no AAC rate index: the encoder never starts, so the worker takes nothing out
    // and the ring's content is only what the producer pushed.
    AudioEncoder encoder(12345, 1, 70, 4000);  // raised to 4096
    const std::vector<uint8_t> bytes(4096, 1);
    encoder.EncodeBuffer(bytes.data(), 100);  // not encoding yet: ignored
    encoder.Start({}, {});
    EXPECT_EQ(encoder.BufferedBytes(), 0u);
    EXPECT_FALSE(encoder.IsBusy());
    encoder.EncodeBuffer(bytes.data(), 2047);
    EXPECT_FALSE(encoder.IsBusy());
    encoder.EncodeBuffer(bytes.data(), 1);  // 2048: half the ring
    EXPECT_TRUE(encoder.IsBusy());
    encoder.EncodeBuffer(bytes.data(), 2049);  // one byte too many for the 2048 free: dropped whole
    EXPECT_EQ(encoder.BufferedBytes(), 2048u);
    encoder.EncodeBuffer(bytes.data(), 2048);  // exactly the free space: taken
    EXPECT_EQ(encoder.BufferedBytes(), 4096u);
    encoder.EncodeBuffer(bytes.data(), 1);     // full
    EXPECT_EQ(encoder.BufferedBytes(), 4096u);
    EXPECT_TRUE(encoder.IsBusy());
    encoder.Stop();
}

TEST(AudioEncoder, FinishComesOnceOnTheWorkerAfterTheLastFrame) {
    AudioEncoder encoder(44100, 1, 70, 65536);
    std::mutex lock;
    std::vector<std::string> events;
    std::thread::id encodeThread, finishThread;
    int finishes = 0;
    bool allAdts = true;
    encoder.Start(
        [&](const uint8_t* frame, int bytes) {
            std::lock_guard<std::mutex> hold(lock);
            allAdts = allAdts && Base::AACDecodeHandel::CheckIsADTSFrame(frame, bytes);
            encodeThread = std::this_thread::get_id();
            events.push_back("frame");
        },
        [&] {
            std::lock_guard<std::mutex> hold(lock);
            finishThread = std::this_thread::get_id();
            ++finishes;
            events.push_back("finish");
        });
    EXPECT_EQ(encoder.SamplePerFrame(), 1024);
    const auto pcm = aactest::SpeechLike(0.25, 44100);  // ten whole frames and a part
    encoder.EncodeBuffer(reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<uint32_t>(pcm.size() * 2));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        return events.size() >= 9;  // the encoder holds one frame back
    }));
    encoder.Stop();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        return finishes > 0;
    }));
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(events.back(), "finish");
    EXPECT_EQ(std::count(events.begin(), events.end(), "frame"), 9);
    EXPECT_TRUE(allAdts);
    EXPECT_EQ(encodeThread, finishThread);
    EXPECT_NE(finishThread, std::this_thread::get_id());
    EXPECT_FALSE(encoder.IsEncoding());
}

TEST(AudioEncoder, DestroyingARunningEncoderStopsItAndFinishesOnce) {
    int finishes = 0;
    {
        AudioEncoder encoder(16000, 1, 70, 8192);
        encoder.Start({}, [&] { ++finishes; });
    }
    EXPECT_EQ(finishes, 1);
}

}  // namespace
