/*
 * Turns a voice message, or bare samples, into text with one pocketsphinx decoder that is kept
 * between calls. Recognise decodes the message and scales it to 16 bits, then hands it to
 * RecogniseSamples, which runs the utterance and tidies the result through Words. The decoder is
 * the shared state: it is loaded and used only while mu_ is held.
 */
#include "app/serve/voice/SpeechToText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include <pocketsphinx.h>

#include "platform/voice/messages/VoiceMessageReader.h"

namespace serve::voice {
namespace {

constexpr char kModelFolder[] = "/usr/share/pocketsphinx/model/en-us";
// At 16000 samples a second a block is 128 ms of sound.
constexpr size_t kBlockSamples = 2048;

bool Exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// The hypothesis with its words separated by single spaces.
std::string Words(const char* hypothesis) {
    // A null hypothesis, which the decoder gives when it heard nothing, becomes an empty text.
    std::istringstream in(hypothesis ? hypothesis : "");
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

}  // namespace

SpeechModel SpeechModel::DebianEnglish() {
    const std::string folder = kModelFolder;
    return {folder + "/en-us", folder + "/en-us.lm.bin", folder + "/cmudict-en-us.dict"};
}

// Owns both pocketsphinx handles, so a load that fails halfway frees whatever it had obtained when
// the local unique_ptr goes.
struct SpeechToText::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    ~Decoder() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
    }
};

SpeechToText::SpeechToText(SpeechModel model) : model_(std::move(model)) {}
// Defined here because unique_ptr needs the complete Decoder to delete it, and the header only
// declares it.
SpeechToText::~SpeechToText() = default;

// Returns the kept decoder or loads it. A failed load leaves decoder_ empty, so the next call
// tries again and finds model files installed in the meantime.
sys::Result<SpeechToText::Decoder*> SpeechToText::Loaded() {
    if (decoder_) return decoder_.get();
    for (const std::string* part : {&model_.acousticModel, &model_.languageModel, &model_.dictionary})
        if (!Exists(*part)) return sys::Fail("speech to text: the model file " + *part + " is missing");
    auto decoder = std::make_unique<Decoder>();
    // The decoder's own log would go to the server's standard error: it goes nowhere instead.
    decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model_.acousticModel.c_str(), "-lm",
                                  model_.languageModel.c_str(), "-dict", model_.dictionary.c_str(), "-logfn",
                                  "/dev/null", nullptr);
    if (!decoder->config) return sys::Fail("speech to text: the model " + model_.acousticModel + " was refused");
    decoder->ps = ps_init(decoder->config);
    if (!decoder->ps) return sys::Fail("speech to text: cannot load the model " + model_.acousticModel);
    decoder_ = std::move(decoder);
    return decoder_.get();
}

sys::Result<std::string> SpeechToText::RecogniseSamples(const int16_t* samples, size_t count) {
    // Held until the words are copied out: the utterance and the hypothesis text both belong to
    // the one decoder.
    std::lock_guard<std::mutex> lock(mu_);
    auto decoder = Loaded();
    if (!decoder) return decoder.error();
    ps_decoder_t* ps = (*decoder)->ps;
    if (ps_start_utt(ps) < 0) return sys::Fail("speech to text: the decoder cannot start an utterance");
    // In blocks, as audio arrives from a microphone: the decoder then normalises the features as
    // it goes (as the pocketsphinx command line does), which hears the first word of a message
    // better than normalising over the whole message at once.
    int processed = 0;
    // 5000 samples go in as blocks of 2048, 2048 and 904. The first negative result ends the loop.
    for (size_t at = 0; at < count && processed >= 0; at += kBlockSamples)
        processed = ps_process_raw(ps, samples + at, std::min(kBlockSamples, count - at), FALSE, FALSE);
    // Ended even after a failed block: the decoder is kept, and an utterance left open would make
    // the next ps_start_utt fail.
    const int ended = ps_end_utt(ps);
    if (processed < 0 || ended < 0) return sys::Fail("speech to text: the decoder failed on the message");
    int32 score = 0;
    return Words(ps_get_hyp(ps, &score));
}

sys::Result<std::string> SpeechToText::Recognise(const uint8_t* message, size_t size, const std::string& name) {
    // The leading colons are needed, since inside this namespace a plain voice means serve::voice.
    // Decoding happens before the lock is taken, so only recognition waits its turn.
    auto decoded = ::voice::messages::DecodeVoiceMessage(message, size, kSpeechRate, name);
    if (!decoded) return decoded.error();
    std::vector<int16_t> pcm(decoded->samples.size());
    // Without the clamp a sample of 1.2 would scale to 39320, which does not fit 16 bits; with it
    // the result is 32767. A sample of 0.5 gives 16384.
    std::transform(decoded->samples.begin(), decoded->samples.end(), pcm.begin(), [](float v) {
        return static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    });
    return RecogniseSamples(pcm.data(), pcm.size());
}

}  // namespace serve::voice
