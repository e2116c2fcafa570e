#pragma once
// EditorRole: previews a character's animation at a given time in the editor scenes. SetTime
// samples `clip` at the same point of its cycle: L = clip length / speed, curValue = (time mod L)
// / L, and the clip is sampled at clip length * curValue, on this object (Role false) or on every
// direct child of mRoleBody (Role true; the children are gathered on first use). Without a clip,
// or with a clip or speed that gives no cycle (L not above 0), nothing is sampled. Destroying the
// role destroys mRoleBody with it. Main thread only.
#include <memory>
#include <vector>

#include "platform/engine/assets/AnimationClip.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {
class SceneObject;
}

namespace editors {

class EditorRole : public engine::Behaviour {
public:
    bool Male = true;
    bool bCurMale = true;
    bool Role = true;
    std::shared_ptr<engine::SceneObject> mRoleBody;
    std::shared_ptr<engine::AnimationClip> clip;
    std::vector<std::weak_ptr<engine::SceneObject>> listGo;
    float curValue = 0;
    float speed = 1;

    void SetTime(float time);
    // Gathers the direct children of mRoleBody into listGo, afresh.
    void InitAnimation();
    // Local position and rotation zero, local scale one.
    static void InitTransform(engine::SceneObject& object);
    void UpdateRole() {}
    const std::shared_ptr<engine::SceneObject>& RoleBoy() const { return mRoleBody; }
    const std::shared_ptr<engine::SceneObject>& RoleGirl() const { return mRoleBody; }

protected:
    void OnDestroy() override;
};

}  // namespace editors
