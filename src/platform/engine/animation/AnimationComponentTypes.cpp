/*
 * Hands the animation component types to the caller's add function, each under a string name with
 * the members that are reachable by name.
 */
#include "platform/engine/animation/AnimationComponentTypes.h"

#include "platform/engine/animation/Animation.h"
#include "platform/engine/animation/Animator.h"

namespace engine {

void AddAnimationComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add) {
    using Field = ComponentRegistry::Field;
    // The field is called "controller" although the member is runtimeAnimatorController; scenes
    // and templates use the string, so renaming the member must leave it alone.
    add("Animator", ComponentRegistry::InfoOf<Animator>({
                        Field::Member("controller", &Animator::runtimeAnimatorController),
                    }));
    add("Animation", ComponentRegistry::InfoOf<Animation>({
                         Field::Member("clip", &Animation::clip),
                         Field::Member("playAutomatically", &Animation::playAutomatically),
                     }));
    add("AnimationPose", ComponentRegistry::InfoOf<AnimationPose>({
                             Field::Member("clipName", &AnimationPose::clipName),
                             Field::Member("time", &AnimationPose::time),
                         }));
}

}  // namespace engine
