#pragma once
// RelaySingJudgement: how well a relay singer picked up the song. The room feeds it the recorded
// voice; the scripts give the song's notes and ask for the score after the singer's turn.
//
// Call flow: Init(rate) at the start of each recording (a new detector at 100 records per second
// that keeps every record; no phrases, no sung notes) -> ProcessAudioBuffer for every recorded
// block -> AddSingNote for the song's notes -> JudgeIsMatch(onFinish). The judging worker reads
// every record since Init, finds the sung notes (SungNoteAnalysis.h) and, when they span at least
// 3.0 in record time, judges them (PhraseJudge.h); one frame later, on the main thread, onFinish
// gets the score (after the log line "maxscore : " and the score), or the unjudged 0 when too
// little was sung. Without phrases the score is -1.
//
// Threads: Init, AddSingNote and JudgeIsMatch run on the main thread, ProcessAudioBuffer on the
// microphone worker. The judging worker works on a copy of the phrases taken when it starts and
// on the detector it was started with, so notes added or a new recording begun while it runs
// change nothing it reads. The result reaches the main thread as a one-frame timer of the timer
// manager. Destruction waits for a running worker.
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pitch/PitchDetector.h"
#include "rooms/judge/PhraseJudge.h"
#include "rooms/judge/SingNote.h"
#include "rooms/judge/SongPhrases.h"

class RelaySingJudgement {
public:
    static constexpr int kRecordsPerSecond = 100;
    static constexpr float kMinSungSpan = 3.0f;

    // judged false: too little was sung, and scripts get the integer 0 instead of a score.
    struct Outcome {
        bool judged = false;
        float score = 0;
    };
    using FinishCallback = std::function<void(const Outcome& outcome)>;

    RelaySingJudgement() = default;
    ~RelaySingJudgement();
    RelaySingJudgement(const RelaySingJudgement&) = delete;
    RelaySingJudgement& operator=(const RelaySingJudgement&) = delete;

    // A rate the detector refuses is logged and leaves no detector: blocks are then ignored.
    void Init(int sampleRate);
    void ProcessAudioBuffer(const float* samples, int count);
    void AddSingNote(float start, float end, float level, bool isend);
    void JudgeIsMatch(FinishCallback onFinish);

    // The current recording's detector (null before Init).
    std::shared_ptr<pitch::PitchDetector> PitchTracker() const;
    const std::vector<SingPhrase>& Phrases() const { return _singNotes.Phrases(); }
    // The sung notes of the last finished analysis; read on the main thread once onFinish ran.
    std::vector<SingNote> SungNotes() const;
    // Where the last judged score was found (phrase -1 when nothing was judged).
    PhrasePlacement BestPlacement() const;

private:
    void Work(std::shared_ptr<pitch::PitchDetector> detector, std::vector<SingPhrase> phrases, FinishCallback onFinish);
    void JoinWorker();

    mutable std::mutex _trackerLock;  // guards _pitchTracker against the microphone worker
    std::shared_ptr<pitch::PitchDetector> _pitchTracker;
    SongPhrases _singNotes;
    mutable std::mutex _resultLock;  // guards _rslNotes and _placement
    std::vector<SingNote> _rslNotes;
    PhrasePlacement _placement;
    std::thread _worker;
};
