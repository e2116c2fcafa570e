/*
 * Passes a note's drag events on to a LuaDragableBehaviour on another object. Awake looks that
 * component up once, and the handlers drop an event when it is gone.
 */
#include "editors/DragNote.h"

#include "lua/LuaDragableBehaviour.h"
#include "platform/engine/scene/SceneObject.h"

namespace editors {

void DragNote::Awake() {
    // An object assigned to mControllerGO after this point is not picked up.
    if (const auto controller = mControllerGO.lock()) m_Controller = controller->GetComponent<LuaDragableBehaviour>();
}

void DragNote::OnBeginDrag(const engine::PointerEvent& eventData) {
    // The locked pointer keeps the controller alive until the call returns.
    if (const auto controller = m_Controller.lock()) controller->OnBeginDrag(eventData);
}

void DragNote::OnDrag(const engine::PointerEvent& eventData) {
    if (const auto controller = m_Controller.lock()) controller->OnDrag(eventData);
}

void DragNote::OnEndDrag(const engine::PointerEvent& eventData) {
    if (const auto controller = m_Controller.lock()) controller->OnEndDrag(eventData);
}

void DragNote::OnDrop(const engine::PointerEvent& eventData) {
    if (const auto controller = m_Controller.lock()) controller->OnDrop(eventData);
}

}  // namespace editors
