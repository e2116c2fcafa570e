/*
 * Gives component tests a fixture that connects scene objects to Lua classes and records what
 * those classes are told. A test calls StartScripts first, creates its objects with Object, and
 * moves time on with Frame. The events come back through the shared note list, which NotesOf and
 * Count search. The fixture keeps the objects it made, so that TearDown can destroy them while
 * their scripts can still answer.
 */
#pragma once
// Script-backed component tests: the Lua client with the components' classes installed, a main
// module whose NewLuaObject makes objects of the classes below, and scene objects destroyed
// before the environment goes.
//
// Every class notes its events as "<Class>:<Event>" (Update, FixedUpdate and LateUpdate only in
// the classes that ask for them), so a test reads the order of events from Notes().
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LuaTestClient.h"
#include "lua/bindings/LuaBehaviourBinding.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/scene/SceneObject.h"

namespace luatest {

// `class` fills a table with one noter per event name, and NewLuaObject sets that table as the
// metatable's index, so an event becomes "Quiet:Awake", with a value appended if one was passed.
// An unknown class name gives nil. In Failing, Init, Update and Release raise errors while the
// listed events still note, so a test can see what runs after a failure.
inline const char* kBehaviourMain = R"(
    Classes = {}
    function NewLuaObject(className, args)
        local cls = Classes[className]
        if not cls then return nil end
        note(className .. ":new")
        return setmetatable({ name = className, component = args[1] }, { __index = cls })
    end
    local function noter(event)
        return function(self, value)
            if value == nil then note(self.name .. ":" .. event) else note(self.name .. ":" .. event, value) end
        end
    end
    -- Quiet: the life cycle without the per-frame events.
    local function class(name, events)
        local cls = {}
        for _, e in ipairs(events) do cls[e] = noter(e) end
        Classes[name] = cls
        return cls
    end
    local lifeCycle = { "Awake", "Start", "OnEnable", "OnDisable", "OnDestroy", "Release", "Finalize",
                        "OnApplicationPause", "OnApplicationFocus" }
    Quiet = class("Quiet", lifeCycle)
    function Quiet:Init(component)
        note(self.name .. ":Init", component == self.component, component.luaObj == self, component.luaClassName)
    end
    Ticking = class("Ticking", { "Update", "FixedUpdate", "LateUpdate" })
    Contacts = class("Contacts", { "OnTriggerEnter", "OnTriggerStay", "OnTriggerExit",
                                   "OnCollisionEnter", "OnCollisionStay", "OnCollisionExit" })
    Pointer = class("Pointer", { "OnPointerDown", "OnPointerUp", "OnBeginDrag", "OnDrag", "OnEndDrag", "OnDrop",
                                 "OnClick" })
    NoClick = class("NoClick", { "OnPointerDown" })
    Failing = class("Failing", { "Awake", "LateUpdate", "OnDestroy" })
    function Failing:Init() error("Init failed on purpose") end
    function Failing:Update() error("Update failed on purpose") end
    function Failing:Release() error("Release failed on purpose") end
    Reader = {}
    Classes.Reader = Reader
    function Reader:Init(component)
        for _, v in ipairs(component.luaValues) do note("value", v.name, v.value) end
    end
)";

class BehaviourClient : public LuaClient {
protected:
    static void SetUpTestSuite() {
        LuaClient::SetUpTestSuite();
        // The component classes are installed before any test builds its environment in
        // StartScripts.
        LuaBehaviourBinding::Install();
    }

    // `extra` is appended to the same chunk, so it can use the locals above, such as `class` and
    // `noter`. Notes made while loading are cleared. A failed ASSERT here leaves only this
    // function, and the calling test goes on.
    void StartScripts(const std::string& extra = {}) {
        Scripts({{"Lua/Main.lua", std::string(kBehaviourMain) + extra}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
        Notes().clear();
    }

    // The active state is set before the caller can add components, so with `active` false they
    // join an object that is already inactive.
    std::shared_ptr<engine::SceneObject> Object(const std::string& name, bool active = true) {
        auto go = engine::SceneObject::Create(name);
        go->SetActive(active);
        roots_.push_back(go);
        return go;
    }

    static void Frame(double seconds = 0.02) { engine::FrameLoop::Instance().RunFrame(seconds); }

    // The notes that start with `prefix`, in order.
    static std::vector<std::string> NotesOf(const std::string& prefix) {
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        std::vector<std::string> out;
        for (const std::string& n : Notes())
            if (n.rfind(prefix, 0) == 0) out.push_back(n);
        return out;
    }
    // Compares the whole note, so one with a value appended is not counted under its bare event
    // name.
    static int Count(const std::string& note) {
        return static_cast<int>(std::count(Notes().begin(), Notes().end(), note));
    }

    void TearDown() override {
        // Destroyed at once and before the base TearDown, so that the last events of the
        // components still find their Lua objects.
        for (const auto& go : roots_) engine::Object::DestroyImmediate(go);
        roots_.clear();
        LuaClient::TearDown();
    }

    // Holds a reference to each object made by Object until TearDown, even if the test keeps none.
    std::vector<std::shared_ptr<engine::SceneObject>> roots_;
};

}  // namespace luatest
