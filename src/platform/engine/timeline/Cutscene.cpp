/*
 * Advances a play position by the frame time and calls listeners for the events it crosses. Update
 * moves the time, ReportEvents picks the events in that step, and Notify calls the listeners,
 * which may call Play or Stop themselves, so Update checks the state again before finishing.
 */
#include "platform/engine/timeline/Cutscene.h"

#include <algorithm>

#include "platform/engine/core/Time.h"

namespace engine {
void Cutscene::Awake() {
    if (playOnAwake) Play();
}

void Cutscene::Play() {
    playing_ = true;
    time_ = 0;
}

void Cutscene::Stop() {
    playing_ = false;
    time_ = 0;
}

void Cutscene::Update() {
    if (!playing_) return;
    const double from = time_;
    const double end = duration();
    const double to = std::min(end, from + Time::deltaTime());
    const bool last = to >= end;
    time_ = to;
    ReportEvents(from, to, last);
    if (!last || !playing_ || time_ != to) return;  // a listener stopped or restarted it
    // Cleared before notifying, so that a listener can call Play to loop.
    playing_ = false;
    Notify(stopped_, {"finished", end, {}});
}

void Cutscene::ReportEvents(double from, double to, bool last) {
    if (!timeline) return;
    for (const TimelineTrack& track : timeline->tracks()) {
        for (const TimelineEvent& event : track.events) {
            // An event exactly at the step's end waits for the next step, which starts there, so
            // it isn't reported twice; the last step has no successor and includes it.
            if (event.time < from || event.time > to || (event.time == to && !last)) continue;
            Notify(events_, {event.name, event.time, track.name});
        }
    }
}

void Cutscene::Notify(const std::vector<Entry>& listeners, const CutsceneEventData& data) {
    // Iterates over a copy, since a listener may change the list.
    const std::vector<Entry> current = listeners;
    for (const Entry& entry : current)
        if (entry.listener) entry.listener(*this, data);
}

uint64_t Cutscene::AddStoppedListener(Listener listener) {
    // Both lists draw on one counter, so no id occurs in both.
    stopped_.push_back({nextId_, std::move(listener)});
    return nextId_++;
}

void Cutscene::RemoveStoppedListener(uint64_t id) {
    std::erase_if(stopped_, [id](const Entry& e) { return e.id == id; });
}

uint64_t Cutscene::AddEventListener(Listener listener) {
    events_.push_back({nextId_, std::move(listener)});
    return nextId_++;
}

void Cutscene::RemoveEventListener(uint64_t id) {
    std::erase_if(events_, [id](const Entry& e) { return e.id == id; });
}

}  // namespace engine
