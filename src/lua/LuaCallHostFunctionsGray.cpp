// LuaCallHostScene: the disabled look. Controls turn grey through the resource manager's grey
// materials and the material flag "_IsGray"; the marker EnableComponent records whether the
// control is enabled, so a second disable (or an enable of a control never disabled) changes
// nothing.
//
// Graphics are matched by material name: a graphic already on a grey material keeps it, and only
// graphics on a grey material get their own back when the control is enabled again.
#include <memory>
#include <string>
#include <vector>

#include "lua/EnableComponent.h"
#include "lua/EventTriggerListener.h"
#include "lua/LuaCallHostFunctionsScene.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/renderers/SpriteRenderer.h"
#include "platform/engine/scene/ComponentLookup.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/Text.h"
#include "resources/ResourceManager.h"

namespace Zorv::Lua {
namespace {

using MaterialPtr = std::shared_ptr<engine::Material>;
constexpr const char* kGrayFlag = "_IsGray";

std::string NameOf(const MaterialPtr& m) { return m ? m->name() : std::string(); }

bool IsText(const engine::Graphic& g) { return dynamic_cast<const engine::Text*>(&g) != nullptr; }

MaterialPtr GrayFor(const engine::Graphic& g) {
    return IsText(g) ? Base::ResourceManager::TextMaterialGray() : Base::ResourceManager::UIMaterialGray();
}

std::shared_ptr<EnableComponent> Marker(engine::SceneObject& go, bool add) {
    std::shared_ptr<EnableComponent> marker = go.GetComponent<EnableComponent>();
    if (!marker && add) marker = go.AddComponent<EnableComponent>();
    return marker;
}

// The object's own graphic first, then every graphic on it and its active children.
template <class T>
std::vector<std::shared_ptr<T>> OwnThenActiveChildren(engine::SceneObject& go) {
    std::vector<std::shared_ptr<T>> all;
    if (auto own = go.GetComponent<T>()) all.push_back(own);
    for (auto& c : go.GetComponentsInChildren<T>(false)) all.push_back(std::move(c));
    return all;
}

void GrayOut(engine::Graphic& g) {
    const MaterialPtr gray = GrayFor(g);
    if (!gray) return;
    if (NameOf(g.material) != gray->name()) g.material = gray;
    if (g.material) g.material->SetFloat(kGrayFlag, 1);
}

void Restore(engine::Graphic& g) {
    const MaterialPtr gray = GrayFor(g);
    if (gray && g.material && NameOf(g.material).starts_with(gray->name())) g.material = nullptr;
}

// Buttons, toggles and the like are the component types registered under "Selectable"; each
// says whether it takes input through its registered field "interactable".
void SetInteractable(engine::SceneObject& go, bool interactable) {
    const engine::ComponentMatcher selectable = engine::MatcherForTypeName("Selectable");
    if (selectable == nullptr) return;
    const std::shared_ptr<engine::Component> control =
        engine::FindComponents(&go, selectable, engine::LookupScope::Self, true, nullptr);
    if (!control) return;
    for (const engine::ComponentRegistry::Field& f :
         engine::ComponentRegistry::AllFields(engine::ComponentRegistry::NameOf(*control))) {
        if (f.name == "interactable" && f.set) f.set(*control, engine::FieldValue(interactable));
    }
}

void SetListener(engine::SceneObject& go, bool enabled) {
    if (auto listener = go.GetComponent<EventTriggerListener>()) listener->Enable(enabled);
}

}  // namespace

void LuaCallHostScene::SetMaterialGray(engine::Object* target) {
    engine::SceneObject& go = ObjectOf(target, "SetMaterialGray");
    Marker(go, true);
    const MaterialPtr spriteGray = Base::ResourceManager::SpriteMaterialGray();
    if (auto own = go.GetComponent<engine::Graphic>()) {
        own->material = Base::ResourceManager::UIMaterialGray();
    } else if (auto sprite = go.GetComponent<engine::SpriteRenderer>()) {
        sprite->SetMaterial(spriteGray);
    }
    for (auto& g : go.GetComponentsInChildren<engine::Graphic>(false)) g->material = GrayFor(*g);
    for (auto& s : go.GetComponentsInChildren<engine::SpriteRenderer>(false)) {
        if (s->color == engine::Color::white()) s->SetMaterial(spriteGray);
    }
}

void LuaCallHostScene::EnableControl(engine::Object* target, bool enable, bool enableEvent) {
    engine::SceneObject& go = ObjectOf(target, "EnableControl");
    if (!enable) {
        const std::shared_ptr<EnableComponent> marker = Marker(go, true);
        if (!marker->enabled()) return;
        marker->SetEnabled(false);
        if (!enableEvent) SetListener(go, false);
        SetInteractable(go, false);
        for (auto& g : OwnThenActiveChildren<engine::Graphic>(go)) GrayOut(*g);
        return;
    }
    const std::shared_ptr<EnableComponent> marker = Marker(go, false);
    if (!marker || marker->enabled()) return;
    marker->SetEnabled(true);
    SetListener(go, true);
    SetInteractable(go, true);
    for (auto& g : OwnThenActiveChildren<engine::Graphic>(go)) Restore(*g);
}

void LuaCallHostScene::EnableSprite(engine::Object* target, bool enable) {
    engine::SceneObject& go = ObjectOf(target, "EnableSprite");
    const MaterialPtr gray = Base::ResourceManager::SpriteMaterialGray();
    if (!enable) {
        const std::shared_ptr<EnableComponent> marker = Marker(go, true);
        if (!marker->enabled()) return;
        marker->SetEnabled(false);
        if (!gray) return;
        for (auto& s : OwnThenActiveChildren<engine::SpriteRenderer>(go)) {
            if (NameOf(s->material()) != gray->name()) s->SetMaterial(gray);
            if (const MaterialPtr m = s->material()) m->SetFloat(kGrayFlag, 1);
        }
        return;
    }
    const std::shared_ptr<EnableComponent> marker = Marker(go, false);
    if (!marker || marker->enabled()) return;
    marker->SetEnabled(true);
    if (!gray) return;
    // The grey material stays and draws in colour.
    for (auto& s : OwnThenActiveChildren<engine::SpriteRenderer>(go)) {
        const MaterialPtr m = s->material();
        if (m && NameOf(m).starts_with(gray->name())) m->SetFloat(kGrayFlag, 0);
    }
}

}  // namespace Zorv::Lua
