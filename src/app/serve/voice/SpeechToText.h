#pragma once
// Speech to text for voice messages, with pocketsphinx and an acoustic model, language model and
// dictionary (by default the US English ones Debian installs under /usr/share/pocketsphinx).
//
// Recognise decodes the message (VoiceMessageReader), resamples it to the model's 16 kHz mono,
// runs one utterance through the decoder and returns the words of the best hypothesis, separated
// by single spaces (empty when nothing was heard). A message that is not a voice message fails with
// the reader's message; a model that cannot be loaded fails every call with a message naming it.
//
// The decoder is loaded on first use (about a second) and kept; one lock makes calls from several
// threads take turns.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sys/Result.h"

namespace serve::voice {

struct SpeechModel {
    std::string acousticModel;  // a folder (-hmm)
    std::string languageModel;  // -lm
    std::string dictionary;     // -dict

    static SpeechModel DebianEnglish();
};

inline constexpr int kSpeechRate = 16000;

class SpeechToText {
public:
    explicit SpeechToText(SpeechModel model = SpeechModel::DebianEnglish());
    ~SpeechToText();
    SpeechToText(const SpeechToText&) = delete;
    SpeechToText& operator=(const SpeechToText&) = delete;

    // name labels errors (the file ID).
    sys::Result<std::string> Recognise(const uint8_t* message, size_t size, const std::string& name);
    // 16-bit mono samples at kSpeechRate.
    sys::Result<std::string> RecogniseSamples(const int16_t* samples, size_t count);

    const SpeechModel& model() const { return model_; }

private:
    struct Decoder;
    sys::Result<Decoder*> Loaded();  // under mu_

    SpeechModel model_;
    std::mutex mu_;
    std::unique_ptr<Decoder> decoder_;
};

}  // namespace serve::voice
