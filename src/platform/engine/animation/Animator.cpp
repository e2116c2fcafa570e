/*
 * Checks a state name against the controller's clips, and writes a sampled clip's name and time to
 * a component on the object.
 */
#include "platform/engine/animation/Animator.h"

#include "platform/engine/core/Console.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {

bool Animator::Play(const std::string& stateName) {
    // Recorded before the lookup, so a call that returns false still changes the state and the
    // count.
    playingState_ = stateName;
    ++playCount_;
    if (runtimeAnimatorController) {
        for (const auto& clip : runtimeAnimatorController->animationClips())
            if (clip && clip->name() == stateName) return true;
    }
    Console::LogWarning("Animator.Play: the controller has no state '" + stateName + "'");
    return false;
}

void SampleAnimation(const AnimationClip& clip, SceneObject& object, float time) {
    // An object's existing pose is reused, so samples adds up over its clips.
    std::shared_ptr<AnimationPose> pose = object.GetComponent<AnimationPose>();
    if (!pose) pose = object.AddComponent<AnimationPose>();
    if (!pose) return;
    pose->clipName = clip.name();
    pose->time = time;
    ++pose->samples;
}

}  // namespace engine
