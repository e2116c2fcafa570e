#pragma once
// A picture of the screen: width x height pixels of 8-bit RGBA, not premultiplied, the top row
// first (as picture files and people read it; textures keep the bottom row first).
//
// PNG files of frames are written whole through sys::ReplaceFileAtomically: a failed save leaves
// no file, and an old file at the path stays as it was. Any thread; a frame is a plain value.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/core/Color.h"
#include "platform/sys/Result.h"

namespace engine {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    bool empty() const { return width <= 0 || height <= 0; }
    // (0, 0) is the top left pixel; outside the frame: transparent black.
    Color32 At(int x, int y) const;
    void Set(int x, int y, Color32 color);
    // width x height of transparent black; empty for sizes below 1.
    static Frame Blank(int width, int height);
};

std::vector<uint8_t> EncodeFramePng(const Frame& frame);
sys::Result<Frame> DecodeFramePng(std::span<const uint8_t> bytes);
// "cannot save the picture <path>: <why>" on failure.
sys::Result<> SaveFramePng(const Frame& frame, const std::string& path);

}  // namespace engine
