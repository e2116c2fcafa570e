#pragma once
// The screen the client draws on. The headless engine has no display: its screen is a resolution
// that the command line or a test sets (1280 x 720 until then), so that screen-space UI has a
// size to lay out against. Main thread.
namespace engine {

class Screen {
public:
    Screen() = delete;

    static int width();
    static int height();
    // False (nothing changed) unless both are positive.
    static bool SetResolution(int width, int height);
};

}  // namespace engine
