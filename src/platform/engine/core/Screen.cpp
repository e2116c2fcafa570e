/*
 * Holds the resolution that screen-space code reads; SetResolution changes both sizes or, on a bad
 * value, neither.
 */
#include "platform/engine/core/Screen.h"

namespace engine {
namespace {

int gWidth = 1280;
int gHeight = 720;

}  // namespace

int Screen::width() { return gWidth; }
int Screen::height() { return gHeight; }

bool Screen::SetResolution(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    gWidth = width;
    gHeight = height;
    return true;
}

}  // namespace engine
