#pragma once
// Pictures of the screen for a headless client: what a player would see, drawn in software.
//
// A frame is the screen's resolution (Screen.h). Drawing order: the background (opaque black),
// what the cameras see (CameraPainter.h: their sprites), the screen-space UI in its drawing order
// (UiDrawList.h, painted as UiPainter.h says), then the on-screen log viewer when one is active. The same scene gives the same bytes: cairo's image
// surfaces and pixman draw in integer steps, glyphs are FreeType's unhinted outlines of the font
// the build bundles, and no threads or clocks are involved.
// Main thread (it reads the scene, and keeps its drawing surface between frames).
#include "platform/engine/render/Frame.h"

namespace engine {

class ScreenRenderer {
public:
    ScreenRenderer() = delete;

    static Frame Render();
};

}  // namespace engine
