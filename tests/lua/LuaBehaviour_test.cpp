// Script-backed components: when the script object is made and which events reach it, for
// components placed on templates and components added by scripts to active and inactive
// objects; the release order on destruction; contacts and pointer events; silence without an
// environment; script errors that leave the component running.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LuaBehaviourTestSupport.h"
#include "lua/LuaBehaviour.h"
#include "lua/LuaDragableBehaviour.h"
#include "lua/LuaTriggerBehaviour.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/ui/PointerEventData.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/scene/Transform.h"

namespace {

using luatest::Notes;
using Strings = std::vector<std::string>;

// Has no members of its own: the class gives this suite its name, and the helpers the tests call
// come with the base and the support header.
class LuaBehaviourTest : public luatest::BehaviourClient {};

using AddFn = luabind::Table (*)(const std::shared_ptr<engine::SceneObject>&, std::string_view);

// Every case goes through the same steps, and one list compared at the end covers them all. The
// notes are cleared only before adding, so a second creation, a repeated Start or an extra
// OnEnable at any later step would show up as a surplus entry.
TEST_F(LuaBehaviourTest, AddedByScriptToActiveAndInactiveObjects) {
    struct Case {
        const char* kind;
        AddFn add;
        bool active;
        Strings expected;  // Quiet notes after adding, two frames, activating and one more frame
    };
    // The test needs a valid object straight after adding, even on an inactive holder. That
    // "Quiet:new" still stands here just once means activation goes on with that script object
    // instead of making another.
    const Strings wakes = {"Quiet:new", "Quiet:Init true true Quiet", "Quiet:Awake", "Quiet:OnEnable", "Quiet:Start"};
    // On an active object the creation step ran before the class was named: no Init, no Awake.
    const Strings direct = {"Quiet:new", "Quiet:Start"};
    const std::vector<Case> cases = {
        {"plain", &LuaBehaviour::AddLuaComponent, true, direct},
        {"plain", &LuaBehaviour::AddLuaComponent, false, wakes},
        {"trigger", &LuaBehaviour::AddTriggerLuaComponent, true, direct},
        {"trigger", &LuaBehaviour::AddTriggerLuaComponent, false, wakes},
        {"dragable", &LuaBehaviour::AddDragableLuaComponent, true, direct},
        {"dragable", &LuaBehaviour::AddDragableLuaComponent, false, wakes},
    };
    StartScripts();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.active ? " active" : " inactive"));
        Notes().clear();
        auto go = Object("Holder", c.active);
        const luabind::Table obj = c.add(go, "Quiet");
        ASSERT_TRUE(obj.valid());
        EXPECT_EQ(obj.Get("name").AsString(), "Quiet");
        // Lookup goes by class name: "Quiet" must lead back to the very table that adding
        // returned, and a name no component carries gives an invalid table rather than an error.
        EXPECT_TRUE(LuaBehaviour::GetLuaComponent(go, "Quiet").SameAs(obj));
        EXPECT_FALSE(LuaBehaviour::GetLuaComponent(go, "Other").valid());
        // On an active holder Start may come once, however many frames follow, which is why more
        // than one is run.
        Frame();
        Frame();
        // For the active cases the holder is already on. Their expected list has no OnEnable, so
        // this call must not be forwarded as a fresh activation.
        go->SetActive(true);
        Frame();
        EXPECT_EQ(NotesOf("Quiet:"), c.expected);
    }
}

