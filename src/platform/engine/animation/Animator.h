#pragma once
// Animator: plays the states of an animation controller on its object. The headless engine moves
// no bones: the animator keeps which state it was last asked to play, so that what plays can be
// read back. A state is named by the clip it plays; a name the controller lacks is still taken
// (the engine warns about it, as a real one does). Main thread only.
#include <memory>
#include <string>

#include "platform/engine/assets/AnimationClip.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {

class Animator : public Behaviour {
public:
    // The field "controller" of scenes and templates.
    std::shared_ptr<RuntimeAnimatorController> runtimeAnimatorController;

    // Starts the state; false (with a warning) when the controller has no clip of that name.
    bool Play(const std::string& stateName);
    // The state last played; empty before any.
    const std::string& playingState() const { return playingState_; }
    int playCount() const { return playCount_; }

private:
    std::string playingState_;
    int playCount_ = 0;
};

// The pose a clip was last sampled at on an object (its clip and time in seconds); the headless
// stand-in of posing an object from a clip.
class AnimationPose : public Component {
public:
    std::string clipName;
    float time = 0;
    int samples = 0;
};

// Poses `object` from `clip` at `time` seconds, recording it on the object's AnimationPose (added
// when it has none).
void SampleAnimation(const AnimationClip& clip, SceneObject& object, float time);

}  // namespace engine
