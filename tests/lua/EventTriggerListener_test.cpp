// The UI relays: drag events swallowed while disabled, long presses timed on game time (and
// reported by a disabled listener too), the order of press, long press, release and click, and
// delegates set from scripts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LuaBehaviourTestSupport.h"
#include "lua/DragEventTriggerListener.h"
#include "lua/EventTriggerListener.h"
#include "platform/engine/ui/PointerEventData.h"

namespace {

using luatest::Notes;
using Strings = std::vector<std::string>;

// Host delegates write to log_ and script delegates to Notes(), so each test compares one ordered
// list.
class EventTriggerListenerTest : public luatest::BehaviourClient {
protected:
    // A delegate that writes `tag`, and whether it got this listener's object and an event.
    engine::VoidDelegate Writer(const std::string& tag, const std::shared_ptr<engine::SceneObject>& go) {
        // The delegate captures the fixture, so it must not be called after the fixture is gone.
        // BehaviourClient::TearDown destroys the objects before that.
        return [this, tag, go](const std::shared_ptr<engine::SceneObject>& from,
                               const std::shared_ptr<engine::BaseEventData>& data) {
            // A correct call leaves the bare tag. An expected "down" thus also states that the
            // right object and an event were passed.
            log_.push_back(tag + (from == go ? "" : " (wrong object)") + (data ? "" : " (no data)"));
        };
    }
    Strings log_;
};

TEST_F(EventTriggerListenerTest, DragListenerRelaysOnlyWhileEnabled) {
    auto go = Object("Slider");
    auto listener = DragEventTriggerListener::Get(go);
    ASSERT_TRUE(listener);
    EXPECT_EQ(DragEventTriggerListener::Get(go), listener);  // one per object
    // No object gives no listener, without an error.
    EXPECT_EQ(DragEventTriggerListener::Get(nullptr), nullptr);
    listener->onBeginDrag = Writer("begin", go);
    listener->onDrag = Writer("drag", go);
    listener->onEndDrag = Writer("end", go);
    listener->onDrop = Writer("drop", go);
    const auto event = std::make_shared<engine::PointerEventData>();
    // The delegates are set once, before both rounds. The enabled round shows that Enable(false)
    // holds events back without removing the delegates.
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        log_.clear();
        listener->Enable(enabled);
        listener->OnBeginDrag(event);
        listener->OnDrag(event);
        listener->OnEndDrag(event);
        listener->OnDrop(event);
        EXPECT_EQ(log_, enabled ? (Strings{"begin", "drag", "end", "drop"}) : Strings{});
    }
}

