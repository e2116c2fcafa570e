/*
 * Carries commands from the script to a cutscene and the cutscene's stopped event back through
 * FinishCall and CallFunc. The registered listener captures this object, so StopListening has to
 * run before the object goes away; OnDestroying and the destructor both call it.
 */
#include "editors/StoryBehaviour.h"

#include "platform/engine/timeline/Cutscene.h"

namespace editors {

StoryBehaviour::StoryBehaviour() : EditorHost({"StoryBehaviour", true, false}) {}

StoryBehaviour::~StoryBehaviour() {
    StopListening();
    // Clears the pointer only if it is still this object, so a later instance stays registered.
    if (instance_ == this) instance_ = nullptr;
}

void StoryBehaviour::Start() {
    if (!ForwardStart()) return;
    const auto player = cutscene.lock();
    if (!player) return;
    // Remembers which cutscene got the listener, because the public field may be reassigned before
    // StopListening runs.
    listenedTo_ = player;
    listener_ = player->AddStoppedListener(
        [this](engine::Cutscene& sender, const engine::CutsceneEventData& data) { FinishCall(sender, data); });
}

void StoryBehaviour::LuaCall(const std::string& command) {
    if (command != kDialogue) return;
    if (const auto player = cutscene.lock()) player->Play();
}

void StoryBehaviour::CallFunc(const std::vector<luabind::Value>& values) {
    script_.Forward(luaCallFunc, luabind::Value(values));
}

void StoryBehaviour::FinishCall(engine::Cutscene&, const engine::CutsceneEventData&) {
    CallFunc({luabind::Value(kFinish)});
}

void StoryBehaviour::StopListening() {
    if (const auto player = listenedTo_.lock()) player->RemoveStoppedListener(listener_);
    listenedTo_.reset();
    listener_ = 0;
}

void StoryBehaviour::OnDestroying() {
    if (instance_ == this) instance_ = nullptr;
    StopListening();
}

}  // namespace editors
