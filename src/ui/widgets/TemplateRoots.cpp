/*
 * Builds templates on demand and remembers the copies by template address. Holder and cache belong
 * together: LiveHolder must run before the cache is read, because it empties the cache when the
 * holder has gone.
 */
#include "ui/widgets/TemplateRoots.h"

#include <map>

#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace ui {
namespace {

// The weak original does not keep the template loaded and shows when it has been freed.
struct Built {
    std::weak_ptr<engine::GameObjectTemplate> original;
    std::shared_ptr<engine::SceneObject> root;
};

std::weak_ptr<engine::SceneObject>& Holder() {
    static std::weak_ptr<engine::SceneObject> holder;
    return holder;
}

std::map<const engine::GameObjectTemplate*, Built>& Cache() {
    static std::map<const engine::GameObjectTemplate*, Built> cache;
    return cache;
}

std::shared_ptr<engine::SceneObject> LiveHolder() {
    auto holder = Holder().lock();
    if (!engine::IsNullOrDestroyed(holder)) return holder;
    Cache().clear();  // its copies went with it
    holder = engine::SceneObject::Create("TemplateRoots");
    holder->SetActive(false);
    Holder() = holder;
    return holder;
}

}  // namespace

std::shared_ptr<engine::SceneObject> TemplateRoot(const std::shared_ptr<engine::GameObjectTemplate>& original) {
    if (engine::IsNullOrDestroyed(original)) return nullptr;
    const auto holder = LiveHolder();
    auto& cache = Cache();
    // A freed template's address may be used again by a new one, which would then find the old
    // copy; expired entries go before the lookup.
    std::erase_if(cache, [](const auto& entry) { return entry.second.original.expired(); });
    if (const auto it = cache.find(original.get()); it != cache.end() && !engine::IsNullOrDestroyed(it->second.root))
        return it->second.root;
    // The inactive parent is passed to Instantiate itself, so the copy is not active in the scene
    // even briefly.
    auto root = engine::Instantiate(original, holder->transform());
    if (root) cache[original.get()] = {original, root};
    return root;
}

}  // namespace ui
