#pragma once
// TimelineAsset: a cutscene as the sequencer plays it — tracks of clips and of events over a
// length of time. The content gives it as a JSON entry (".timeline"):
//
//   {"duration": 6.0,
//    "tracks": [{"name": "Camera", "clips": [{"name": "Pan", "start": 0, "duration": 2.5}],
//                "events": [{"time": 1.0, "name": "line_1"}]}]}
//
// Every time is in seconds, finite and not negative; clips and events lie inside the duration
// (a clip also needs a positive length); names are strings. At most kMaxTracks tracks and
// kMaxItems clips and events per track: a larger entry is refused, not cut. The packer checks an
// entry with Check when it builds a bundle; loading a bundle reads it with Read, which refuses
// the same things.
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/Object.h"

namespace engine {

struct TimelineClip {
    std::string name;
    double start = 0;
    double duration = 0;
};

struct TimelineEvent {
    double time = 0;
    std::string name;
};

struct TimelineTrack {
    std::string name;
    std::vector<TimelineClip> clips;
    std::vector<TimelineEvent> events;  // in time order once read
};

class TimelineAsset : public Object {
    struct PassKey {};

public:
    static constexpr std::string_view kTypeName = "TimelineAsset";
    static constexpr size_t kMaxTracks = 256;
    static constexpr size_t kMaxItems = 4096;

    TimelineAsset(std::string name, double duration, std::vector<TimelineTrack> tracks, PassKey);
    static std::shared_ptr<TimelineAsset> Create(std::string name, double duration, std::vector<TimelineTrack> tracks);

    // The asset, or null with what is wrong in `error`.
    static std::shared_ptr<TimelineAsset> Read(const nlohmann::json& document, std::string name, std::string& error);
    // What is wrong with the entry; empty when it is a valid timeline.
    static std::string Check(const nlohmann::json& document);

    double duration() const { return duration_; }
    const std::vector<TimelineTrack>& tracks() const { return tracks_; }

private:
    double duration_;
    std::vector<TimelineTrack> tracks_;
};

}  // namespace engine
