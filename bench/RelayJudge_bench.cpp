// The relay judgement: a 60 s take detected and judged as the room does it (blocks of 1024
// samples into the detector, the song's notes, the judging worker, the score through the timer
// manager), against aubio's detector alone on the same samples with the same window and method
// at its own hop of one record. Then the judge's worst case for a 3-minute song of 40 phrases:
// sung notes as short as the analysis lets them be (3 records, 0.06 in record time) for the whole
// take, so that every placed phrase sweeps as many sung notes as a take can hold.
#include <aubio/aubio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "base/TimerManager.h"
#include "rooms/judge/PhraseJudge.h"
#include "rooms/judge/RelaySingJudgement.h"
#include "support/SungTake.h"

namespace {

constexpr int kRate = 44100;

// Phrases of six notes with a rest between, over `units` of record time.
std::vector<testsupport::SongNote> Song(double units) {
    const double levels[6] = {57, 60, 62, 64, 62, 59};
    std::vector<testsupport::SongNote> notes;
    for (double at = 0; at + 6 <= units;) {
        for (int i = 0; i < 6; ++i) {
            notes.push_back({at, at + 0.75, levels[(i + static_cast<int>(at)) % 6]});
            at += 0.8;
        }
        at += 1.0;
    }
    return notes;
}

float JudgeTake(const std::vector<float>& x, const std::vector<testsupport::SongNote>& notes) {
    RelaySingJudgement judgement;
    judgement.Init(kRate);
    for (size_t at = 0; at < x.size(); at += 1024)
        judgement.ProcessAudioBuffer(x.data() + at, static_cast<int>(std::min<size_t>(1024, x.size() - at)));
    for (size_t i = 0; i < notes.size(); ++i)
        judgement.AddSingNote(float(notes[i].start), float(notes[i].end), float(notes[i].level), i + 1 == notes.size());
    bool done = false;
    float score = 0;
    judgement.JudgeIsMatch([&](const RelaySingJudgement::Outcome& o) {
        score = o.score;
        done = true;
    });
    while (!done) {
        Base::TimerManager::Instance().Update();
        std::this_thread::yield();
    }
    return score;
}

// aubio alone: the same method and window, hopping one record (441 samples) at a time.
float AubioAlone(const std::vector<float>& x, size_t window) {
    const uint_t hop = kRate / RelaySingJudgement::kRecordsPerSecond;
    aubio_pitch_t* p = new_aubio_pitch("yinfast", static_cast<uint_t>(window), hop, kRate);
    aubio_pitch_set_unit(p, "midi");
    aubio_pitch_set_silence(p, -60);
    fvec_t* in = new_fvec(hop);
    fvec_t* out = new_fvec(1);
    float sum = 0;
    for (size_t at = 0; at + hop <= x.size(); at += hop) {
        std::copy(x.begin() + static_cast<std::ptrdiff_t>(at), x.begin() + static_cast<std::ptrdiff_t>(at + hop), in->data);
        aubio_pitch_do(p, in, out);
        if (aubio_pitch_get_confidence(p) >= 0.7f) sum += out->data[0];
    }
    del_fvec(in);
    del_fvec(out);
    del_aubio_pitch(p);
    return sum;
}

}  // namespace

ZORV_BENCH(relay_judge) {
    testsupport::TakeOptions o;
    o.rate = kRate;
    o.vibratoCents = 30;
    o.snrDb = 20;
    o.leadSeconds = 0.5;
    const std::vector<testsupport::SongNote> song = Song(122);
    const std::vector<float> x = testsupport::ToFloats(testsupport::SingTake(song, o).samples);
    const size_t window = pitch::PitchDetector::Create(kRate, RelaySingJudgement::kRecordsPerSecond).value()->WindowSize();
    // Taken in turns, best of five each: a machine busy for one of them slows both alike.
    float score = 0;
    double ours = 1e300, anchor = 1e300;
    for (int round = 0; round < 5; ++round) {
        ours = std::min(ours, bench::TimePerCall([&] { score = JudgeTake(x, song); }, 0.0, 1));
        anchor = std::min(anchor, bench::TimePerCall([&] { AubioAlone(x, window); }, 0.0, 1));
    }
    bench::Report("Judging a " + std::to_string(x.size() / kRate) + " s take (detection + judgement)", ours * 1000,
                  "aubio yinfast alone", anchor * 1000, "ms", bench::Kind::Cost);
    bench::Note("  its score", std::to_string(score));

    // A 3-minute song (360 in record time) of 40 phrases of 9 with notes of 0.3, judged against
    // sung notes that follow it well, that follow another tune, and the densest sung notes the
    // analysis can make (0.06 each, every one at another pitch) for the whole take.
    std::vector<SingPhrase> phrases(40);
    for (size_t p = 0; p < phrases.size(); ++p)
        for (int n = 0; n < 30; ++n) {
            const float at = static_cast<float>(p) * 9.0f + n * 0.3f;
            phrases[p].push_back({at, at + 0.28f, static_cast<float>(55 + (n * 5) % 12)});
        }
    std::vector<SingNote> well, otherTune, densest;
    for (const SingPhrase& p : phrases)
        for (const SingNote& n : p) {
            well.push_back({n.startTime + 1.0f, n.endTime + 1.0f, n.level + 0.1f});
            otherTune.push_back({n.startTime + 1.0f, n.endTime + 1.0f, n.level + static_cast<float>((otherTune.size() * 7) % 5)});
        }
    for (int i = 0; i < 6000; ++i) densest.push_back({i * 0.06f, i * 0.06f + 0.06f, static_cast<float>(50 + (i * 7) % 24)});
    const std::pair<const char*, const std::vector<SingNote>*> takes[] = {
        {"sung well", &well}, {"another tune", &otherTune}, {"densest sung notes", &densest}};
    for (const auto& [name, sung] : takes) {
        float judged = 0;
        const double seconds = bench::TimePerCall([&] { judged = JudgeSungNotes(phrases, *sung); }, 0.0, 1);
        char text[160];
        std::snprintf(text, sizeof text, "%.1f ms for %zu sung notes, score %.3f", seconds * 1000, sung->size(), judged);
        bench::Note(std::string("Judge, 3-minute song of 40 phrases, ") + name, text);
    }
}
