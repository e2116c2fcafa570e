/*
 * Gives the engine's component registry the editor component types under their scene names,
 * together with the fields a scene can set on them. Single values are bound as members or through
 * getter and setter pairs, while the texture lists and interactive points are turned into records
 * and back by the helper functions. Reading records fills a local list and assigns it last, so a
 * refused set returns false and leaves the component as it was.
 */
#include "editors/EditorComponents.h"

#include <memory>

#include "editors/AvatarEditor.h"
#include "editors/DancingEditor.h"
#include "editors/DragNote.h"
#include "editors/EditorRole.h"
#include "editors/InteractiveActionDatas.h"
#include "editors/SceneEditor.h"
#include "editors/SerializedLightmapSetting.h"
#include "editors/StoryBehaviour.h"
#include "platform/engine/timeline/Cutscene.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace editors {
namespace {

using engine::ComponentRegistry;
using Field = ComponentRegistry::Field;
using Textures = SerializedLightmapSetting::Textures;

// A texture list as records of one member, "texture".
engine::FieldRecords TextureRecords(const Textures& textures) {
    // An unset list must not be dereferenced; it gives no records.
    return textures ? engine::ReferenceRecords(*textures, "texture") : engine::FieldRecords{};
}

bool SetTextureRecords(Textures& textures, const engine::FieldRecords& records) {
    std::vector<std::shared_ptr<engine::Texture2D>> out;
    if (!engine::ReadReferenceRecords(records, "texture", out)) return false;
    // Reached once the records have been read in full. Assigning the vector also makes a list set
    // that was unset before.
    textures = std::move(out);
    return true;
}

// With the member pointer as a template argument the two lambdas need no capture, and one function
// makes the fields for lightmapColor, lightmapDir and shadowMask.
template <Textures SerializedLightmapSetting::*member>
Field TextureList(std::string name) {
    return Field::Records<SerializedLightmapSetting>(
        std::move(name), "LightmapTexture", {{"texture", "Texture2D", engine::FieldKind::AssetReference}},
        [](const SerializedLightmapSetting& s) { return TextureRecords(s.*member); },
        [](SerializedLightmapSetting& s, const engine::FieldRecords& r) { return SetTextureRecords(s.*member, r); });
}

engine::FieldRecords PointRecords(const InteractiveActionDatas& datas) {
    engine::FieldRecords records;
    for (const auto& point : datas.Points()) {
        engine::FieldRecord record;
        // The cast to a pointer to engine::Object stores the alternative that SetPointRecords asks
        // for when it reads the value back.
        record.members.emplace_back("point", engine::FieldValue(std::shared_ptr<engine::Object>(point)));
        records.push_back(std::move(record));
    }
    return records;
}

// Makes one entry per record, in order. A missing member, an empty value or a null pointer gives
// an empty entry and not a refusal: a transform, an empty record and a scene object become that
// transform, an empty entry and the object's own transform.
bool SetPointRecords(InteractiveActionDatas& datas, const engine::FieldRecords& records) {
    std::vector<std::weak_ptr<engine::Transform>> points;
    for (const engine::FieldRecord& record : records) {
        std::shared_ptr<engine::Transform> point;
        if (const engine::FieldValue* value = record.Find("point")) {
            const auto* object = std::get_if<std::shared_ptr<engine::Object>>(value);
            // An empty value is accepted as "no point"; a value of another kind, such as a number,
            // refuses the whole set.
            if (object == nullptr && !std::holds_alternative<std::monostate>(*value)) return false;
            if (object != nullptr && *object) {
                point = std::dynamic_pointer_cast<engine::Transform>(*object);
                // A reference to a scene object stands for its transform. An object that is
                // neither refuses the set.
                if (!point)
                    if (auto go = std::dynamic_pointer_cast<engine::SceneObject>(*object)) point = go->transform();
                if (!point) return false;
            }
        }
        // Pushed even when null, so that entry i still belongs to record i. The list holds weak
        // pointers and does not keep the points alive.
        points.push_back(point);
    }
    datas.mPoints = std::move(points);
    return true;
}

}  // namespace

// Three of these names are repeated in kEditorSceneHosts, so a rename has to be made in both
// places.
void RegisterEditorComponents() {
    ComponentRegistry::RegisterOnce<DancingEditor>("DancingEditor");
    ComponentRegistry::RegisterOnce<SceneEditor>("SceneEditor");
    ComponentRegistry::RegisterOnce<AvatarEditor>("AvatarEditor");
    ComponentRegistry::RegisterOnce<StoryBehaviour>("StoryBehaviour", {Field::Member("cutscene", &StoryBehaviour::cutscene)});
    ComponentRegistry::RegisterOnce<SerializedLightmapSetting>(
        "SerializedLightmapSetting",
        {
            TextureList<&SerializedLightmapSetting::lightmapColor>("lightmapColor"),
            TextureList<&SerializedLightmapSetting::lightmapDir>("lightmapDir"),
            TextureList<&SerializedLightmapSetting::shadowMask>("shadowMask"),
            Field::Property("mode", &SerializedLightmapSetting::modeValue, &SerializedLightmapSetting::SetModeValue),
        });
    ComponentRegistry::RegisterOnce<DragNote>("DragNote", {Field::Member("mControllerGO", &DragNote::mControllerGO)});
    ComponentRegistry::RegisterOnce<InteractiveActionDatas>(
        "InteractiveActionDatas",
        {
            Field::Records<InteractiveActionDatas>("mPoints", "InteractivePoint",
                                                   {{"point", "Transform", engine::FieldKind::ObjectReference}},
                                                   &PointRecords, &SetPointRecords),
            Field::Member("mMainPoint", &InteractiveActionDatas::mMainPoint),
            Field::Property("mActions", &InteractiveActionDatas::ActionsText, &InteractiveActionDatas::SetActionsText),
        });
    // RoleBoy and RoleGirl, which scripts can read, are not among the scene fields.
    ComponentRegistry::RegisterOnce<EditorRole>("EditorRole", {
                                               Field::Member("Male", &EditorRole::Male),
                                               Field::Member("bCurMale", &EditorRole::bCurMale),
                                               Field::Member("Role", &EditorRole::Role),
                                               Field::Member("mRoleBody", &EditorRole::mRoleBody),
                                               Field::Member("clip", &EditorRole::clip),
                                               Field::Member("curValue", &EditorRole::curValue),
                                               Field::Member("speed", &EditorRole::speed),
                                           });
}

}  // namespace editors
