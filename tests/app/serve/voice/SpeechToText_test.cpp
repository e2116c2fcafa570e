// Speech to text on the server: the demo's spoken clip, recorded as a voice message, comes back as
// its words; what is not a voice message, and a model that is not there, fail with messages that
// say so; calls from two threads take turns on the one decoder.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "MessageFixture.h"
#include "app/serve/voice/SpeechToText.h"
#include "support/TempDir.h"

using namespace serve::voice;

namespace {

const std::string kClip = std::string(ZORV_DEMO_VOICE_DIR) + "/hello.wav";
const std::string kWords = "good morning please call me back tomorrow";

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(SpeechToText, HearsTheWordsOfTheSpokenClip) {
    const std::string message = voicetest::MessageBytesOf(kClip);
    ASSERT_FALSE(message.empty());
    SpeechToText speech;
    std::string heard[2];
    auto recognise = [&](int i) {
        auto text = speech.Recognise(Data(message), message.size(), "clip");
        heard[i] = text ? *text : "error: " + text.message();
    };
    std::thread other(recognise, 1);
    recognise(0);
    other.join();
    EXPECT_EQ(heard[0], kWords);
    EXPECT_EQ(heard[1], kWords);
}

TEST(SpeechToText, RefusesWhatIsNotAVoiceMessage) {
    SpeechToText speech;
    const std::string wav = testsupport::ReadFile(kClip);
    auto text = speech.Recognise(Data(wav), wav.size(), "f00d");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.message(), "f00d: not an Ogg Opus voice message");
}

TEST(SpeechToText, AMissingModelFailsEveryCallNamingIt) {
    SpeechModel model = SpeechModel::DebianEnglish();
    model.dictionary = "/nonexistent/words.dict";
    SpeechToText speech(model);
    const std::string message = voicetest::MessageBytesOf(kClip);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto text = speech.Recognise(Data(message), message.size(), "clip");
        ASSERT_FALSE(text);
        EXPECT_NE(text.message().find("/nonexistent/words.dict"), std::string::npos) << text.message();
    }
}

}  // namespace
