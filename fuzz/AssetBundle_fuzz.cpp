// Bundle files arrive from the content server and sit in the data folder where anything may
// damage them: the archive, its index and every entry are outside input.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/scene/SceneObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (engine::Console::SetEcho(false), true);
    (void)quiet;
    const std::shared_ptr<engine::AssetBundle> bundle = engine::AssetBundle::LoadFromMemory(std::span(data, size));
    if (!bundle) return 0;
    // Every asset decoded, and each asked for once more by name (the lookup paths).
    for (const auto& asset : bundle->LoadAllAssets()) {
        if (!asset) __builtin_trap();
        // Templates set their fields only when built: build each, with every field it names.
        if (auto tree = std::dynamic_pointer_cast<engine::GameObjectTemplate>(asset))
            if (auto made = engine::Instantiate(tree)) engine::Object::DestroyImmediate(made);
    }
    for (const std::string& name : bundle->GetAllAssetNames()) {
        if (!bundle->Contains(name)) __builtin_trap();
        bundle->LoadAsset(name);
    }
    bundle->GetAllScenePaths();
    bundle->Unload(true);
    return 0;
}
