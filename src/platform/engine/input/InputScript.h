#pragma once
// An input file: taps, long presses and drags for a headless client, one JSON record a line.
//
//   {"reference": {"width": 1280, "height": 720}}      optional, before any event: the resolution
//                                                      the coordinates are given in (default: the
//                                                      screen's when the file is read)
//   {"time": 2.5, "type": "tap", "x": 640, "y": 400}
//   {"time": 4, "type": "press", "x": 640, "y": 400, "duration": 0.8}    a long press
//   {"time": 6, "type": "drag", "x": 100, "y": 300, "toX": 500, "toY": 300, "duration": 0.5}
//   {"time": 7, "type": "wait", "for": "UIRoot/MainWindow", "duration": 10}
//   {"time": 8, "type": "gesture", "x": 500, "y": 360, "toX": 400, "toY": 360,
//    "x2": 780, "y2": 360, "toX2": 880, "toY2": 360, "duration": 0.5, "lift": 0.3}   two fingers
//
// time is game seconds since the run started; x and y count pixels of the reference resolution
// from its top left corner (as read off a screenshot). A tap is held for kTapSeconds; a press
// for its duration (default 1 s); a drag moves in a straight line over its duration (default
// 0.3 s) and releases at its end. A wait holds the file's clock until an active object is found
// by that name or path (SceneObject::Find), for at most its duration (default 10 s): later
// times count on from where the wait began, so a file need not guess how long a screen takes to
// come up. A gesture moves two fingers (TouchInput.h), each in a straight line over its duration
// (default 0.5 s); with "lift" (seconds after it starts, less than its duration) the second
// finger lifts early and the first goes on alone. Blank lines and lines that start with "#" are
// skipped.
//
// Bad lines are skipped, each reported with its line number and why: text that is not a JSON
// object, a missing or unknown type, numbers that are missing or not finite, a negative time or
// duration, a wait without an object to wait for, an event earlier than the one before it, a point off the reference screen, a
// reference record after the first event or with sides below 1. The file as a whole fails only
// when it cannot be read or is larger than kMaxFileBytes. Any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/Vector.h"
#include "platform/sys/Result.h"

namespace engine {

struct InputEvent {
    enum class Type { Tap, Press, Drag, Wait, Gesture };
    Type type = Type::Tap;
    double time = 0;
    double duration = 0;
    Vector2 from;  // reference pixels, top left origin
    Vector2 to;    // Drag and Gesture; otherwise from
    Vector2 from2, to2;  // Gesture only: the second finger
    double lift = -1;    // Gesture only: when the second finger lifts (< 0: with the first)
    std::string target;  // Wait only: the object's name or path
    int line = 0;
};

struct InputLineError {
    int line = 0;
    std::string reason;
};

struct InputScript {
    static constexpr double kTapSeconds = 0.05;
    static constexpr double kPressSeconds = 1.0;
    static constexpr double kDragSeconds = 0.3;
    static constexpr double kWaitSeconds = 10.0;
    static constexpr double kGestureSeconds = 0.5;
    static constexpr int64_t kMaxFileBytes = 16 * 1024 * 1024;

    int referenceWidth = 0;
    int referenceHeight = 0;
    std::vector<InputEvent> events;
    std::vector<InputLineError> errors;

    // The reference resolution is the given one unless the text sets its own.
    static InputScript Parse(std::string_view text, int screenWidth, int screenHeight);
    static sys::Result<InputScript> Load(const std::string& path, int screenWidth, int screenHeight);

    // A point of this script on a screen of the given size: scaled, and y turned to count up from
    // the bottom as screen positions do.
    Vector2 ToScreen(const Vector2& reference, int screenWidth, int screenHeight) const;
};

}  // namespace engine
