/*
 * Scores a singer's turn on a worker thread: recorded blocks feed a pitch detector, and judging
 * turns its records into sung notes, compares them with the song's phrases and hands the outcome
 * back through a timer. _trackerLock covers the detector pointer and the blocks fed to it,
 * _resultLock the finished notes and placement. At most one worker exists, because Init,
 * JudgeIsMatch and the destructor join the previous one first.
 */
#include "rooms/judge/RelaySingJudgement.h"

#include <exception>
#include <string>

#include "base/TimerManager.h"
#include "base/VectorTextHelper.h"
#include "log/Debugger.h"
#include "rooms/judge/PhraseJudge.h"
#include "rooms/judge/SungNoteAnalysis.h"

RelaySingJudgement::~RelaySingJudgement() { JoinWorker(); }

void RelaySingJudgement::JoinWorker() {
    if (_worker.joinable()) _worker.join();
}

void RelaySingJudgement::Init(int sampleRate) {
    // Joined before anything is reset: a worker still running would otherwise store the old turn's
    // notes after the clearing below.
    JoinWorker();
    auto created = pitch::PitchDetector::Create(sampleRate, kRecordsPerSecond);
    std::shared_ptr<pitch::PitchDetector> detector;
    if (created) {
        detector = std::move(created.value());
    } else {
        Debugger::LogError(created.message());
    }
    {
        std::lock_guard<std::mutex> hold(_trackerLock);
        _pitchTracker = std::move(detector);
    }
    _singNotes.Clear();
    std::lock_guard<std::mutex> hold(_resultLock);
    _rslNotes.clear();
    _placement = {};
}

void RelaySingJudgement::ProcessAudioBuffer(const float* samples, int count) {
    if (count <= 0) return;
    // Held through Process, so Init swaps the detector between blocks and not during one.
    std::lock_guard<std::mutex> hold(_trackerLock);
    if (_pitchTracker) _pitchTracker->Process(samples, static_cast<size_t>(count));
}

void RelaySingJudgement::AddSingNote(float start, float end, float level, bool isend) {
    _singNotes.Add(start, end, level, isend);
}

std::shared_ptr<pitch::PitchDetector> RelaySingJudgement::PitchTracker() const {
    std::lock_guard<std::mutex> hold(_trackerLock);
    return _pitchTracker;
}

std::vector<SingNote> RelaySingJudgement::SungNotes() const {
    std::lock_guard<std::mutex> hold(_resultLock);
    return _rslNotes;
}

PhrasePlacement RelaySingJudgement::BestPlacement() const {
    std::lock_guard<std::mutex> hold(_resultLock);
    return _placement;
}

void RelaySingJudgement::JudgeIsMatch(FinishCallback onFinish) {
    JoinWorker();
    // The phrases are copied here, on the calling thread. Assigning to a std::thread that is still
    // joinable would end the program, hence the join above.
    _worker = std::thread(&RelaySingJudgement::Work, this, PitchTracker(), _singNotes.Phrases(), std::move(onFinish));
}

void RelaySingJudgement::Work(std::shared_ptr<pitch::PitchDetector> detector, std::vector<SingPhrase> phrases,
                              FinishCallback onFinish) {
    Outcome outcome;
    PhrasePlacement placement;
    try {
        std::vector<SingNote> sung = AnalyseSungNotes(detector ? detector->Records() : std::vector<pitch::PitchRecord>{});
        // Record time has 50 records per unit, so 3.0 takes 150 records from the first note's
        // start to the last one's end, rests included.
        if (!sung.empty() && sung.back().endTime - sung.front().startTime >= kMinSungSpan) {
            outcome.judged = true;
            outcome.score = JudgeSungNotes(phrases, sung, &placement);
        }
        std::lock_guard<std::mutex> hold(_resultLock);
        _rslNotes = std::move(sung);
        _placement = placement;
    } catch (const std::exception& e) {
        // Out of memory in a huge take: the singer still gets an answer.
        Debugger::LogException(e);
        // judged is set before JudgeSungNotes runs, so a throw there would otherwise report a
        // judged 0.
        outcome = {};
    }
    // The timer holds its own outcome and callback and not this, so it does not depend on the
    // object still existing when it fires.
    Base::TimerManager::Instance().AddFarmeTimer(1, [outcome, onFinish = std::move(onFinish)] {
        if (outcome.judged) Debugger::Log("maxscore : " + VectorTextHelper::FloatToString(outcome.score));
        if (onFinish) onFinish(outcome);
    });
}
