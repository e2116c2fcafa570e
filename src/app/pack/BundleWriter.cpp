/*
 * Turns one planned bundle into file bytes: its assets go to the engine's builder in the plan's
 * order, and a refusal at either step becomes a PackError ending in the builder's own error text.
 */
#include "app/pack/BundleWriter.h"

#include <string>

#include "app/pack/BundlePlanner.h"
#include "app/pack/ContentFolder.h"
#include "app/pack/PackError.h"
#include "platform/engine/assets/AssetBundleBuilder.h"
#include "platform/engine/assets/AssetTypes.h"

std::vector<uint8_t> BundleWriter::Build(const ContentFolder& content, const PlannedResource& bundle) {
    engine::AssetBundleBuilder builder(bundle.name);
    for (const auto& asset : bundle.assets) {
        const std::string type(engine::AssetTypes::OfFile(asset).name);
        // `at` throws std::out_of_range, not PackError, so the plan must name assets of this same
        // content.
        if (!builder.Add(std::string(kAssetsFolder) + asset, type, content.assets.at(asset))) {
            throw PackError(std::string(kAssetsFolder) + asset + ": " + builder.error());
        }
    }
    std::vector<uint8_t> bytes = builder.Build();
    if (bytes.empty()) throw PackError("bundle \"" + bundle.name + "\": " + builder.error());
    return bytes;
}
