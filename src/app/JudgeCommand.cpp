// zorv judge: the take goes through the relay judgement as the room's recording does, and the
// frame loop's timer pass is pumped here until the score arrives on this (the main) thread.
#include "app/JudgeCommand.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <span>
#include <thread>
#include <vector>

#include "app/JudgePlot.h"
#include "base/TimerManager.h"
#include "base/VectorTextHelper.h"
#include "platform/engine/assets/JsonNesting.h"
#include "platform/mixer/WavFile.h"
#include "platform/sys/ReplaceFile.h"
#include "rooms/judge/RelaySingJudgement.h"

namespace {

constexpr int kFailure = 1;
// A song's notes are a few kilobytes; anything past this is not a song.
constexpr std::streamoff kMaxNotesBytes = 16 << 20;
constexpr size_t kBlockFrames = 1024;
constexpr auto kScoreWait = std::chrono::minutes(5);

int Fail(const std::string& why) {
    std::fprintf(stderr, "zorv judge: %s\n", why.c_str());
    return kFailure;
}

struct SongNote {
    float start, end, level;
};

// Checks the file from the outside in (size, nesting, syntax, array, then each note) and refuses
// it whole at the first fault, so callers never get a partial list. An empty array is accepted and
// gives no notes.
sys::Result<std::vector<SongNote>> ReadNotes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return sys::Fail("cannot read " + path);
    // The stream was opened at its end, so this position is the file's size. A failed query gives
    // -1, which must be refused before the cast to size_t turns it into a huge length.
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxNotesBytes) return sys::Fail(path + " is too large for a song's notes");
    std::string text(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(text.data(), size)) return sys::Fail("cannot read " + path);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Runs before the parser, so text that is nested too deep is refused before a document is
    // built from it.
    if (engine::FindJsonNestingPast(bytes)) return sys::Fail(path + " nests too deep");
    // The last argument turns exceptions off: bad syntax comes back as a discarded value, tested
    // next.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return sys::Fail(path + " is not JSON");
    if (!doc.is_array()) return sys::Fail(path + ": expected an array of notes");
    std::vector<SongNote> notes;
    for (size_t i = 0; i < doc.size(); ++i) {
        const nlohmann::json& n = doc[i];
        float values[3];
        const char* names[3] = {"start", "end", "level"};
        for (int k = 0; k < 3; ++k) {
            // The tests depend on their order: a key can only be looked up in an object, and
            // indexing a const object needs the key to be present.
            if (!n.is_object() || !n.contains(names[k]) || !n[names[k]].is_number())
                return sys::Fail(path + ": note " + std::to_string(i) + " has no number \"" + names[k] + "\"");
            values[k] = n[names[k]].get<float>();
            // A number can be valid JSON and still not fit a float, such as 1e300.
            if (!std::isfinite(values[k]))
                return sys::Fail(path + ": note " + std::to_string(i) + ": \"" + names[k] + "\" is out of range");
        }
        notes.push_back({values[0], values[1], values[2]});
    }
    return notes;
}

// The first channel as the microphone records it: 16-bit, then each sample / 32767 for the room.
std::vector<float> VoiceOf(const mixer::WavData& wav) {
    // Samples are interleaved, so frame i starts at i * channels. The count must be at least 1,
    // which RunJudge checks before calling.
    const size_t channels = static_cast<size_t>(wav.channels);
    std::vector<float> voice(wav.samples.size() / channels);
    for (size_t i = 0; i < voice.size(); ++i) {
        // Without the clamp a float sample beyond full scale would not fit 16 bits: 2.0 would
        // become 65534.
        const float v = std::clamp(wav.samples[i * channels], -1.0f, 1.0f);
        // The round trip keeps the 16-bit rounding: 0.5 becomes 16383.5, is rounded to 16384 and
        // comes back as about 0.500015.
        voice[i] = static_cast<float>(static_cast<int16_t>(std::lrint(v * 32767.0f))) / 32767.0f;
    }
    return voice;
}

// The plot and the printed line both take their text from here, so they show the same score; a
// take that was not judged shows as 0.
std::string ScoreText(const RelaySingJudgement::Outcome& outcome) {
    return outcome.judged ? VectorTextHelper::FloatToString(outcome.score) : "0";
}

}  // namespace

int RunJudge(const JudgeOptions& options) {
    auto notes = ReadNotes(options.notes);
    if (!notes) return Fail(notes.message());
    mixer::WavData wav;
    const mixer::Result read = mixer::ReadWav(options.voice, wav);
    if (read != mixer::Result::Ok || wav.channels < 1 || wav.frequency <= 0)
        return Fail(options.voice + " is not a WAV file this host reads (PCM of 8 to 32 bits, or 32-bit float)");

    RelaySingJudgement judgement;
    judgement.Init(wav.frequency);
    // The tracker can only be tested after Init, which gets the file's rate. The plot below relies
    // on it being present.
    if (!judgement.PitchTracker()) return Fail(options.voice + ": no pitch detector for " + std::to_string(wav.frequency) + " Hz");
    const std::vector<float> voice = VoiceOf(wav);
    // The last block may be shorter: 2500 samples go in as 1024, 1024 and 452.
    for (size_t at = 0; at < voice.size(); at += kBlockFrames)
        judgement.ProcessAudioBuffer(voice.data() + at, static_cast<int>(std::min(kBlockFrames, voice.size() - at)));
    for (size_t i = 0; i < notes->size(); ++i) {
        const SongNote& n = (*notes)[i];
        // The last argument is true for the final note alone: with 3 notes it is false, false,
        // true.
        judgement.AddSingNote(n.start, n.end, n.level, i + 1 == notes->size());
    }

    bool done = false;
    RelaySingJudgement::Outcome outcome;
    judgement.JudgeIsMatch([&](const RelaySingJudgement::Outcome& o) {
        outcome = o;
        done = true;
    });
    const auto until = std::chrono::steady_clock::now() + kScoreWait;
    // The score arrives while this loop pumps the timers; if the callback has already run, the
    // loop is skipped.
    while (!done && std::chrono::steady_clock::now() < until) {
        Base::TimerManager::Instance().Update();
        // Tested again because Update may just have delivered the score, and then there is nothing
        // to sleep for.
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Looks at the flag and not the clock, so a score that came in the last pass is still used.
    if (!done) return Fail("the judgement gave no score");

    for (const SingNote& n : judgement.SungNotes())
        std::printf("sung note: %.2f - %.2f  level %.2f\n", n.startTime, n.endTime, n.level);
    if (!options.plot.empty()) {
        const JudgePlotData plot{judgement.Phrases(), judgement.SungNotes(), judgement.PitchTracker()->Records(),
                                 judgement.BestPlacement(), ScoreText(outcome)};
        // A plot that cannot be written fails the command before the score line is printed, though
        // the sung notes are already out.
        if (auto written = sys::ReplaceFileAtomically(options.plot, JudgePlotSvg(plot), sys::Durability::Cached); !written)
            return Fail("cannot write " + options.plot + ": " + written.message());
    }
    std::printf("score: %s\n", ScoreText(outcome).c_str());
    return 0;
}
