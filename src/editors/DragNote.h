#pragma once
// DragNote: the drag relay on a note widget of the chart editor. Its begin-drag, drag, end-drag
// and drop events go, unchanged, to the script-backed drag controller found on mControllerGO when
// the note wakes; without a controller they are ignored. Main thread only.
#include <memory>

#include "platform/engine/input/PointerHandlers.h"
#include "platform/engine/scene/Behaviour.h"

class LuaDragableBehaviour;

namespace engine {
class SceneObject;
}

namespace editors {

class DragNote : public engine::Behaviour,
                 public engine::BeginDragHandler,
                 public engine::DragHandler,
                 public engine::EndDragHandler,
                 public engine::DropHandler {
public:
    std::weak_ptr<engine::SceneObject> mControllerGO;
    std::weak_ptr<LuaDragableBehaviour> m_Controller;

    void OnBeginDrag(const engine::PointerEvent& eventData) override;
    void OnDrag(const engine::PointerEvent& eventData) override;
    void OnEndDrag(const engine::PointerEvent& eventData) override;
    void OnDrop(const engine::PointerEvent& eventData) override;

protected:
    void Awake() override;
};

}  // namespace editors