TEST_F(LuaBehaviourTest, TemplateComponentGetsInitWithItselfBeforeAwake) {
    StartScripts();
    std::string error;
    // The luaValues field is text that itself holds a JSON array, hence the escaped quotes inside
    // the template's JSON. Its values are strings too, such as "3" for size.
    const auto tmpl = engine::GameObjectTemplate::FromJson("Window", R"({
        "name": "Window",
        "components": [
            {"type": "LuaBehaviour", "fields": {"luaClassName": "Quiet"}},
            {"type": "LuaBehaviour", "fields": {"luaClassName": "Reader",
                "luaValues": "[{\"name\": \"title\", \"value\": \"Hello\"}, {\"name\": \"size\", \"value\": \"3\"}]"}},
            {"type": "LuaDragableBehaviour", "fields": {"luaClassName": ""}}
        ]})",
                                                           &error);
    ASSERT_TRUE(tmpl) << error;
    auto go = engine::Instantiate(tmpl);
    ASSERT_TRUE(go);
    // Instantiate does not go through the fixture's Object(), so the new root is entered in the
    // list by hand.
    roots_.push_back(go);
    // All notes are compared, not just those of one class, which fixes the order between
    // components: the first is woken through OnEnable before the second one's script object is
    // made. There is no Start, because no frame has run yet.
    EXPECT_EQ(Notes(), (Strings{"Quiet:new", "Quiet:Init true true Quiet", "Quiet:Awake", "Quiet:OnEnable",
                                "Reader:new", "value title Hello", "value size 3"}));
    // The unnamed one has no script object and forwards nothing.
    const auto drag = go->GetComponent<LuaDragableBehaviour>();
    ASSERT_TRUE(drag);
    EXPECT_FALSE(drag->luaObj.valid());
    // The check here is simply that the call returns although there is no script object to pass
    // the click to.
    drag->OnPointerClick(std::make_shared<engine::PointerEventData>());

    // A copy of the live object gets a script object of its own.
    Notes().clear();
    auto copy = engine::Instantiate(go);
    ASSERT_TRUE(copy);
    roots_.push_back(copy);
    // The copy is made from the running object, not from the template, so these notes show that
    // the values travel with the component and are handed over again.
    EXPECT_EQ(NotesOf("value"), (Strings{"value title Hello", "value size 3"}));
    EXPECT_FALSE(LuaBehaviour::GetLuaComponent(copy, "Quiet").SameAs(LuaBehaviour::GetLuaComponent(go, "Quiet")));
}

TEST_F(LuaBehaviourTest, TemplateInjectionsReachTheScriptObjectAndFollowCopies) {
    // The script class notes whether each injection has a value rather than the value itself, so
    // the expected text does not depend on how an engine object prints.
    StartScripts(R"(
        Injected = {}
        Classes.Injected = Injected
        function Injected:Init(component)
            for _, i in ipairs(component.injections) do note("injection", i.name, i.value ~= nil) end
        end)");
    std::string error;
    // References go by the ids inside the template: 5 is the Text component of the child and 1 is
    // the window itself. The third injection has a name but no value, which must reach the script
    // as nil and not be dropped.
    const auto tmpl = engine::GameObjectTemplate::FromJson("Window", R"({
        "name": "Window", "id": 1,
        "components": [{"type": "LuaBehaviour", "fields": {"luaClassName": "Injected", "injections": [
            {"name": "title", "value": {"ref": 5}}, {"name": "window", "value": {"ref": 1}}, {"name": "empty"}]}}],
        "children": [{"name": "Title", "components": [{"type": "Text", "id": 5}]}]})",
                                                           &error);
    ASSERT_TRUE(tmpl) << error;
    auto go = engine::Instantiate(tmpl);
    ASSERT_TRUE(go);
    roots_.push_back(go);
    EXPECT_EQ(NotesOf("injection"), (Strings{"injection title true", "injection window true", "injection empty false"}));

    // The template's parts, and in a copy the copy's own parts.
    auto copy = engine::Instantiate(go);
    ASSERT_TRUE(copy);
    roots_.push_back(copy);
    // Both windows go through the same checks, each against its own parts. A copy whose injections
    // still pointed into the original would pass for the original and fail here for the copy.
    for (const auto& window : {go, copy}) {
        const auto behaviour = window->GetComponent<LuaBehaviour>();
        // Stops the test before the three indexed reads below if an entry is lacking.
        ASSERT_EQ(behaviour->injections.size(), 3u);
        EXPECT_EQ(behaviour->injections[0].value(), window->transform()->Find("Title")->gameObject()->GetComponent("Text"));
        EXPECT_EQ(behaviour->injections[1].value(), window);
        EXPECT_EQ(behaviour->injections[2].value(), nullptr);
    }
}

