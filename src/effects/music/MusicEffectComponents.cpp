// The music effects in the component registry, with the fields that object templates and scenes
// set: the band of each processor, its trigger values, and its entries as lists of records.
#include <memory>
#include <string>
#include <vector>

#include "effects/music/MusicEffectController.h"
#include "effects/music/MusicEffectProcessor.h"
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

// A record member's value of type V, or the fallback when it is absent; false when it has
// another kind.
template <class V>
bool Read(const FieldRecord& record, const char* name, V& out) {
    const FieldValue* value = record.Find(name);
    if (!value || std::holds_alternative<std::monostate>(*value)) return true;
    const V* v = std::get_if<V>(value);
    if (!v) return false;
    out = *v;
    return true;
}

// An object reference member of the given scene type; false when it names something else.
template <class T>
bool ReadReference(const FieldRecord& record, const char* name, std::weak_ptr<T>& out) {
    std::shared_ptr<engine::Object> object;
    if (!Read(record, name, object)) return false;
    if (!object) return true;
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed) return false;
    out = typed;
    return true;
}

template <class T>
FieldValue Reference(const std::weak_ptr<T>& weak) {
    return std::static_pointer_cast<engine::Object>(weak.lock());
}

FieldRecords AnimatorRecords(const AnimatorMusicEffectProcessor& p) {
    FieldRecords out;
    for (const AnimatorInfo& i : p._infos)
        out.push_back({{{"_animator", Reference(i._animator)}, {"_name", i._name}, {"_triggerValue", i._triggerValue}}});
    return out;
}

bool SetAnimatorRecords(AnimatorMusicEffectProcessor& p, const FieldRecords& records) {
    std::vector<AnimatorInfo> infos;
    for (const FieldRecord& r : records) {
        AnimatorInfo i;
        if (!ReadReference(r, "_animator", i._animator) || !Read(r, "_name", i._name) ||
            !Read(r, "_triggerValue", i._triggerValue))
            return false;
        infos.push_back(std::move(i));
    }
    p._infos = std::move(infos);
    return true;
}

FieldRecords ScaleRecords(const ScaleMusicEffectProcessor& p) {
    FieldRecords out;
    for (const ScaleInfo& i : p._infos)
        out.push_back({{{"_target", Reference(i._target)}, {"_from", i._from}, {"_to", i._to}, {"_triggerValue", i._triggerValue}}});
    return out;
}

bool SetScaleRecords(ScaleMusicEffectProcessor& p, const FieldRecords& records) {
    std::vector<ScaleInfo> infos;
    for (const FieldRecord& r : records) {
        ScaleInfo i;
        if (!ReadReference(r, "_target", i._target) || !Read(r, "_from", i._from) || !Read(r, "_to", i._to) ||
            !Read(r, "_triggerValue", i._triggerValue))
            return false;
        infos.push_back(std::move(i));
    }
    p._infos = std::move(infos);
    return true;
}

FieldRecords ColorRecords(const ColorMusicEffectProcessor& p) {
    FieldRecords out;
    for (const ColorInfo& i : p._infos)
        out.push_back({{{"_target", Reference(i._target)}, {"_from", i._from}, {"_to", i._to},
                        {"_triggerValue", i._triggerValue}, {"_paramName", i._paramName}}});
    return out;
}

bool SetColorRecords(ColorMusicEffectProcessor& p, const FieldRecords& records) {
    std::vector<ColorInfo> infos;
    for (const FieldRecord& r : records) {
        ColorInfo i;
        if (!ReadReference(r, "_target", i._target) || !Read(r, "_from", i._from) || !Read(r, "_to", i._to) ||
            !Read(r, "_triggerValue", i._triggerValue) || !Read(r, "_paramName", i._paramName))
            return false;
        infos.push_back(std::move(i));
    }
    p._infos = std::move(infos);
    return true;
}

FieldRecords GroupRecords(const GroupMusicEffectProcessor& p) {
    FieldRecords out;
    for (const auto& weak : p._targets) out.push_back({{{"target", Reference(weak)}}});
    return out;
}

