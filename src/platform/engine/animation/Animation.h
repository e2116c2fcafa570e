#pragma once
// Animation: plays one clip on its object from its start, with the frame clock, posing the object
// through SampleAnimation each frame. A clip that does not loop ends at its length. Play restarts
// it; Stop ends it and leaves the pose where it was. Main thread only.
#include <memory>

#include "platform/engine/assets/AnimationClip.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {

class Animation : public Behaviour {
public:
    std::shared_ptr<AnimationClip> clip;
    bool playAutomatically = true;

    void Play();
    void Stop();
    bool isPlaying() const { return playing_; }
    float time() const { return time_; }
    // How many times Play started the clip.
    int playCount() const { return playCount_; }

protected:
    void Start() override;
    void Update() override;

private:
    bool playing_ = false;
    float time_ = 0;
    int playCount_ = 0;
};

}  // namespace engine
