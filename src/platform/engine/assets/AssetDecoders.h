#pragma once
// Inside the engine only: the decoder of each asset type, as the asset type table names them.
// Each makes the asset from its entry (bytes, or the parsed JSON document) and resolves the
// assets the entry names through its source.
#include <memory>
#include <string>

#include "platform/engine/assets/AssetTypes.h"

namespace engine::decoders {

std::shared_ptr<Object> TextAsset(const AssetSource& source, std::string& error);
std::shared_ptr<Object> Font(const AssetSource& source, std::string& error);
std::shared_ptr<Object> Texture2D(const AssetSource& source, std::string& error);
std::shared_ptr<Object> Sprite(const AssetSource& source, std::string& error);
std::shared_ptr<Object> Material(const AssetSource& source, std::string& error);
std::shared_ptr<Object> Mesh(const AssetSource& source, std::string& error);
std::shared_ptr<Object> AnimationClip(const AssetSource& source, std::string& error);
std::shared_ptr<Object> RuntimeAnimatorController(const AssetSource& source, std::string& error);
std::shared_ptr<Object> AnimatorOverrideController(const AssetSource& source, std::string& error);
std::shared_ptr<Object> GameObject(const AssetSource& source, std::string& error);
std::shared_ptr<Object> Timeline(const AssetSource& source, std::string& error);
// Scenes are not assets to take out of a bundle: always null, saying so.
std::shared_ptr<Object> Scene(const AssetSource& source, std::string& error);

}  // namespace engine::decoders
