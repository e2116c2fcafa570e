// LuaCallHostScene: the long notes of the six-lane note layout.
//
// A long-note template holds a child "Body" (a UI rectangle) with the children "Start" and "End"
// (each with a child "Image"), "StartPoint", "EndPoint" and "Bridge". Lanes are 220 units apart;
// the caps tilt by lane so that the lanes fan out in perspective.
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "lua/LuaCallHostFunctionsScene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/ui/RectTransform.h"

namespace Zorv::Lua {
namespace {

// Places a note under a parent and lays out its long-note parts for one lane. InitJYLongNote looks
// up the parts, leaves the common placement to SetUpJYNote, then sizes the body, tilts the caps
// and sets the bridge towards the father's lane. The flags hasson and hasfather decide which end
// pieces show.
constexpr float kLaneSpacing = 220;
constexpr float kNoteWidth = 25;
constexpr float kCapPitch = -23;
constexpr std::array<float, 6> kLaneTilt = {0, -10, -15, 0, 10, 15};

[[noreturn]] void Refuse(const std::string& what) { throw std::invalid_argument("InitJYLongNote: " + what); }

engine::Transform& Child(engine::Transform& parent, const char* path) {
    const std::shared_ptr<engine::Transform> t = parent.Find(path);
    if (!t) Refuse(std::string("the note has no child \"") + path + "\"");
    // The local pointer ends here, so the reference relies on the hierarchy to keep the child
    // alive.
    return *t;
}

engine::RectTransform& RectChild(engine::Transform& parent, const char* path) {
    auto* rect = dynamic_cast<engine::RectTransform*>(&Child(parent, path));
    if (rect == nullptr) Refuse(std::string("\"") + path + "\" is no UI rectangle");
    return *rect;
}

void Show(engine::Transform& t, bool show) { t.gameObject()->SetActive(show); }

}  // namespace

void LuaCallHostScene::SetUpJYNote(engine::Object* note, engine::Object* parent, float x, float y) {
    engine::Transform& t = TransformOf(note, "SetUpJYNote");
    engine::Transform& p = TransformOf(parent, "SetUpJYNote");
    auto* rect = dynamic_cast<engine::RectTransform*>(&t);
    if (rect == nullptr) throw std::invalid_argument("SetUpJYNote: the note has no UI rectangle");
    // Runs after the checks above, so a refused note is left unchanged. It undoes the disabled
    // look only if the note was disabled before.
    EnableControl(note, true, true);
    t.SetParent(std::static_pointer_cast<engine::Transform>(p.shared_from_this()), false);
    rect->SetAnchoredPosition3D({x, y, 0});
    t.SetLocalEulerAngles({0, 0, 0});
    t.gameObject()->SetActive(true);
    // Sibling order belongs to the parent, so this has to follow SetParent.
    t.SetAsFirstSibling();
}

void LuaCallHostScene::InitJYLongNote(engine::Object* note, engine::Object* parent, int key, float x, float y,
                                      bool hasson, bool hasfather, float length, int fatherkey) {
    engine::Transform& t = TransformOf(note, "InitJYLongNote");
    // Called only for its checks; the result is dropped because SetUpJYNote resolves the parent
    // again.
    TransformOf(parent, "InitJYLongNote");
    // Every part is found before anything changes.
    engine::RectTransform& body = RectChild(t, "Body");
    engine::Transform& start = Child(body, "Start");
    engine::Transform& end = Child(body, "End");
    engine::Transform& startPoint = Child(body, "StartPoint");
    engine::Transform& endPoint = Child(body, "EndPoint");
    engine::RectTransform& bridge = RectChild(body, "Bridge");

    SetUpJYNote(note, parent, x, y);
    body.SetAnchoredPosition({0, length});
    body.SetSizeDelta({kNoteWidth, length});

    // Guards the table index: key 5 reads entry 4, a tilt of 10. With any other key the caps keep
    // their rotation.
    if (key >= 1 && key <= 6) {
        const float tilt = kLaneTilt[static_cast<size_t>(key - 1)];
        start.SetLocalEulerAngles({kCapPitch, 0, tilt});
        end.SetLocalEulerAngles({kCapPitch, 0, tilt});
        startPoint.SetLocalEulerAngles({kCapPitch, 0, 0});
        endPoint.SetLocalEulerAngles({kCapPitch, 0, 0});
    }

    Show(start, !hasfather);
    Show(bridge, hasfather);
    // With a father and length 0, neither Start nor StartPoint shows, only the bridge.
    Show(startPoint, hasfather && length != 0);
    Show(end, !hasson);
    Show(endPoint, hasson && length != 0);

    if (hasfather) {
        const float d = static_cast<float>(std::abs(key - fatherkey)) * kLaneSpacing;
        bridge.SetSizeDelta({kNoteWidth, d});
        // Key 3 with father 1 gives d = 440 and x = 0; key 2 with father 4 gives d = 440 and x =
        // -440. From key 4 up the test flips: key 5 with father 6 gives x = 0, with father 4 it
        // gives -220.
        const bool fromHere = (key < 4 && key >= fatherkey) || (key >= 4 && key < fatherkey);
        bridge.SetAnchoredPosition({fromHere ? 0 : -d, 0});
    }
}

}  // namespace Zorv::Lua
