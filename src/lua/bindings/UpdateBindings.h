#pragma once
// What scripts reach of the self-update flow: Base.SelfUpdateManager (Instance, Start with the
// three screen functions, ChangeCurrentUpdateState, ExcuteCurrentUpdateState, every step
// handler, ClearFixGameClientRecord, SaveResourceList, GetVersionValue and the UpdateState
// table), Base.UpdateStep (State, CallBack, showTip, arg), Base.UpdateProgress (Progreess,
// TotalSize), Base.UpdateState, and the configuration records Base.GatewayConfig and
// Base.PatchConfig (with Base.PatchConfig.Channel and Base.PatchConfig.ChannelPatch), read only,
// each with Parse(text) giving the record or nil.
//
// The screen functions run on the main thread, inside the step that calls them; an error in one
// is logged and the flow goes on. step.CallBack is a function: step.CallBack() continues or
// retries the step.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterUpdateApi(luabind::Environment& env);
// Adds RegisterUpdateApi to LuaManager's environment setups; later calls do nothing.
void InstallUpdateBindings();

}  // namespace Zorv::Lua
