#pragma once
// InteractiveActionDatas: the data of an interactive spot of a scene, read by the scripts to play
// an interaction: its anchor points, the main one, and per kind of interaction the variants with
// the entering, staying and leaving animations and the placements of the male and the female
// avatar. It has no behaviour of its own.
//
// Scenes give the anchor points as a list of object references and the interactions as JSON text
// ("mActions"), since an interaction nests lists of records:
//   [{"mType": 1, "mGroups": [{"mPoint": 0, "mPointMask": 3,
//      "mInClip": {"mClip": "sit_in", "mPositionBoy": [0, 0, 0.5], "mRotationBoy": [0, 180, 0],
//                  "mPositionGirl": [0, 0, -0.5], "mRotationGirl": [0, 0, 0]},
//      "mStayClip": {...}, "mOutClip": {...}}]}]
// A member left out keeps its initial value (an interaction without "mGroups" has one new group).
// At most kMaxActions interactions of at most kMaxGroups variants; text that is not of this form
// is refused as a whole and changes nothing. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/Component.h"

namespace engine {
class Transform;
}

namespace editors {

struct ActionInfo {
    std::string mClip;
    engine::Vector3 mPositionBoy{};
    engine::Vector3 mRotationBoy{};
    engine::Vector3 mPositionGirl{};
    engine::Vector3 mRotationGirl{};
};

struct ActionGroup {
    int mPoint = 0;
    int mPointMask = 0;
    ActionInfo mInClip;
    ActionInfo mStayClip;
    ActionInfo mOutClip;
};

struct InteractiveAction {
    int mType = 0;
    std::vector<ActionGroup> mGroups{ActionGroup{}};
};

class InteractiveActionDatas : public engine::Component {
public:
    static constexpr size_t kMaxActions = 256;
    static constexpr size_t kMaxGroups = 256;

    std::vector<std::weak_ptr<engine::Transform>> mPoints;
    int mMainPoint = -1;
    std::vector<InteractiveAction> mActions;

    std::string ActionsText() const;
    // False (nothing changed) for text that is not the form above.
    bool SetActionsText(const std::string& text);
    // The anchor points still alive, in order (a destroyed one is null).
    std::vector<std::shared_ptr<engine::Transform>> Points() const;
};

}  // namespace editors
