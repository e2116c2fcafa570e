// The visual effects' fields for templates, scenes and scripts. Lists travel as lists of records:
// EffectTarget's effects as [{"effect": ref}], TavelMaterial's alpha curve as its keys
// [{"time": t, "value": v}].
#include "effects/visual/VisualEffectComponents.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/visual/BoardOutLine.h"
#include "effects/visual/Billboard.h"
#include "effects/visual/EffectTarget.h"
#include "effects/visual/EffectTestTools.h"
#include "effects/visual/MaterialAnimators.h"
#include "effects/visual/MobileBloom.h"
#include "effects/visual/ParticleMask.h"
#include "platform/engine/scene/ComponentRegistry.h"

namespace effects {
namespace {

using engine::ComponentRegistry;
using engine::FieldKind;
using engine::FieldRecord;
using engine::FieldRecords;
using engine::FieldValue;
using Field = ComponentRegistry::Field;
using Member = ComponentRegistry::RecordMember;

// Writes mEffects out with each reference under the key "effect". SetEffectRecords and the Member
// entry in EffectTarget's registration below use the same key, so the three must change together.
FieldRecords EffectRecords(const EffectTarget& t) { return engine::ReferenceRecords(t.mEffects, "effect"); }

// ReadReferenceRecords is handed mEffects itself and its result is passed on as it is, so what a
// bad record leaves in the list is decided there. SetCurveRecords differs: it builds its keys
// apart first.
bool SetEffectRecords(EffectTarget& t, const FieldRecords& records) {
    return engine::ReadReferenceRecords(records, "effect", t.mEffects);
}

// Copies the keys in the order the curve holds them; only the time and value of a key go out. A
// curve with the keys (0, 1) and (1, 0) becomes [{"time": 0, "value": 1}, {"time": 1, "value":
// 0}], and a curve without keys becomes an empty list.
FieldRecords CurveRecords(const TavelMaterial& m) {
    FieldRecords out;
    for (const engine::CurveKey& k : m.alphaCurve.keys()) out.push_back({{{"time", k.time}, {"value", k.value}}});
    return out;
}

// Replaces the whole curve or leaves it alone. With two records of which the second has no
// readable "value", the first key is already in the local vector when the function returns false,
// but alphaCurve still holds its old keys.
bool SetCurveRecords(TavelMaterial& m, const FieldRecords& records) {
    std::vector<engine::CurveKey> keys;
    for (const FieldRecord& r : records) {
        // A new key for each record, so nothing read from one record carries over into the next.
        engine::CurveKey key;
        if (!r.Read("time", key.time) || !r.Read("value", key.value)) return false;
        keys.push_back(key);
    }
    // Reached only when every record was read. An empty list gets here too: it sets an empty set
    // of keys and counts as success.
    m.alphaCurve.SetKeys(std::move(keys));
    return true;
}

}  // namespace

// Binds each component's name and field names to the C++ members behind them. The strings are what
// templates, scenes and scripts go by, so they keep their spelling even where it is irregular, as
// in "brigtness_saturation_Contrast" or the mixed capitals of MobileBloom. Renaming a C++ member
// needs only the pointer changed; changing a string cuts off the data that uses it.
void RegisterVisualEffectComponents() {
    ComponentRegistry::RegisterOnce<MobileBloom>("MobileBloom", {Field::Member("bloomShader", &MobileBloom::bloomShader),
                                              Field::Member("BloomAmount", &MobileBloom::BloomAmount),
                                              Field::Member("BlurAmount", &MobileBloom::BlurAmount),
                                              Field::Member("BloomThreshold", &MobileBloom::BloomThreshold),
                                              Field::Member("LuminanceThreshold", &MobileBloom::LuminanceThreshold),
                                              Field::Member("BloomColor", &MobileBloom::BloomColor),
                                              Field::Member("brigtness_saturation_Contrast",
                                                            &MobileBloom::brigtness_saturation_Contrast)});
    ComponentRegistry::RegisterOnce<ParticleMask>("ParticleMask", {Field::Member("mask", &ParticleMask::mask),
                                                Field::Member("scrollRect", &ParticleMask::scrollRect),
                                                Field::Member("mt", &ParticleMask::mt)});
    ComponentRegistry::RegisterOnce<BoardOutLine>("BoardOutLine",
                               {Field::Member("value", &BoardOutLine::value), Field::Member("mBody", &BoardOutLine::mBody)});
    // alphaCurve is a curve object, not a plain value, so it goes through the two record functions
    // instead of a member pointer. The names "time" and "value" declared here must match the ones
    // those functions write and read.
    ComponentRegistry::RegisterOnce<TavelMaterial>(
        "TavelMaterial",
        {Field::Member("life", &TavelMaterial::life), Field::Member("_TintColor", &TavelMaterial::_TintColor),
         Field::Records<TavelMaterial>("alphaCurve", "CurveKey",
                                       {Member{"time", "float", FieldKind::Float}, Member{"value", "float", FieldKind::Float}},
                                       &CurveRecords, &SetCurveRecords),
         Field::Member("UVTile", &TavelMaterial::UVTile), Field::Member("UVSpeed", &TavelMaterial::UVSpeed)});
    ComponentRegistry::RegisterOnce<uv_donghua>("uv_donghua", {Field::Member("Offset", &uv_donghua::Offset)});
    ComponentRegistry::RegisterOnce<uv_donghua1>("uv_donghua1",
                              {Field::Member("Offsetx", &uv_donghua1::Offsetx), Field::Member("Offsety", &uv_donghua1::Offsety)});
    ComponentRegistry::RegisterOnce<billboard>("billboard", {Field::Member("transformCached", &billboard::transformCached),
                                          Field::Member("cameraTransformCached", &billboard::cameraTransformCached)});
    // Two separate fields with similar names: mEffects is the list, carried as records, while
    // mEffect is a plain member bound directly.
    ComponentRegistry::RegisterOnce<EffectTarget>(
        "EffectTarget",
        {Field::Records<EffectTarget>("mEffects", "GameObjectReference",
                                      {Member{"effect", "GameObject", FieldKind::ObjectReference}}, &EffectRecords,
                                      &SetEffectRecords),
         Field::Member("mEffect", &EffectTarget::mEffect)});
    ComponentRegistry::RegisterOnce<RoleEffectTest>("RoleEffectTest", {Field::Member("mCurrentEffect", &RoleEffectTest::mCurrentEffect),
                                                    Field::Member("mEffect", &RoleEffectTest::mEffect)});
    ComponentRegistry::RegisterOnce<MeshRendererEffectTest>("MeshRendererEffectTest",
                                         {Field::Member("mCurrentEffect", &MeshRendererEffectTest::mCurrentEffect),
                                          Field::Member("mEffect", &MeshRendererEffectTest::mEffect)});
}

}  // namespace effects