TEST_F(LuaBehaviourTest, TemplateValuesThatAreNotRecordsAreRefused) {
    // No scripts are started and the component sits on no object: reading and writing the values
    // text needs neither.
    LuaBehaviour b;
    // In order: no text, an object instead of an array, an element that is no record, a record
    // without a name, a name that is not a string, and JSON that breaks off.
    for (const char* bad : {"", "{}", "[1]", R"([{"value": "x"}])", R"([{"name": 3}])", "[{\"name\": \"a\""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(b.SetLuaValuesText(bad));
    }
    // A name is required but a value is not: "a" is accepted without one.
    ASSERT_TRUE(b.SetLuaValuesText(R"([{"name": "a"}, {"name": "b", "value": "2"}])"));
    ASSERT_EQ(b.luaValues.size(), 2u);
    EXPECT_EQ(b.luaValues[1].value, "2");
    // Writing the text back does not repeat the input letter for letter. The value left out for
    // "a" is held as an empty string and now appears as such.
    EXPECT_EQ(b.LuaValuesText(), R"([{"name":"a","value":""},{"name":"b","value":"2"}])");
}

// The two cases differ in one thing, whether the component ever woke. Both end with the script
// object gone, the cached release function cleared and the class name no longer found on the
// holder.
TEST_F(LuaBehaviourTest, DestroyReleasesThenDestroysThenFinalizesOnce) {
    StartScripts();
    struct Case {
        const char* name;
        bool active;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {"woken", true, {"Quiet:OnDisable", "Quiet:Release", "Quiet:OnDestroy", "Quiet:Finalize"}},
        // Never woken: no Release or OnDestroy, but the script object is still let go.
        {"never woken", false, {"Quiet:Finalize"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The holder starts inactive so that the class name can be set before the component wakes;
        // on an active holder waking would come first, with no class to make an object from.
        auto go = Object("Holder", false);
        auto b = go->AddComponent<LuaBehaviour>();
        b->luaClassName = "Quiet";
        if (c.active) {
            go->SetActive(true);  // wakes: the script object is made here
        } else {
            // Making the script object by hand gives a component that has one without ever having
            // been awake.
            ASSERT_TRUE(b->InitLua().valid());
        }
        Frame();
        // Drops the notes of creation and waking, so that the list compared below holds the
        // teardown alone.
        Notes().clear();
        // Destruction is carried out by the next frame, not by this call. The test's own reference
        // keeps the C++ object readable afterwards, which the checks on its fields rely on.
        engine::Object::Destroy(b);
        Frame();
        EXPECT_EQ(NotesOf("Quiet:"), c.expected);
        EXPECT_FALSE(b->luaObj.valid());
        EXPECT_FALSE(b->luaRelease);
        EXPECT_FALSE(LuaBehaviour::GetLuaComponent(go, "Quiet").valid());
    }
}

TEST_F(LuaBehaviourTest, ContactsAndPointerEventsReachTheScript) {
    StartScripts();
    // This holder is active, so the components added to it wake before their class is named. That
    // is why InitLua is called by hand after each name is set.
    auto go = Object("Target");
    auto other = Object("Other")->AddComponent<LuaBehaviour>();  // stands in for a collider
    auto contacts = go->AddComponent<LuaTriggerBehaviour>();
    contacts->luaClassName = "Contacts";
    contacts->InitLua();
    // Pairing each member function with the script name it must reach lets one loop cover them all
    // and catches two handlers that were swapped.
    const std::vector<std::pair<void (LuaTriggerBehaviour::*)(const std::shared_ptr<engine::Component>&), const char*>>
        contactCases = {
            {&LuaTriggerBehaviour::OnTriggerEnter, "OnTriggerEnter"},
            {&LuaTriggerBehaviour::OnTriggerStay, "OnTriggerStay"},
            {&LuaTriggerBehaviour::OnTriggerExit, "OnTriggerExit"},
            {&LuaTriggerBehaviour::OnCollisionEnter, "OnCollisionEnter"},
            {&LuaTriggerBehaviour::OnCollisionStay, "OnCollisionStay"},
            {&LuaTriggerBehaviour::OnCollisionExit, "OnCollisionExit"},
        };
    for (const auto& [call, name] : contactCases) {
        Notes().clear();
        ((*contacts).*call)(other);
        // Exactly one note means that a contact is forwarded once and to one function. It also
        // guards the index in the next check.
        ASSERT_EQ(Notes().size(), 1u) << name;
        // Finding the prefix at position 0 is a starts-with test; whatever the note says after it
        // is left open.
        EXPECT_EQ(Notes()[0].rfind(std::string("Contacts:") + name + " LuaBehaviour: ", 0), 0u) << Notes()[0];
    }

    auto pointer = go->AddComponent<LuaDragableBehaviour>();
    pointer->luaClassName = "Pointer";
    pointer->InitLua();
    auto event = std::make_shared<engine::PointerEventData>();
    // Distinct coordinates, so that the delegate's note further down can show them in order: 3 and
    // 4 arrive in the script as the floats 3.0 and 4.0.
    event->position = {3, 4};
    using Drag = LuaDragableBehaviour;
    const std::vector<std::pair<void (Drag::*)(const Drag::Event&), const char*>> pointerCases = {
        {&Drag::OnPointerDown, "OnPointerDown"}, {&Drag::OnPointerUp, "OnPointerUp"},
        {&Drag::OnBeginDrag, "OnBeginDrag"},     {&Drag::OnDrag, "OnDrag"},
        {&Drag::OnEndDrag, "OnEndDrag"},         {&Drag::OnDrop, "OnDrop"},
    };
    for (const auto& [call, name] : pointerCases) {
        Notes().clear();
        ((*pointer).*call)(event);
        ASSERT_EQ(Notes().size(), 1u) << name;
        EXPECT_EQ(Notes()[0].rfind(std::string("Pointer:") + name + " engine.PointerEventData", 0), 0u) << Notes()[0];
    }

    // A click goes to the script, then to the delegate a script set.
    luabind::Environment& env = *LuaManager::Instance().LuaEnv();
    // The component is handed to the scripts as a global because the delegate has to be set from
    // the script side, through the binding.
    env.SetGlobal("pointer", luabind::Value::Object(pointer));
    env.DoString(R"(pointer.onClick = function(go, ev) note("delegate", go ~= nil, ev.position.x, ev.position.y) end)");
    Notes().clear();
    pointer->OnPointerClick(event);
    // Two notes, and their order matters: the class's own OnClick comes before the delegate.
    ASSERT_EQ(Notes().size(), 2u);
    EXPECT_EQ(Notes()[0].rfind("Pointer:OnClick", 0), 0u);
    EXPECT_EQ(Notes()[1], "delegate true 3.0 4.0");

    // Without "OnClick" in the script, the delegate is not called either.
    auto silent = Object("Silent")->AddComponent<LuaDragableBehaviour>();
    silent->luaClassName = "NoClick";
    silent->InitLua();
    int delegated = 0;
    // A delegate set from C++ this time; the counter staying at 0 shows that a click the script
    // class does not handle ends there.
    silent->onClick = [&](const auto&, const auto&) { ++delegated; };
    Notes().clear();
    silent->OnPointerClick(event);
    EXPECT_EQ(delegated, 0);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(LuaBehaviourTest, PauseAndFocusCarryTheirFlag) {
    StartScripts();
    auto go = Object("Holder");
    LuaBehaviour::AddLuaComponent(go, "Quiet");
    Frame();
    Notes().clear();
    engine::FrameLoop& loop = engine::FrameLoop::Instance();
    loop.SetPaused(true);
    loop.SetFocus(false);
    // No frame is run between the switches and this check, so both events must be forwarded within
    // the calls themselves. The opposite flags, true and false, would expose a constant or swapped
    // argument.
    EXPECT_EQ(NotesOf("Quiet:"), (Strings{"Quiet:OnApplicationPause true", "Quiet:OnApplicationFocus false"}));
    // The frame loop is shared by the whole process, so it is put back to running and focused for
    // the tests that follow. The check above does not end the test when it fails, so these lines
    // still run.
    loop.SetPaused(false);
    loop.SetFocus(true);
}

// The frame steps reach a script object only through the functions its class defines, as many
// times as they reach a class that defines all three, on active and inactive objects alike.
TEST_F(LuaBehaviourTest, FrameStepsReachTheFunctionsTheClassDefines) {
    StartScripts(R"(
        OnlyUpdate = class("OnlyUpdate", { "Update" })
        FixedAndLate = class("FixedAndLate", { "FixedUpdate", "LateUpdate" })
    )");
    // "Ticking" is the yardstick: it defines all three functions, and the counts of the other two
    // classes are measured against it.
    const char* const classes[] = {"OnlyUpdate", "FixedAndLate", "Ticking"};
    std::vector<std::shared_ptr<engine::SceneObject>> inactive;
    for (const char* cls : classes) {
        LuaBehaviour::AddLuaComponent(Object(cls), cls);
        // Each class also gets an inactive holder, which is switched on only for the last frame.
        // This covers components whose frame functions come into play after the first frames have
        // passed.
        inactive.push_back(Object(std::string(cls) + " later", false));
        LuaBehaviour::AddLuaComponent(inactive.back(), cls);
    }
    const double step = engine::Time::fixedDeltaTime();
    Frame(step);
    Frame(step);
    for (const auto& go : inactive) go->SetActive(true);
    Frame(step);
    const int ticks = Count("Ticking:Update");
    const int fixed = Count("Ticking:FixedUpdate");
    ASSERT_EQ(ticks, 3 + 1);  // three frames on the active object, one on the activated one
    // How many fixed steps fall into three frames is not pinned down. It must not be zero, though,
    // or the comparison of the two fixed counts below would hold without any step having run.
    ASSERT_GT(fixed, 0);
    EXPECT_EQ(Count("Ticking:LateUpdate"), ticks);
    EXPECT_EQ(Count("OnlyUpdate:Update"), ticks);
    EXPECT_EQ(Count("FixedAndLate:FixedUpdate"), fixed);
    EXPECT_EQ(Count("FixedAndLate:LateUpdate"), ticks);
}

TEST_F(LuaBehaviourTest, YieldAndCallbackWaitsThenCallsOnce) {
    StartScripts(R"(
        function Wait(b)
            b:YieldAndCallback(nil, function() note("after a frame") end)
            b:YieldAndCallback(0.25, function() note("after seconds") end)
        end
    )");
    auto go = Object("Holder");
    auto b = go->AddComponent<LuaBehaviour>();
    // The script function uses the two forms a script can write, nil for the next frame and a
    // number for seconds. The form that waits for an operation is called from C++ below.
    LuaManager::Instance().LuaEnv()->GetFunction("Wait").Call({luabind::Value::Object(b)});
    auto op = std::make_shared<engine::AsyncOperation>();
    b->YieldAndCallback(op, [] { Notes().push_back("after the operation"); });
    // One frame of 0.1 seconds satisfies the wait for a frame but neither the 0.25 seconds nor the
    // operation, which is still open.
    Frame(0.1);
    EXPECT_EQ(Notes(), (Strings{"after a frame"}));
    op->Complete();
    Frame(0.1);
    Frame(0.1);
    // The operation's callback comes first, since it was completed before the second frame. The
    // seconds run out a frame later: 0.1 + 0.1 is still below 0.25, and the third frame brings the
    // total to 0.3.
    EXPECT_EQ(Notes(), (Strings{"after a frame", "after the operation", "after seconds"}));
    // Well past all waits, so a callback that was not removed after its call would add a fourth
    // note.
    Frame(0.5);
    EXPECT_EQ(Notes().size(), 3u);
}

TEST_F(LuaBehaviourTest, NothingIsForwardedWithoutAnEnvironment) {
    StartScripts();
    auto go = Object("Holder", false);
    auto b = go->AddComponent<LuaTriggerBehaviour>();
    b->luaClassName = "Quiet";
    ASSERT_TRUE(b->InitLua().valid());
    // The order matters: the component already holds a script object when the environment goes, so
    // waking, contact and destruction below all meet a component that was once working.
    LuaManager::Instance().Release();
    Notes().clear();

    go->SetActive(true);
    Frame();
    // A null contact is enough here, since nothing may be forwarded.
    b->OnTriggerEnter(nullptr);
    engine::Object::Destroy(b);
    Frame();
    EXPECT_TRUE(Notes().empty());
    // The reference to the script object is let go on destruction even though no script could be
    // told about it.
    EXPECT_FALSE(b->luaObj.valid());
    // And nothing is made without one.
    auto late = Object("Late", false);
    EXPECT_FALSE(LuaBehaviour::AddLuaComponent(late, "Quiet").valid());
    EXPECT_FALSE(LuaBehaviour::AddLuaComponent(nullptr, "Quiet").valid());
}

TEST_F(LuaBehaviourTest, ScriptErrorsAreReportedAndTheComponentRunsOn) {
    StartScripts();
    auto go = Object("Holder", false);
    auto b = go->AddComponent<LuaBehaviour>();
    b->luaClassName = "Failing";
    go->SetActive(true);  // Init fails, Awake still runs
    Frame();
    Frame();
    engine::Object::Destroy(b);  // Release fails, OnDestroy still runs
    Frame();
    // Three frames: two, and the one at whose end the component goes.
    EXPECT_EQ(NotesOf("Failing:"), (Strings{"Failing:new", "Failing:Awake", "Failing:LateUpdate", "Failing:LateUpdate",
                                            "Failing:LateUpdate", "Failing:OnDestroy"}));
    const auto errors = luatest::Records().Texts(4);
    // Counts the messages containing a given text, so the checks do not depend on what surrounds
    // it.
    const auto count = [&](const std::string& part) {
        return std::count_if(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("Init failed on purpose"), 1);
    // One report for each of the three frames: a failing Update neither stops the later ones nor
    // keeps LateUpdate of the same frame from running.
    EXPECT_EQ(count("Update failed on purpose"), 3);
    EXPECT_EQ(count("Release failed on purpose"), 1);

    // A class the scripts do not know makes no object and is logged.
    EXPECT_FALSE(LuaBehaviour::AddLuaComponent(Object("Unknown"), "Missing").valid());
    EXPECT_TRUE(luatest::Records().Has(0, "Missing"));
}

}  // namespace
