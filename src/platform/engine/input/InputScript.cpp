/*
 * Turns the text of an input file into events in time order, plus a list of the lines it refused
 * and why. Load reads the whole file into memory and hands it to Parse, which cuts it at newlines
 * and feeds each piece to a LineReader. The reader parses a record and writes straight into the
 * InputScript being built, as a new resolution, an event or an error. Points are checked against
 * the resolution in force when their line is read, so a reference record has to come before the
 * events. ToScreen later maps the kept points to a real screen.
 */
#include "platform/engine/input/InputScript.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/engine/assets/JsonNesting.h"

namespace engine {
namespace {

using json = nlohmann::json;

// Records are one object of numbers and strings; anything deeper is not an input record.
constexpr size_t kMaxRecordNesting = 2;

std::optional<double> Number(const json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

class LineReader {
public:
    LineReader(InputScript& script) : script_(script) {}

    void Read(std::string_view line, int number) {
        line_ = number;
        const size_t start = line.find_first_not_of(" \t\r");
        // The set above includes the carriage return, so an empty line of a file with Windows line
        // ends counts as blank. The '#' may be indented.
        if (start == std::string_view::npos || line[start] == '#') return;
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
        // Checked on the raw bytes before the parse, so a line of endless open brackets is refused
        // before a tree is built from it.
        if (FindJsonNestingPast(bytes, kMaxRecordNesting)) return Skip("the record nests too deep");
        // The false turns exceptions off: malformed text comes back as a discarded value, and one
        // bad line costs only itself.
        const json record = json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) return Skip("not a JSON object");
        if (record.contains("reference")) return Reference(record["reference"]);
        Event(record);
    }

private:
    void Skip(std::string reason) { script_.errors.push_back({line_, std::move(reason)}); }

    void Reference(const json& reference) {
        // Events already kept were checked against the old resolution. Refused lines do not count
        // here, and a second reference before the first event replaces the first.
        if (!script_.events.empty()) return Skip("the reference resolution must come before the first event");
        const auto width = reference.is_object() ? Number(reference, "width") : std::nullopt;
        const auto height = reference.is_object() ? Number(reference, "height") : std::nullopt;
        // The upper bound keeps the casts below within int. A fraction is cut off, so 1280.9
        // becomes 1280.
        if (!width || !height || *width < 1 || *height < 1 || *width > 1e5 || *height > 1e5)
            return Skip("the reference needs a width and a height of at least 1");
        script_.referenceWidth = static_cast<int>(*width);
        script_.referenceHeight = static_cast<int>(*height);
    }

    // The far edges are outside: on a 1280 pixel wide reference, x = 1279.5 passes and x = 1280
    // does not.
    bool OnScreen(const Vector2& p) const {
        return p.x >= 0 && p.y >= 0 && p.x < static_cast<float>(script_.referenceWidth) &&
               p.y < static_cast<float>(script_.referenceHeight);
    }

    void Event(const json& record) {
        const auto type = record.find("type");
        if (type == record.end() || !type->is_string()) return Skip("no type (tap, press, drag, gesture or wait)");
        InputEvent event;
        event.line = line_;
        double defaultDuration = InputScript::kTapSeconds;
        const std::string name = type->get<std::string>();
        if (name == "tap") {
            event.type = InputEvent::Type::Tap;
        } else if (name == "press") {
            event.type = InputEvent::Type::Press;
            defaultDuration = InputScript::kPressSeconds;
        } else if (name == "drag") {
            event.type = InputEvent::Type::Drag;
            defaultDuration = InputScript::kDragSeconds;
        } else if (name == "gesture") {
            event.type = InputEvent::Type::Gesture;
            defaultDuration = InputScript::kGestureSeconds;
        } else if (name == "wait") {
            event.type = InputEvent::Type::Wait;
            defaultDuration = InputScript::kWaitSeconds;
        } else {
            // The name is cut to 40 characters so that a garbage record cannot flood the error
            // list.
            return Skip("unknown type \"" + name.substr(0, 40) + "\" (tap, press, drag, gesture or wait)");
        }
        const auto time = Number(record, "time");
        if (!time || *time < 0) return Skip("no time, or a time that is negative or not a number");
        event.time = *time;
        // A wait has no point, so it leaves before the coordinates are demanded.
        if (event.type == InputEvent::Type::Wait) return Wait(record, event);
        const auto x = Number(record, "x");
        const auto y = Number(record, "y");
        if (!x || !y) return Skip("no x and y");
        // For a tap or a press the end stays equal to the start, so the check of event.to below
        // adds no condition for them.
        event.from = event.to = Vector2(static_cast<float>(*x), static_cast<float>(*y));
        if (event.type == InputEvent::Type::Drag || event.type == InputEvent::Type::Gesture) {
            const auto toX = Number(record, "toX");
            const auto toY = Number(record, "toY");
            if (!toX || !toY) return Skip(event.type == InputEvent::Type::Drag ? "a drag needs toX and toY" : "a gesture needs toX and toY");
            event.to = Vector2(static_cast<float>(*toX), static_cast<float>(*toY));
        }
        event.duration = defaultDuration;
        // A tap skips this, so it keeps kTapSeconds even when its record has a duration.
        if (event.type != InputEvent::Type::Tap && !Duration(record, event)) return;
        // Must follow Duration, because the lift is compared with the final event.duration.
        if (event.type == InputEvent::Type::Gesture && !SecondFinger(record, event)) return;
        if (!OnScreen(event.from) || !OnScreen(event.to) || !OnScreen(event.from2) || !OnScreen(event.to2))
            return Skip("off the screen: the reference screen is " + std::to_string(script_.referenceWidth) + "x" +
                        std::to_string(script_.referenceHeight));
        Append(event);
    }

    // Leaves event.duration alone when the record has none, so the caller must have put the
    // default there. False means the line is already reported and the caller just returns.
    bool Duration(const json& record, InputEvent& event) {
        if (!record.contains("duration")) return true;
        const auto duration = Number(record, "duration");
        if (!duration || *duration < 0) {
            Skip("a duration that is negative or not a number");
            return false;
        }
        event.duration = *duration;
        return true;
    }

    bool SecondFinger(const json& record, InputEvent& event) {
        const auto x2 = Number(record, "x2"), y2 = Number(record, "y2");
        const auto toX2 = Number(record, "toX2"), toY2 = Number(record, "toY2");
        if (!x2 || !y2 || !toX2 || !toY2) {
            Skip("a gesture needs x2, y2, toX2 and toY2 for its second finger");
            return false;
        }
        event.from2 = Vector2(static_cast<float>(*x2), static_cast<float>(*y2));
        event.to2 = Vector2(static_cast<float>(*toX2), static_cast<float>(*toY2));
        // Without a lift the field keeps its negative default. With a duration of 0.5, a lift of
        // 0.3 is kept and one of 0.5 is refused; with a duration of 0 no lift can pass.
        if (record.contains("lift")) {
            const auto lift = Number(record, "lift");
            if (!lift || *lift < 0 || *lift >= event.duration) {
                Skip("a lift that is not a time within the gesture's duration");
                return false;
            }
            event.lift = *lift;
        }
        return true;
    }

    void Wait(const json& record, InputEvent& event) {
        const auto target = record.find("for");
        if (target == record.end() || !target->is_string() || target->get<std::string>().empty())
            return Skip("a wait needs the name or path of an object \"for\"");
        event.target = target->get<std::string>();
        // Event branches off to here before it assigns its default, so the default is set here,
        // ahead of Duration.
        event.duration = InputScript::kWaitSeconds;
        if (!Duration(record, event)) return;
        Append(event);
    }

    void Append(const InputEvent& event) {
        // Compares with the last event kept, not the last line read, and lets equal times through
        // in file order. Times 2, 5, 4, 5 keep the first, second and fourth.
        if (!script_.events.empty() && event.time < script_.events.back().time)
            return Skip("out of time order: earlier than line " + std::to_string(script_.events.back().line));
        script_.events.push_back(event);
    }

    InputScript& script_;
    int line_ = 0;
};

}  // namespace

InputScript InputScript::Parse(std::string_view text, int screenWidth, int screenHeight) {
    InputScript script;
    script.referenceWidth = screenWidth;
    script.referenceHeight = screenHeight;
    LineReader reader(script);
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Blank and comment lines are numbered too, so reported numbers match a text editor's.
        // Without a final newline, end is npos and substr takes the rest; with one, the text runs
        // empty and no extra line is read.
        reader.Read(text.substr(0, end), ++number);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return script;
}

sys::Result<InputScript> InputScript::Load(const std::string& path, int screenWidth, int screenHeight) {
    // Opening at the end lets tellg give the size, so the limit is checked before the memory is
    // allocated.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return sys::Fail("cannot read the input file " + path);
    const std::streamoff size = in.tellg();
    if (size < 0) return sys::Fail("cannot read the input file " + path);
    if (size > kMaxFileBytes)
        return sys::Fail("the input file " + path + " is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    in.seekg(0);
    std::string text(static_cast<size_t>(size), '\0');
    // A short read sets the stream's fail state, so a partly read file is an error and is not
    // parsed.
    if (!in.read(text.data(), size)) return sys::Fail("cannot read the input file " + path);
    return Parse(text, screenWidth, screenHeight);
}

// The axes scale separately, and y is flipped after scaling. From a 1280x720 reference to a
// 1920x1080 screen both factors are 1.5, so (640, 100) becomes (960, 1080 - 150 = 930). The
// reference sides must not be zero.
Vector2 InputScript::ToScreen(const Vector2& reference, int screenWidth, int screenHeight) const {
    const float sx = static_cast<float>(screenWidth) / static_cast<float>(referenceWidth);
    const float sy = static_cast<float>(screenHeight) / static_cast<float>(referenceHeight);
    return {reference.x * sx, static_cast<float>(screenHeight) - reference.y * sy};
}

}  // namespace engine
