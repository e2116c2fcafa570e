/*
 * Moves a clip's time forward by the frame's delta while playing and poses the object at that
 * time.
 */
#include "platform/engine/animation/Animation.h"

#include <cmath>

#include "platform/engine/animation/Animator.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {

void Animation::Play() {
    playing_ = true;
    time_ = 0;
    ++playCount_;
    if (clip && gameObject()) SampleAnimation(*clip, *gameObject(), 0);
}

void Animation::Stop() { playing_ = false; }

void Animation::Start() {
    // A clip already set playing before this runs goes on and is not restarted.
    if (playAutomatically && clip && !playing_) Play();
}

void Animation::Update() {
    if (!playing_ || !clip) return;
    time_ += static_cast<float>(Time::deltaTime());
    const float length = clip->length();
    if (length > 0 && time_ >= length) {
        if (clip->wrapMode() == WrapMode::Loop || clip->wrapMode() == WrapMode::PingPong) {
            // In a clip of 2 s, a time of 2.5 wraps to 0.5; with another mode it is held at 2,
            // posed there once and playing ends.
            time_ = std::fmod(time_, length);
        } else {
            time_ = length;
            playing_ = false;
        }
    }
    if (auto object = gameObject()) SampleAnimation(*clip, *object, time_);
}

}  // namespace engine
