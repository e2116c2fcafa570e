/*
 * Lets a test step the engine frame by frame and compare what components heard, in order. SetUp
 * points Probe's static log at the fixture's own; AddProbe then sets the tag, and each Probe
 * copies both as it is constructed and appends "tag:event" strings from its callbacks. A fixture
 * that overrides SetUp or TearDown must call the base version, or probes lose their log and
 * objects leak into the next test.
 */
#pragma once
// Shared by the engine's tests: a hand-driven clock, a clean scene registry after every test, and a
// behaviour that writes its life-cycle events into a log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace enginetest {

using Log = std::vector<std::string>;

class Probe : public engine::Behaviour {
public:
    // Taken at construction, so that Awake inside AddComponent is logged too.
    static inline Log* currentLog = nullptr;
    // Stays at the last tag AddProbe set, even across tests, so a probe added with plain
    // AddComponent takes that one.
    static inline std::string nextTag = "P";

    Log* log = currentLog;
    std::string tag = nextTag;
    // False silences Update and LateUpdate only; FixedUpdate is still logged.
    bool logUpdates = true;

protected:
    void Awake() override { Add("Awake"); }
    void OnEnable() override { Add("OnEnable"); }
    void Start() override { Add("Start"); }
    void FixedUpdate() override { Add("FixedUpdate"); }
    void Update() override {
        if (logUpdates) Add("Update");
    }
    void LateUpdate() override {
        if (logUpdates) Add("LateUpdate");
    }
    void OnDisable() override { Add("OnDisable"); }
    void OnDestroy() override { Add("OnDestroy"); }
    void OnApplicationPause(bool p) override { Add(p ? "Pause(1)" : "Pause(0)"); }
    void OnApplicationFocus(bool f) override { Add(f ? "Focus(1)" : "Focus(0)"); }
    void OnApplicationQuit() override { Add("Quit"); }

    void Add(const std::string& event) {
        if (log) log->push_back(tag + ":" + event);
    }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Probe::currentLog = &log;
        engine::Clock::Instance().SetManual(true);
        Frame();  // settles the time since the previous test
    }
    void TearDown() override {
        // Scenes and their roots are copied into local lists first, so destroying objects cannot
        // upset the loops. The kept scene is added by hand beside the indexed ones.
        std::vector<std::shared_ptr<engine::Scene>> scenes{engine::SceneManager::keptScene()};
        for (int i = 0; i < engine::SceneManager::sceneCount(); ++i) scenes.push_back(engine::SceneManager::GetSceneAt(i));
        for (const auto& s : scenes) {
            const auto roots = s->GetRootGameObjects();
            for (const auto& r : roots) engine::Object::DestroyImmediate(r);
        }
        Frame();
        // The log is a member of the fixture and dies with it, so the static pointer must not
        // outlive this test.
        Probe::currentLog = nullptr;
    }

    static void Frame(double seconds = 0) { engine::FrameLoop::Instance().RunFrame(seconds); }

    template <class T = Probe>
    std::shared_ptr<T> AddProbe(const std::shared_ptr<engine::SceneObject>& obj, const std::string& tag) {
        // Must come before AddComponent, because the probe copies the tag in its constructor.
        Probe::nextTag = tag;
        return obj->AddComponent<T>();
    }

    Log log;
};

inline std::shared_ptr<engine::SceneObject> Child(const std::shared_ptr<engine::SceneObject>& parent,
                                                  const std::string& name) {
    auto c = engine::SceneObject::Create(name);
    c->transform()->SetParent(parent->transform(), false);
    return c;
}

}  // namespace enginetest
