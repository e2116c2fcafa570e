// The registration of the self-update flow's script face.
#include "lua/bindings/UpdateBindings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lua/LuaManager.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "update/GatewayConfig.h"
#include "update/PatchConfig.h"
#include "update/SelfUpdateManager.h"
#include "update/UpdateStep.h"

namespace Zorv::Lua {
namespace {

using Base::GatewayConfig;
using Base::PatchConfig;
using Base::SelfUpdateManager;
using Base::UpdateProgress;
using Base::UpdateState;
using Base::UpdateStep;
using luabind::Class;

SelfUpdateManager& Manager() { return SelfUpdateManager::Instance(); }

// Checks a script's number before it becomes an enum value, because the cast alone would accept
// numbers that name no state. The bound is kUpdateStateCount while the message spells the range
// out as text, so both need changing when a state is added. With the range as stated, 17 passes
// and -1 or 18 throws.
UpdateState State(int state) {
    if (state < 0 || state >= Base::kUpdateStateCount)
        throw std::invalid_argument("no update state " + std::to_string(state) + " (0 to 17)");
    return static_cast<UpdateState>(state);
}

// The flow's own boundary logs what the screen functions throw.
void Start(SelfUpdateManager& m, std::function<void(UpdateStep*)> onShowUpdateStep,
           std::function<void(UpdateProgress*)> onShowUpdateProgress, std::function<void(int)> onShowUpdateStepFail) {
    // Each screen function is optional, and an empty one leaves its handler empty. Wrapping it
    // regardless would give the manager a handler that looks set but throws std::bad_function_call
    // when called.
    SelfUpdateManager::ShowUpdateStep step;
    // The handler receives a reference and the script function takes a pointer, so the adapter
    // passes the address of the flow's own record, not a copy. The script does not own it.
    if (onShowUpdateStep) step = [f = std::move(onShowUpdateStep)](UpdateStep& s) { f(&s); };
    SelfUpdateManager::ShowUpdateProgress progress;
    if (onShowUpdateProgress) progress = [f = std::move(onShowUpdateProgress)](UpdateProgress& p) { f(&p); };
    SelfUpdateManager::ShowUpdateStepFail fail;
    if (onShowUpdateStepFail) fail = std::move(onShowUpdateStepFail);
    m.Start(std::move(step), std::move(progress), std::move(fail));
}

// step.CallBack continues or retries the step.
void Continue(UpdateStep& step) {
    // A step without a CallBack turns the script's call into a no-op.
    if (step.CallBack) step.CallBack();
}

// Change2 and Change3 are both bound as ChangeCurrentUpdateState. State runs before the manager is
// called, so a bad number throws without changing the flow.
void Change2(SelfUpdateManager& m, int state, bool autoexcute) { m.ChangeCurrentUpdateState(State(state), autoexcute); }
// A missing list becomes an empty one, the reverse of step.arg, which reads an empty list as nil;
// a script can therefore pass a step's arg straight back. A list such as {5, 7} goes through as
// its two integers.
void Change3(SelfUpdateManager& m, int state, bool autoexcute, std::optional<std::vector<int64_t>> arg) {
    m.ChangeCurrentUpdateState(State(state), autoexcute, arg ? std::move(*arg) : std::vector<int64_t>{});
}

// The numbers must equal the values of Base::UpdateState, since State casts them without a lookup
// and UpdateStep.State hands them back the same way: UpdateState.SetResourceUrl sends 2. Each name
// also matches a step handler bound in RegisterManager, and scripts use this exact spelling, so
// changing one breaks them.
constexpr std::initializer_list<std::pair<const char*, lua_Integer>> kStates = {
    {"CheckNetWork", 0},           {"DownloadGateway", 1},        {"SetResourceUrl", 2},
    {"ComparServerVersion", 3},    {"DownloadNewVersionTip", 4},  {"CheckLoacalResource", 5},
    {"DownloadResourceList", 6},   {"ComparServerResource", 7},   {"DownloadServerResource", 8},
    {"OpenNewClientUrl", 9},       {"DownloadPatchConfig", 10},   {"DownloadNewClientPatch", 11},
    {"GenerateNewClient", 12},     {"DownloadNewClient", 13},     {"InstallNewClient", 14},
    {"RestartClient", 15},         {"ReloadConfigs", 16},         {"UpdateFinish", 17}};

void RegisterManager(luabind::Environment& env) {
    using M = SelfUpdateManager;
    // CurrentStep and CurrentProgress return the addresses of the manager's own records instead of
    // copies. The unary plus turns a captureless lambda into a plain function pointer, the same
    // form as the free functions bound here.
    Class<M>(env, "Base.SelfUpdateManager")
        .StaticProperty("Instance", &Manager)
        .Static("GetVersionValue", &M::GetVersionValue)
        .Method("Start", &Start)
        .Method("ChangeCurrentUpdateState", &Change2)
        .Method("ChangeCurrentUpdateState", &Change3)
        .Method("ExcuteCurrentUpdateState", &M::ExcuteCurrentUpdateState)
        .Method("CheckNetWork", &M::CheckNetWork)
        .Method("DownloadGateway", &M::DownloadGateway)
        .Method("SetResourceUrl", &M::SetResourceUrl)
        .Method("ComparServerVersion", &M::ComparServerVersion)
        .Method("DownloadNewVersionTip", &M::DownloadNewVersionTip)
        .Method("CheckLoacalResource", &M::CheckLoacalResource)
        .Method("DownloadResourceList", &M::DownloadResourceList)
        .Method("ComparServerResource", &M::ComparServerResource)
        .Method("DownloadServerResource", &M::DownloadServerResource)
        .Method("OpenNewClientUrl", &M::OpenNewClientUrl)
        .Method("DownloadPatchConfig", &M::DownloadPatchConfig)
        .Method("DownloadNewClientPatch", &M::DownloadNewClientPatch)
        .Method("GenerateNewClient", &M::GenerateNewClient)
        .Method("DownloadNewClient", &M::DownloadNewClient)
        .Method("InstallNewClient", &M::InstallNewClient)
        .Method("RestartClient", &M::RestartClient)
        .Method("ReloadConfigs", &M::ReloadConfigs)
        .Method("UpdateFinish", &M::UpdateFinish)
        .Method("ClearFixGameClientRecord", &M::ClearFixGameClientRecord)
        .Method("SaveResourceList", &M::SaveResourceList)
        .Property("CurrentStep", +[](M& m) { return &m.CurrentStep(); })
        .Property("CurrentProgress", +[](M& m) { return &m.CurrentProgress(); })
        .Enum("UpdateState", kStates);
}

// The records are the flow's own: scripts read them and continue through CallBack.
void RegisterRecords(luabind::Environment& env) {
    // State is turned into a number so that a script can compare it with the entries of
    // Base.UpdateState. CallBack is a BoundMethod because scripts call it with a dot and no step
    // argument, while Continue still needs its step.
    Class<UpdateStep>(env, "Base.UpdateStep")
        .Property("State", +[](const UpdateStep& s) { return static_cast<int>(s.State); })
        .BoundMethod("CallBack", &Continue)
        .Property("showTip", +[](const UpdateStep& s) { return s.showTip; })
        .Property("arg", +[](const UpdateStep& s) {
            // nil lets a script test for arguments with a plain if, since an empty Lua table
            // counts as true.
            return s.arg.empty() ? std::nullopt : std::optional<std::vector<int64_t>>(s.arg);
        });
    Class<UpdateProgress>(env, "Base.UpdateProgress")
        .Property("Progreess", +[](const UpdateProgress& p) { return p.Progreess; })
        .Property("TotalSize", +[](const UpdateProgress& p) { return p.TotalSize; });
}

// nil for text that does not parse.
template <class T>
std::optional<T> Parse(const std::string& text) {
    // Needs a record type whose static Parse gives a sys::Result. Only success or failure reaches
    // the script; the reason for a failure is not passed on.
    sys::Result<T> parsed = T::Parse(text);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

// The getters return by value and no setters are bound, so a script that alters something it read,
// such as ips, changes its own copy and leaves the record as it was.
void RegisterConfigs(luabind::Environment& env) {
    using G = GatewayConfig;
    Class<G>(env, "Base.GatewayConfig")
        .Static("Parse", &Parse<G>)
        .Property("versionUrl", +[](const G& c) { return c.versionUrl; })
        .Property("patchUrl", +[](const G& c) { return c.patchUrl; })
        .Property("patchUrl2", +[](const G& c) { return c.patchUrl2; })
        .Property("bugUploadUrl", +[](const G& c) { return c.bugUploadUrl; })
        .Property("sdk", +[](const G& c) { return c.sdk; })
        .Property("platform", +[](const G& c) { return c.platform; })
        .Property("source", +[](const G& c) { return c.source; })
        .Property("channelName", +[](const G& c) { return c.channelName; })
        .Property("isShenHe", +[](const G& c) { return c.isShenHe; })
        .Property("updateInGame", +[](const G& c) { return c.updateInGame; })
        .Property("resourceUrl", +[](const G& c) { return c.resourceUrl; })
        .Property("resourceUrl2", +[](const G& c) { return c.resourceUrl2; })
        .Property("ips", +[](const G& c) { return c.ips; })
        .Property("ports", +[](const G& c) { return c.ports; });

    using P = PatchConfig;
    using C = PatchConfig::Channel;
    using CP = PatchConfig::ChannelPatch;
    Class<P>(env, "Base.PatchConfig")
        .Static("Parse", &Parse<P>)
        .Property("newVersion", +[](const P& c) { return c.newVersion; })
        .Property("channels", +[](const P& c) { return c.channels; });
    Class<C>(env, "Base.PatchConfig.Channel")
        .Property("sdk", +[](const C& c) { return c.sdk; })
        .Property("platform", +[](const C& c) { return c.platform; })
        .Property("source", +[](const C& c) { return c.source; })
        .Property("md5_all", +[](const C& c) { return c.md5_all; })
        .Property("size_all", +[](const C& c) { return c.size_all; })
        .Property("md5_mini", +[](const C& c) { return c.md5_mini; })
        .Property("size_mini", +[](const C& c) { return c.size_mini; })
        .Property("patchs", +[](const C& c) { return c.patchs; });
    Class<CP>(env, "Base.PatchConfig.ChannelPatch")
        .Property("oldVersion", +[](const CP& p) { return p.oldVersion; })
        .Property("patch_all", +[](const CP& p) { return p.patch_all; })
        .Property("oldmd5_all", +[](const CP& p) { return p.oldmd5_all; })
        .Property("size_all", +[](const CP& p) { return p.size_all; })
        .Property("patch_mini", +[](const CP& p) { return p.patch_mini; })
        .Property("oldmd5_mini", +[](const CP& p) { return p.oldmd5_mini; })
        .Property("size_mini", +[](const CP& p) { return p.size_mini; });
}

}  // namespace

void RegisterUpdateApi(luabind::Environment& env) {
    RegisterRecords(env);
    RegisterConfigs(env);
    RegisterManager(env);
    // Has to follow RegisterManager, which creates the table read here; before that,
    // Base.SelfUpdateManager would not exist and indexing it would fail. The assignment makes a
    // second name for the same table, not a copy.
    env.DoString("Base.UpdateState = Base.SelfUpdateManager.UpdateState", "update api");
}

void InstallUpdateBindings() {
    // The initializer runs on the first call alone. Should it throw, the static stays
    // uninitialized and the next call tries again.
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterUpdateApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
