#pragma once
// LuaDragableBehaviour: a LuaBehaviour that also hands pointer, click and drag events to its
// script object ("OnPointerDown", "OnPointerUp", "OnBeginDrag", "OnDrag", "OnEndDrag", "OnDrop",
// "OnClick"; each with the script object and the event).
//
// A click goes to "OnClick" and then to the host-side `onClick` delegate; a script without
// "OnClick" gets neither. The pointer input (platform/engine/input) delivers through the handler
// entry points.
// Main thread only.
#include <memory>
#include <vector>

#include "lua/LuaBehaviour.h"
#include "platform/engine/input/PointerHandlers.h"
#include "platform/engine/ui/PointerEventData.h"

class LuaDragableBehaviour : public LuaBehaviour,
                             public engine::PointerDownHandler,
                             public engine::PointerUpHandler,
                             public engine::PointerClickHandler,
                             public engine::BeginDragHandler,
                             public engine::DragHandler,
                             public engine::EndDragHandler,
                             public engine::DropHandler {
public:
    using VoidDelegate = engine::VoidDelegate;
    using Event = std::shared_ptr<engine::PointerEventData>;

    luabind::LuaDragBehaviourFunc luaOnBeginDrag;
    luabind::LuaDragBehaviourFunc luaOnDrag;
    luabind::LuaDragBehaviourFunc luaOnEndDrag;
    luabind::LuaDragBehaviourFunc luaOnDrop;
    luabind::LuaDragBehaviourFunc luaOnPointerDown;
    luabind::LuaDragBehaviourFunc luaOnPointerUp;
    luabind::LuaDragBehaviourFunc luaOnClick;
    VoidDelegate onClick;

    void OnPointerDown(const Event& eventData) override;
    void OnPointerUp(const Event& eventData) override;
    void OnBeginDrag(const Event& eventData) override;
    void OnDrag(const Event& eventData) override;
    void OnEndDrag(const Event& eventData) override;
    void OnDrop(const Event& eventData) override;
    void OnPointerClick(const Event& eventData) override;

protected:
    std::vector<Zorv::Lua::ScriptHandle> KindHandles() override;

private:
    void ForwardEvent(const luabind::LuaDragBehaviourFunc& handle, const Event& eventData);
};