// The test plays the part of the event system and calls the handlers by hand, with frames in
// between to let the press time run.
TEST_F(EventTriggerListenerTest, LongPressAndClickOrder) {
    struct Case {
        const char* name;
        // With the default threshold, 3 frames (0.3 s) are too short and 5 frames (0.5 s) are
        // enough.
        int heldFrames;  // frames of 0.1 s between press and release
        bool enabled;
        Strings expected;
    };
    // The long press comes from the timer and not from a pointer event, hence "(no data)". It does
    // not suppress the click that follows the release, and holding for 20 frames (2 s) still
    // reports it once.
    const std::vector<Case> cases = {
        {"held 0.5 s", 5, true, {"down", "pressed (no data)", "up", "click"}},
        {"released at 0.3 s", 3, true, {"down", "up", "click"}},
        {"held long", 20, true, {"down", "pressed (no data)", "up", "click"}},
        // Disabled: the event delegates are silent, the long press is still reported.
        {"disabled", 5, false, {"pressed (no data)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto go = Object("Button");
        auto listener = EventTriggerListener::Get(go);
        ASSERT_TRUE(listener);
        listener->onDown = Writer("down", go);
        listener->onPressed = Writer("pressed", go);
        listener->onUp = Writer("up", go);
        listener->onClick = Writer("click", go);
        listener->Enable(c.enabled);
        // One frame lets the new component start before the press. Clearing the log afterwards
        // keeps only what the press causes.
        Frame(0.1);  // started
        log_.clear();
        const auto event = std::make_shared<engine::PointerEventData>();
        listener->OnPointerDown(event);
        for (int i = 0; i < c.heldFrames; ++i) Frame(0.1);
        listener->OnPointerUp(event);
        listener->OnPointerClick(event);
        // Another whole second passes, longer than the threshold, so a timer left running after
        // the release would show up in the log.
        Frame(0.5);
        Frame(0.5);  // no second long press after the release
        EXPECT_EQ(log_, c.expected);
        // The release resets the flag for the disabled listener too.
        EXPECT_FALSE(listener->isPointerDown);
    }
}

// The pointer goes down and leaves without a release. The 0.6 s that follow would be enough for a
// long press, so the missing "pressed" shows that the exit ended it. onDown is not set, and the
// press passes without it.
TEST_F(EventTriggerListenerTest, ExitEndsThePressAndOtherEventsReachTheirDelegates) {
    auto go = Object("Item");
    auto listener = EventTriggerListener::Get(go);
    listener->onEnter = Writer("enter", go);
    listener->onExit = Writer("exit", go);
    listener->onSelect = Writer("select", go);
    listener->onUpdateSelect = Writer("update select", go);
    listener->onPressed = Writer("pressed", go);
    Frame(0.1);
    const auto event = std::make_shared<engine::PointerEventData>();
    listener->OnPointerEnter(event);
    listener->OnPointerDown(event);
    listener->OnPointerExit(event);
    listener->OnSelect(event);
    // This handler takes the base event type, so a plain BaseEventData is enough.
    listener->OnUpdateSelected(std::make_shared<engine::BaseEventData>());
    for (int i = 0; i < 6; ++i) Frame(0.1);
    EXPECT_EQ(log_, (Strings{"enter", "exit", "select", "update select"}));
}

TEST_F(EventTriggerListenerTest, DelegatesSetFromScripts) {
    // Hook attaches both listeners from Lua, lowers the long-press threshold to 0.2 s and leaves
    // the drag listener disabled.
    StartScripts(R"(
        function Hook(go)
            local l = EventTriggerListener.Get(go)
            l.onDown = function(obj, ev) note("down", obj ~= nil, ev.clickCount) end
            l.onPressed = function(obj, ev) note("pressed", ev == nil) end
            l.onClick = function() error("click failed on purpose") end
            l.durationThreshold = 0.2
            local d = DragEventTriggerListener.Get(go)
            d.onDrag = function(obj, ev) note("drag", ev.delta.x) end
            d:Enable(false)
            return l, d
        end
    )");
    auto go = Object("Card");
    luabind::Environment& env = *LuaManager::Instance().LuaEnv();
    const auto results = env.GetFunction("Hook").Call({luabind::Value::Object(go)});
    ASSERT_EQ(results.size(), 2u);
    // Finding the components on the object shows that the script's Get calls attached them there.
    auto listener = go->GetComponent<EventTriggerListener>();
    auto drag = go->GetComponent<DragEventTriggerListener>();
    ASSERT_TRUE(listener && drag);
    EXPECT_FALSE(drag->m_Enabled);
    EXPECT_FLOAT_EQ(listener->durationThreshold, 0.2f);

    Frame(0.1);
    const auto event = std::make_shared<engine::PointerEventData>();
    event->clickCount = 2;
    event->delta = {5, 0};
    listener->OnPointerDown(event);
    // Together with the next frame this makes 0.25 s: past the script's 0.2 s, but less than the
    // 0.3 s that is too short by default.
    Frame(0.1);
    Frame(0.15);
    listener->OnPointerClick(event);  // the script fails: logged, the listener goes on
    drag->OnDrag(event);              // swallowed
    drag->Enable(true);
    drag->OnDrag(event);
    // The failed click and the first drag leave no note. The integer clickCount prints as 2 and
    // the float delta as 5.0.
    EXPECT_EQ(Notes(), (Strings{"down true 2", "pressed true", "drag 5.0"}));
    EXPECT_TRUE(luatest::Records().Has(4, "click failed on purpose"));

    // Delegates of a released environment do nothing.
    LuaManager::Instance().Release();
    Notes().clear();
    // onDown is still set on the listener, but the Lua function behind it belonged to the released
    // environment.
    listener->OnPointerDown(event);
    EXPECT_TRUE(Notes().empty());
}

}  // namespace
