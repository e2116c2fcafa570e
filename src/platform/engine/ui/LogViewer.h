#pragma once
// LogViewer: the on-screen log of debug builds. It keeps the most recent log lines (at most
// maxLines, oldest dropped first) as they are captured, and draws them, newest at the bottom, into
// a texture: a screenshot of a headless client, or a test's picture of the screen.
//
// Capture may be called from any thread (the logging facade calls its listeners on the thread
// that logged); Lines and DrawInto take a snapshot under the same lock. Each message becomes one
// line per line of its text; errors and exceptions are drawn red, warnings yellow, the rest white,
// on a translucent black band. Glyphs come from a monospaced font rendered through FreeType; a
// missing font leaves the band without text (logged once).
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/scene/Behaviour.h"

namespace engine {

class Texture2D;

class LogViewer : public Behaviour {
public:
    static constexpr const char* kTypeName = "LogViewer";
    // The font the lines are drawn with, unless fontPath names another.
    static constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

    struct Line {
        int type = 0;  // the logging facade's type: 0 error, 1 assert, 2 warning, 3 log, 4 exception
        std::string text;
    };

    int maxLines = 200;
    int fontPixels = 12;
    std::string fontPath = kDefaultFont;

    // The capture function handed to the logging facade.
    void Capture(const std::string& message, const std::string& stackTrace, int type);
    std::vector<Line> Lines() const;
    void Clear();

    // Draws the lines that fit into the bottom of `target` (its pixels are blended over, not
    // replaced). False when the target is empty.
    bool DrawInto(Texture2D& target) const;

private:
    mutable std::mutex lock_;
    std::deque<Line> lines_;
};

}  // namespace engine
