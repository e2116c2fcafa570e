/*
 * Averages the frame rate over about a second and publishes it, with the memory use, as overlay
 * text. Update feeds each frame's time to Tick, which only adds up until the countdown runs out,
 * then formats, writes to the scene and starts over.
 */
#include "launch/GameStates.h"

#include <cstdio>

#include "launch/LaunchSupport.h"
#include "launch/NativeFunctions.h"
#include "platform/engine/io/DeviceInfo.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/scene/Transform.h"

void GameStates::Update() { Tick(static_cast<float>(engine::Time::deltaTime())); }

void GameStates::Tick(float deltaTime) {
    _timeLeft -= deltaTime;
    _accum += deltaTime;
    ++_frames;
    // Four frames of 0.25 s bring the countdown from 1 to 0 and give 4.00FPS; a single frame of 2
    // s gives 0.50FPS.
    if (_timeLeft > 0) return;
    // A first frame of no time would divide by zero; it counts as nothing measured yet.
    const double fps = _accum > 0 ? _frames / static_cast<double>(_accum) : 0.0;
    char text[96];
    std::snprintf(text, sizeof text, "%.2fFPS", fps);
    _fpsFormat = text;
    std::snprintf(text, sizeof text, "Memory:%.2fM/%dM", static_cast<double>(NativeFunctions::GetUseMemory()),
                  engine::DeviceInfo::Current().systemMemorySize);
    _memory = text;
    _shown = _fpsFormat + "\n" + _memory;
    if (auto self = gameObject()) {
        std::shared_ptr<engine::SceneObject> target = self;
        if (auto fpsChild = engine::SceneObject::Find(self->name() + "/Fps")) target = fpsChild;
        launchsupport::SetField(target, "Text", "text", engine::FieldValue(_shown));
    }
    _accum = 0;
    _frames = 0;
    _timeLeft = _updateInterval;
}
