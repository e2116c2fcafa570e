#pragma once
// StoryBehaviour: joins a cutscene to a script object of the class "StoryBehaviour". The script
// starts the dialogue with LuaCall("dialogue") and hears the cutscene's end as CallFunc({"finish"}).
//
// It follows the editor host pattern (EditorHost.h) with two differences: it starts the editor
// script environment only when no environment runs (inside the game it joins the game's), and it
// never releases the environment. "CallFunc" is cached beside the life cycle. Before the first
// frame it calls "Start" and, only when the script object has one, listens for the cutscene's
// end. Main thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "editors/EditorHost.h"

namespace engine {
class Cutscene;
struct CutsceneEventData;
}  // namespace engine

namespace editors {

class StoryBehaviour : public EditorHost {
public:
    static constexpr const char* kDialogue = "dialogue";
    static constexpr const char* kFinish = "finish";

    StoryBehaviour();
    ~StoryBehaviour() override;

    static StoryBehaviour* Instance() { return instance_; }

    std::weak_ptr<engine::Cutscene> cutscene;
    luabind::LuaBehaviourFunc1 luaCallFunc;

    // "dialogue" plays the cutscene; any other command is ignored.
    void LuaCall(const std::string& command);
    // "CallFunc"(obj, values) when scripts run and the function exists.
    void CallFunc(const std::vector<luabind::Value>& values);
    // The cutscene finished: CallFunc({"finish"}).
    void FinishCall(engine::Cutscene& sender, const engine::CutsceneEventData& data);

protected:
    void OnCreating() override { instance_ = this; }
    std::span<const Zorv::Lua::ScriptHandle> ExtraHandles() override { return extra_; }
    void Start() override;
    void OnDestroying() override;

private:
    void StopListening();

    static inline StoryBehaviour* instance_ = nullptr;
    std::vector<Zorv::Lua::ScriptHandle> extra_{{&luaCallFunc, "CallFunc"}};
    std::weak_ptr<engine::Cutscene> listenedTo_;
    uint64_t listener_ = 0;
};

}  // namespace editors