bool SetGroupRecords(GroupMusicEffectProcessor& p, const FieldRecords& records) {
    std::vector<std::weak_ptr<engine::SceneObject>> targets;
    for (const FieldRecord& r : records) {
        std::weak_ptr<engine::SceneObject> target;
        if (!ReadReference(r, "target", target)) return false;
        targets.push_back(std::move(target));
    }
    p._targets = std::move(targets);
    return true;
}

FieldRecords ProcessorRecords(const MusicEffectController& c) {
    FieldRecords out;
    for (const auto& weak : c._processors) out.push_back({{{"processor", Reference(weak)}}});
    return out;
}

bool SetProcessorRecords(MusicEffectController& c, const FieldRecords& records) {
    std::vector<std::weak_ptr<MusicEffectProcessor>> processors;
    for (const FieldRecord& r : records) {
        std::weak_ptr<MusicEffectProcessor> processor;
        if (!ReadReference(r, "processor", processor)) return false;
        processors.push_back(std::move(processor));
    }
    c._processors = std::move(processors);
    return true;
}

template <class T>
void RegisterOnce(const char* name, std::vector<Field> fields) {
    if (!ComponentRegistry::Find(name)) ComponentRegistry::Register<T>(name, std::move(fields));
}

}  // namespace

void RegisterMusicEffectComponents() {
    RegisterOnce<MusicEffectController>(
        "MusicEffectController",
        {Field::Records<MusicEffectController>("_processors", "MusicEffectProcessorReference",
                                               {Member{"processor", "MusicEffectProcessor", FieldKind::ObjectReference}},
                                               &ProcessorRecords, &SetProcessorRecords)});
    RegisterOnce<AnimationMusicEffectProcessor>("AnimationMusicEffectProcessor",
                                                {Field::Member("_range", &AnimationMusicEffectProcessor::_range),
                                                 Field::Member("_triggerValue", &AnimationMusicEffectProcessor::_triggerValue),
                                                 Field::Member("_triggerAdd", &AnimationMusicEffectProcessor::_triggerAdd)});
    RegisterOnce<AnimatorMusicEffectProcessor>(
        "AnimatorMusicEffectProcessor",
        {Field::Member("_range", &AnimatorMusicEffectProcessor::_range),
         Field::Records<AnimatorMusicEffectProcessor>("_infos", "AnimatorInfo",
                                                      {Member{"_animator", "Animator", FieldKind::ObjectReference},
                                                       Member{"_name", "string", FieldKind::String},
                                                       Member{"_triggerValue", "float", FieldKind::Float}},
                                                      &AnimatorRecords, &SetAnimatorRecords)});
    RegisterOnce<ScaleMusicEffectProcessor>(
        "ScaleMusicEffectProcessor",
        {Field::Member("_range", &ScaleMusicEffectProcessor::_range),
         Field::Records<ScaleMusicEffectProcessor>("_infos", "ScaleInfo",
                                                   {Member{"_target", "GameObject", FieldKind::ObjectReference},
                                                    Member{"_from", "Vector3", FieldKind::Vector3},
                                                    Member{"_to", "Vector3", FieldKind::Vector3},
                                                    Member{"_triggerValue", "float", FieldKind::Float}},
                                                   &ScaleRecords, &SetScaleRecords)});
    RegisterOnce<ColorMusicEffectProcessor>(
        "ColorMusicEffectProcessor",
        {Field::Member("_range", &ColorMusicEffectProcessor::_range),
         Field::Records<ColorMusicEffectProcessor>("_infos", "ColorInfo",
                                                   {Member{"_target", "Renderer", FieldKind::ObjectReference},
                                                    Member{"_from", "Color", FieldKind::Color},
                                                    Member{"_to", "Color", FieldKind::Color},
                                                    Member{"_triggerValue", "float", FieldKind::Float},
                                                    Member{"_paramName", "string", FieldKind::String}},
                                                   &ColorRecords, &SetColorRecords)});
    RegisterOnce<GroupMusicEffectProcessor>(
        "GroupMusicEffectProcessor",
        {Field::Member("_range", &GroupMusicEffectProcessor::_range),
         Field::Records<GroupMusicEffectProcessor>("_targets", "GameObjectReference",
                                                   {Member{"target", "GameObject", FieldKind::ObjectReference}},
                                                   &GroupRecords, &SetGroupRecords)});
}

}  // namespace effects
