#pragma once
// Cutscene: the sequencer's player component. It plays its timeline asset on the game clock:
// Play starts from 0 (again, when it plays already); each frame moves the time on by the frame's
// game time, reports the events the time has passed (in time order, each once per play) and, once
// the time reaches the timeline's duration, stops and raises its stopped notification with the
// event data {"finished", duration}. Stop ends a play early without that notification. A cutscene
// without a timeline plays nothing and finishes on the next frame. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/assets/TimelineAsset.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {

struct CutsceneEventData {
    std::string name;
    double time = 0;
    std::string track;  // empty for the finished notification
};

class Cutscene : public Behaviour {
public:
    using Listener = std::function<void(Cutscene& sender, const CutsceneEventData& data)>;

    std::shared_ptr<TimelineAsset> timeline;
    bool playOnAwake = false;

    void Play();
    void Stop();
    bool isPlaying() const { return playing_; }
    double time() const { return time_; }
    double duration() const { return timeline ? timeline->duration() : 0; }

    // Ids for the Remove calls. A listener added or removed inside a notification takes effect
    // from the next one.
    uint64_t AddStoppedListener(Listener listener);
    void RemoveStoppedListener(uint64_t id);
    uint64_t AddEventListener(Listener listener);
    void RemoveEventListener(uint64_t id);

protected:
    void Awake() override;
    void Update() override;

private:
    struct Entry {
        uint64_t id;
        Listener listener;
    };
    void Notify(const std::vector<Entry>& listeners, const CutsceneEventData& data);
    // Reports the events with from <= time < to (to inclusive when `last`).
    void ReportEvents(double from, double to, bool last);

    bool playing_ = false;
    double time_ = 0;
    uint64_t nextId_ = 1;
    std::vector<Entry> stopped_;
    std::vector<Entry> events_;
};

}  // namespace engine
