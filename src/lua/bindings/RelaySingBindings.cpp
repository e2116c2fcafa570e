// The registration of the relay sing room for scripts.
#include "lua/bindings/RelaySingBindings.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "lua/GuardedScriptCall.h"
#include "lua/LuaManager.h"
#include "lua/bindings/RoomBindings.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "rooms/sing/RelaySingRoom.h"

// The judgement's outcome as scripts get it: the score as a float, or the integer 0 unjudged.
template <>
struct luabind::Convert<RelaySingJudgement::Outcome> {
    // Leaves exactly one value on the stack in either branch. Only the kind of number parts a
    // judged 0.0 from the unjudged 0, since the two compare equal in Lua.
    static void Push(lua_State* L, const RelaySingJudgement::Outcome& outcome) {
        if (outcome.judged) {
            lua_pushnumber(L, static_cast<lua_Number>(outcome.score));
        } else {
            lua_pushinteger(L, 0);
        }
    }
};

namespace Zorv::Lua {
namespace {

using ScriptFinish = std::function<void(RelaySingJudgement::Outcome)>;

// Turns away NaN and the infinities, naming the argument: a bad level reads
// "RelaySingRoom.AddSingNote: level must be a finite number".
float Finite(float value, const char* what) {
    if (!std::isfinite(value)) throw std::invalid_argument(std::string("RelaySingRoom.AddSingNote: ") + what + " must be a finite number");
    return value;
}

// All three numbers are checked before the room is called, so a bad one throws and adds no note.
void AddSingNote(RelaySingRoom& room, float start, float end, float level, bool isend) {
    room.AddSingNote(Finite(start, "start"), Finite(end, "end"), Finite(level, "level"), isend);
}

// Without onFinish the judgement still starts and its outcome is dropped.
void JudgeIsMatch(RelaySingRoom& room, ScriptFinish onFinish) {
    room.JudgeIsMatch([onFinish = std::move(onFinish)](const RelaySingJudgement::Outcome& outcome) {
        if (onFinish) RunWhileScriptsRun("RelaySingRoom JudgeIsMatch", [&] { onFinish(outcome); });
    });
}

}  // namespace

void RegisterRelaySingApi(luabind::Environment& env) {
    luabind::Class<RelaySingRoom>(env, "RelaySingRoom")
        .Base<ChatRoom>()
        .Constructor<>()
        .Method("AddSingNote", &AddSingNote)
        .Method("JudgeIsMatch", &JudgeIsMatch)
        .Method("GetSelfVoiceVolume", &RelaySingRoom::GetSelfVoiceVolume);
}

// The room setup is queued ahead of this one, so an environment that runs its setups in the order
// added knows ChatRoom before Base<ChatRoom> names it.
void InstallRelaySingBindings() {
    static const bool installed = [] {
        InstallRoomBindings();
        LuaManager::Instance().AddEnvironmentSetup(&RegisterRelaySingApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
