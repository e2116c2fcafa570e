/*
 * Turns a JSON timeline entry into a TimelineAsset, or into a sentence saying why the entry is
 * refused. Read and Check both run Parse, so a rule added there holds for both. Parse reads the
 * duration first, because clips and events are measured against it, and then fills the caller's
 * vector track by track. An empty string means success; after a refusal the vector may already
 * hold earlier tracks, so Read builds an asset only when the string is empty.
 */
#include "platform/engine/assets/TimelineAsset.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace engine {
namespace {

using json = nlohmann::json;

// Reads one time into `out`. A missing key passes when `required` is false and leaves `out` as it
// was, which is how a clip without a start begins at 0.
bool Seconds(const json& object, const char* key, double& out, bool required) {
    const auto it = object.find(key);
    if (it == object.end()) return !required;
    if (!it->is_number()) return false;
    out = it->get<double>();
    // A json value built in code can hold NaN or infinity, which JSON text cannot express; neither
    // may reach the comparisons in Parse.
    return std::isfinite(out) && out >= 0;
}

// A missing name is accepted and leaves `out` untouched; a name of another type, null included, is
// refused.
bool Name(const json& object, std::string& out) {
    const auto it = object.find("name");
    if (it == object.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// The items of an optional array member; false when it is there and not an array or too long.
bool Items(const json& object, const char* key, const json*& out, size_t limit) {
    const auto it = object.find(key);
    // Null tells the caller that the key is absent; an empty array gives a non-null pointer to
    // zero items.
    out = nullptr;
    if (it == object.end()) return true;
    if (!it->is_array() || it->size() > limit) return false;
    // Points into `object`, so it is valid only while the document lives unchanged.
    out = &*it;
    return true;
}

std::string Parse(const json& doc, double& duration, std::vector<TimelineTrack>& tracks) {
    if (!doc.is_object()) return "a timeline must be a JSON object";
    if (!Seconds(doc, "duration", duration, true)) return "\"duration\" must be a finite number of seconds, 0 or more";
    const json* list = nullptr;
    if (!Items(doc, "tracks", list, TimelineAsset::kMaxTracks)) {
        return "\"tracks\" must be an array of at most " + std::to_string(TimelineAsset::kMaxTracks) + " tracks";
    }
    // A timeline with a duration and no tracks is valid.
    if (list == nullptr) return {};
    for (size_t t = 0; t < list->size(); ++t) {
        const json& entry = (*list)[t];
        const std::string where = "track " + std::to_string(t);
        TimelineTrack track;
        // The object test has to come first: find on any other JSON type returns end(), so Name
        // would accept an entry such as 5 as an unnamed track.
        if (!entry.is_object() || !Name(entry, track.name)) return where + ": must be an object with a string name";
        const json* clips = nullptr;
        const json* events = nullptr;
        if (!Items(entry, "clips", clips, TimelineAsset::kMaxItems) ||
            !Items(entry, "events", events, TimelineAsset::kMaxItems)) {
            return where + ": \"clips\" and \"events\" must be arrays of at most " +
                   std::to_string(TimelineAsset::kMaxItems) + " items";
        }
        for (size_t i = 0; clips != nullptr && i < clips->size(); ++i) {
            const json& c = (*clips)[i];
            TimelineClip clip;
            // In a timeline of 6 seconds, a start of 4 with a duration of 2 ends at 6 and fits; a
            // start of 4.5 ends at 6.5 and is refused. Clips may overlap and keep the order of the
            // document.
            if (!c.is_object() || !Name(c, clip.name) || !Seconds(c, "start", clip.start, false) ||
                !Seconds(c, "duration", clip.duration, true) || !(clip.duration > 0) ||
                clip.start + clip.duration > duration) {
                return where + " clip " + std::to_string(i) +
                       ": needs a start of 0 or more and a positive duration that end inside the timeline";
            }
            track.clips.push_back(std::move(clip));
        }
        for (size_t i = 0; events != nullptr && i < events->size(); ++i) {
            const json& e = (*events)[i];
            TimelineEvent event;
            // An event exactly at the end of the timeline is accepted.
            if (!e.is_object() || !Name(e, event.name) || !Seconds(e, "time", event.time, true) ||
                event.time > duration) {
                return where + " event " + std::to_string(i) + ": needs a time inside the timeline";
            }
            track.events.push_back(std::move(event));
        }
        // Stable, so events at the same time keep the order in which the document lists them.
        std::stable_sort(track.events.begin(), track.events.end(),
                         [](const TimelineEvent& a, const TimelineEvent& b) { return a.time < b.time; });
        tracks.push_back(std::move(track));
    }
    return {};
}

}  // namespace

TimelineAsset::TimelineAsset(std::string name, double duration, std::vector<TimelineTrack> tracks, PassKey)
    : Object(std::move(name)), duration_(duration), tracks_(std::move(tracks)) {}

// Checks nothing and sorts nothing: the limits and the event order that Parse enforces are up to
// the caller here.
std::shared_ptr<TimelineAsset> TimelineAsset::Create(std::string name, double duration,
                                                     std::vector<TimelineTrack> tracks) {
    return std::make_shared<TimelineAsset>(std::move(name), duration, std::move(tracks), PassKey{});
}

std::shared_ptr<TimelineAsset> TimelineAsset::Read(const json& document, std::string name, std::string& error) {
    double duration = 0;
    std::vector<TimelineTrack> tracks;
    // Overwrites whatever `error` held, so it is empty after a successful read.
    error = Parse(document, duration, tracks);
    if (!error.empty()) return nullptr;
    return Create(std::move(name), duration, std::move(tracks));
}

std::string TimelineAsset::Check(const json& document) {
    double duration = 0;
    std::vector<TimelineTrack> tracks;
    return Parse(document, duration, tracks);
}

}  // namespace engine
