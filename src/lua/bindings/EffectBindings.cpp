#include "lua/bindings/EffectBindings.h"

#include <memory>
#include <vector>

#include "audio/Sound.h"
#include "effects/music/MusicEffectController.h"
#include "effects/music/MusicEffectProcessor.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {
namespace {

std::vector<float> BandValues(const effects::MusicEffectController& controller) { return controller.bandValues(); }

void RegisterEffectApi(luabind::Environment& env) {
    using luabind::Class;
    Class<effects::MusicEffectController>(env, "MusicEffectController")
        .Base<engine::Behaviour>()
        .Method("SetAudioSource", &effects::MusicEffectController::SetAudioSource)
        .Method("AddProcessor", &effects::MusicEffectController::AddProcessor)
        .Method("GetBandValues", &BandValues);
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

}  // namespace

void InstallEffectBindings() {
    static const bool installed = [] {
        effects::RegisterMusicEffectComponents();
        LuaManager::Instance().AddEnvironmentSetup(&RegisterEffectApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
