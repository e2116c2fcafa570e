// Speech to text of the demo's spoken clip, recorded as a voice message, against the pocketsphinx
// command line (pocketsphinx_continuous) on the same audio with the same model. The command line
// loads its model, reads a WAV file and prints what it heard; ours does the same work: a fresh
// SpeechToText loads the model, decodes the Opus message, resamples it and recognises it. The
// command line is given the message decoded to 16 kHz, so both hear the same samples. A second
// figure (a note) is a recognition with the model already loaded, as the voice server runs it.
// Without the command line the benchmark says so instead of giving a figure.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Bench.h"
#include "app/serve/voice/SpeechToText.h"
#include "platform/mixer/WavFile.h"
#include "platform/voice/messages/VoiceMessageReader.h"
#include "platform/voice/messages/VoiceMessageWriter.h"

namespace {

namespace fs = std::filesystem;

const std::string kClip = std::string(ZORV_DEMO_CONTENT_DIR) + "/voice/hello.wav";

fs::path Temp(const std::string& name) { return fs::temp_directory_path() / ("zorv_speech_bench_" + name); }

std::string ReadAll(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    std::fclose(f);
    return out;
}

// The words of a command's standard output, separated by single spaces.
std::string Words(const std::string& text) {
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

std::string Command(const serve::voice::SpeechModel& model, const fs::path& wav, const fs::path& out) {
    return "pocketsphinx_continuous -infile '" + wav.string() + "' -hmm '" + model.acousticModel + "' -lm '" +
           model.languageModel + "' -dict '" + model.dictionary + "' -logfn /dev/null > '" + out.string() + "' 2>/dev/null";
}

}  // namespace

ZORV_BENCH(speech_to_text_clip) {
    const std::string name = "SpeechToText, the demo's 2.6 s clip as a voice message";
    if (std::system("command -v pocketsphinx_continuous > /dev/null 2>&1") != 0)
        return bench::Note(name, "the pocketsphinx_continuous program is missing: no anchor");
    mixer::WavData clip;
    if (mixer::ReadWav(kClip, clip) != mixer::Result::Ok) return bench::Note(name, "cannot read " + kClip);

    const fs::path message = Temp("message.opus");
    auto writer = voice::messages::VoiceMessageWriter::Create(message.string(), clip.frequency, clip.channels);
    if (!writer || !(*writer)->Write(clip.samples.data(), clip.samples.size() / static_cast<size_t>(clip.channels)) ||
        !(*writer)->Finish())
        return bench::Note(name, "cannot write the voice message");
    const std::string bytes = ReadAll(message);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());

    auto decoded = voice::messages::DecodeVoiceMessageFile(message.string(), serve::voice::kSpeechRate);
    if (!decoded) return bench::Note(name, decoded.message());
    std::vector<int16_t> pcm(decoded->samples.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, decoded->samples[i])) * 32767.0f));
    const fs::path wav = Temp("message.wav");
    mixer::WriteWav16(wav.string(), serve::voice::kSpeechRate, 1, pcm);

    const serve::voice::SpeechModel model = serve::voice::SpeechModel::DebianEnglish();
    const fs::path cliOut = Temp("cli.txt");
    const std::string command = Command(model, wav, cliOut);
    bool cliRan = true;
    const double anchor = bench::TimePerCall([&] { cliRan = cliRan && std::system(command.c_str()) == 0; }, 0.2, 3);
    const std::string cliWords = Words(ReadAll(cliOut));

    std::string ourWords;
    const double ours = bench::TimePerCall(
        [&] {
            serve::voice::SpeechToText speech(model);
            auto text = speech.Recognise(data, bytes.size(), "clip");
            ourWords = text ? *text : "error: " + text.message();
        },
        0.2, 3);

    serve::voice::SpeechToText loaded(model);
    (void)loaded.Recognise(data, bytes.size(), "clip");
    const double warm = bench::TimePerCall([&] { (void)loaded.Recognise(data, bytes.size(), "clip"); }, 0.2, 3);

    if (!cliRan) return bench::Note(name, "pocketsphinx_continuous failed");
    bench::Report(name + " (model load included)", ours, "pocketsphinx_continuous", anchor, "s", bench::Kind::Cost);
    bench::Note(name + ", words", ourWords == cliWords ? "the same: \"" + ourWords + "\""
                                                       : "differ: ours \"" + ourWords + "\", the command line's \"" +
                                                             cliWords + "\"");
    bench::Note(name + ", model already loaded",
                std::to_string(static_cast<int>(warm * 1000)) + " ms per message");
    fs::remove(message);
    fs::remove(wav);
    fs::remove(cliOut);
}
