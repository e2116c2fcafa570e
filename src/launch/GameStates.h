#pragma once
// GameStates: the performance overlay. Once per second it shows the frames per second and the
// memory in use over the device's total, as "{fps:F2}FPS\nMemory:{used:F2}M/{total}M", in the
// text element of its object (a child "Fps" or the object itself, through the "Text" component's
// "text" field when one exists). Main thread only.
#include <string>

#include "platform/engine/scene/Behaviour.h"

class GameStates : public engine::Behaviour {
public:
    static constexpr float _updateInterval = 1.0f;

    // The last texts made.
    const std::string& fpsText() const { return _fpsFormat; }
    const std::string& memoryText() const { return _memory; }
    const std::string& shownText() const { return _shown; }

    // One frame of `deltaTime` seconds (Update passes the frame time).
    void Tick(float deltaTime);

protected:
    void Update() override;

private:
    float _accum = 0;
    int _frames = 0;
    float _timeLeft = 1;
    std::string _fpsFormat;
    std::string _memory;
    std::string _shown;
};
