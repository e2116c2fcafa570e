/*
 * Makes the music and visual effect components usable from Lua. InstallEffectBindings is the only
 * entry from outside: on its first call it registers the component types, then hands LuaManager
 * two setup functions, one for the music classes and one for the visual ones. LuaManager passes
 * each setup the environment to fill, and the setup declares the classes there with their base,
 * fields and methods. Both setups lean on engine::Behaviour as a base, which RegisterEngine in
 * HostApiBindings.cpp binds.
 */
#include "lua/bindings/EffectBindings.h"

#include <memory>
#include <vector>

#include "audio/Sound.h"
#include "effects/music/MusicEffectController.h"
#include "effects/music/MusicEffectProcessor.h"
#include "effects/visual/BoardOutLine.h"
#include "effects/visual/Billboard.h"
#include "effects/visual/EffectTarget.h"
#include "effects/visual/EffectTestTools.h"
#include "effects/visual/MaterialAnimators.h"
#include "effects/visual/MobileBloom.h"
#include "effects/visual/ParticleMask.h"
#include "effects/visual/VisualEffectComponents.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {
namespace {

// Takes the controller as its first parameter, so Method can bind this free function as if it were
// a member. It returns a vector by value: the script gets the values as they stood at the call,
// and later changes in the controller do not reach it.
std::vector<float> BandValues(const effects::MusicEffectController& controller) { return controller.bandValues(); }

void RegisterEffectApi(luabind::Environment& env) {
    using luabind::Class;
    Class<effects::MusicEffectController>(env, "MusicEffectController")
        .Base<engine::Behaviour>()
        .Method("SetAudioSource", &effects::MusicEffectController::SetAudioSource)
        .Method("AddProcessor", &effects::MusicEffectController::AddProcessor)
        .Method("GetBandValues", &BandValues);
    // Bound ahead of the five processors below, which name it as their Base. HandleValue is listed
    // only here; the derived classes add their fields and reach it through that base.
    Class<effects::MusicEffectProcessor>(env, "MusicEffectProcessor")
        .Base<engine::Behaviour>()
        .Method("HandleValue", &effects::MusicEffectProcessor::HandleValue);
    Class<effects::AnimationMusicEffectProcessor>(env, "AnimationMusicEffectProcessor")
        .Base<effects::MusicEffectProcessor>()
        .Fields("AnimationMusicEffectProcessor");
    Class<effects::AnimatorMusicEffectProcessor>(env, "AnimatorMusicEffectProcessor")
        .Base<effects::MusicEffectProcessor>()
        .Fields("AnimatorMusicEffectProcessor");
    Class<effects::ScaleMusicEffectProcessor>(env, "ScaleMusicEffectProcessor")
        .Base<effects::MusicEffectProcessor>()
        .Fields("ScaleMusicEffectProcessor");
    Class<effects::ColorMusicEffectProcessor>(env, "ColorMusicEffectProcessor")
        .Base<effects::MusicEffectProcessor>()
        .Fields("ColorMusicEffectProcessor");
    Class<effects::GroupMusicEffectProcessor>(env, "GroupMusicEffectProcessor")
        .Base<effects::MusicEffectProcessor>()
        .Fields("GroupMusicEffectProcessor");
}

void RegisterVisualEffectApi(luabind::Environment& env) {
    using luabind::Class;
    Class<effects::MobileBloom>(env, "MobileBloom").Base<engine::Behaviour>().Fields("MobileBloom");
    Class<effects::ParticleMask>(env, "ParticleMask").Base<engine::Behaviour>().Fields("ParticleMask");
    Class<effects::BoardOutLine>(env, "BoardOutLine")
        .Base<engine::Behaviour>()
        .Fields("BoardOutLine")
        .Method("ResetOutLine", &effects::BoardOutLine::ResetOutLine);
    Class<effects::TavelMaterial>(env, "TavelMaterial").Base<engine::Behaviour>().Fields("TavelMaterial");
    Class<effects::uv_donghua>(env, "uv_donghua").Base<engine::Behaviour>().Fields("uv_donghua");
    Class<effects::uv_donghua1>(env, "uv_donghua1").Base<engine::Behaviour>().Fields("uv_donghua1");
    Class<effects::billboard>(env, "billboard").Base<engine::Behaviour>().Fields("billboard");
    Class<effects::EffectTarget>(env, "EffectTarget")
        .Base<engine::Behaviour>()
        .Fields("EffectTarget")
        .Method("ShowEffect", &effects::EffectTarget::ShowEffect)
        .Method("HideEffect", &effects::EffectTarget::HideEffect);
    // The two test classes share the method names TestEffect and ClearEffect but no common base
    // beyond engine::Behaviour, so each binds its own pair.
    Class<effects::RoleEffectTest>(env, "RoleEffectTest")
        .Base<engine::Behaviour>()
        .Fields("RoleEffectTest")
        .Method("NextEffect", &effects::RoleEffectTest::NextEffect)
        .Method("LastEffect", &effects::RoleEffectTest::LastEffect)
        .Method("TestEffect", &effects::RoleEffectTest::TestEffect)
        .Method("ClearEffect", &effects::RoleEffectTest::ClearEffect);
    Class<effects::MeshRendererEffectTest>(env, "MeshRendererEffectTest")
        .Base<engine::Behaviour>()
        .Fields("MeshRendererEffectTest")
        .Method("TestEffect", &effects::MeshRendererEffectTest::TestEffect)
        .Method("ClearEffect", &effects::MeshRendererEffectTest::ClearEffect);
}

}  // namespace

void InstallEffectBindings() {
    // A function-local static is initialised once, even when threads race here, so the lambda's
    // body is not repeated: after three calls LuaManager still holds two effect setups, not six.
    // If the lambda throws, the static stays uninitialised and the next call runs it again from
    // the top.
    static const bool installed = [] {
        // Component registration belongs to the process rather than to one Lua environment, so it
        // runs here and not inside the setups.
        effects::RegisterMusicEffectComponents();
        effects::RegisterVisualEffectComponents();
        LuaManager::Instance().AddEnvironmentSetup(&RegisterEffectApi);
        LuaManager::Instance().AddEnvironmentSetup(&RegisterVisualEffectApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
