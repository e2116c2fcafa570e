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

// Locks the weak reference and casts up to the common object type. An expired or unset reference
// becomes a null pointer, so the record keeps its member.
template <class T>
FieldValue Reference(const std::weak_ptr<T>& weak) {
    return std::static_pointer_cast<engine::Object>(weak.lock());
}

// Writes one record per entry, in list order. The keys have to match those SetAnimatorRecords
// reads and the members listed at registration; renaming one means changing all three places.
FieldRecords AnimatorRecords(const AnimatorMusicEffectProcessor& p) {
    FieldRecords out;
    for (const AnimatorInfo& i : p._infos)
        out.push_back({{{"_animator", Reference(i._animator)}, {"_name", i._name}, {"_triggerValue", i._triggerValue}}});
    return out;
}

// Builds the whole list aside and installs it only when every record could be read. With three
// records whose second has an unreadable "_name", the result is false and the processor keeps the
// entries it had before.
bool SetAnimatorRecords(AnimatorMusicEffectProcessor& p, const FieldRecords& records) {
    std::vector<AnimatorInfo> infos;
    for (const FieldRecord& r : records) {
        AnimatorInfo i;
        if (!r.ReadObject("_animator", i._animator) || !r.Read("_name", i._name) ||
            !r.Read("_triggerValue", i._triggerValue))
            return false;
        infos.push_back(std::move(i));
    }
    // Replaces the old entries instead of adding to them, so an empty list of records clears the
    // processor.
    p._infos = std::move(infos);
    return true;
}

// The counterpart of SetScaleRecords. An entry whose target has gone is still written, with a null
// "_target", so the number and order of entries are kept.
FieldRecords ScaleRecords(const ScaleMusicEffectProcessor& p) {
    FieldRecords out;
    for (const ScaleInfo& i : p._infos)
        out.push_back({{{"_target", Reference(i._target)}, {"_from", i._from}, {"_to", i._to}, {"_triggerValue", i._triggerValue}}});
    return out;
}

// All or nothing, like SetAnimatorRecords: the local list is dropped at the first member that
// cannot be read, and p is touched only after the loop.
bool SetScaleRecords(ScaleMusicEffectProcessor& p, const FieldRecords& records) {
    std::vector<ScaleInfo> infos;
    for (const FieldRecord& r : records) {
        ScaleInfo i;
        if (!r.ReadObject("_target", i._target) || !r.Read("_from", i._from) || !r.Read("_to", i._to) ||
            !r.Read("_triggerValue", i._triggerValue))
            return false;
        infos.push_back(std::move(i));
    }
    p._infos = std::move(infos);
    return true;
}

// The counterpart of SetColorRecords. "_paramName" is written even when empty, since the empty
// name has a meaning of its own to the processor.
FieldRecords ColorRecords(const ColorMusicEffectProcessor& p) {
    FieldRecords out;
    for (const ColorInfo& i : p._infos)
        out.push_back({{{"_target", Reference(i._target)}, {"_from", i._from}, {"_to", i._to},
                        {"_triggerValue", i._triggerValue}, {"_paramName", i._paramName}}});
    return out;
}

// All five members must be readable in each record, "_paramName" included; one failure rejects the
// whole list and leaves p._infos as it was.
bool SetColorRecords(ColorMusicEffectProcessor& p, const FieldRecords& records) {
    std::vector<ColorInfo> infos;
    for (const FieldRecord& r : records) {
        ColorInfo i;
        if (!r.ReadObject("_target", i._target) || !r.Read("_from", i._from) || !r.Read("_to", i._to) ||
            !r.Read("_triggerValue", i._triggerValue) || !r.Read("_paramName", i._paramName))
            return false;
        infos.push_back(std::move(i));
    }
    p._infos = std::move(infos);
    return true;
}

// The entries are bare references, so the shared helper does the conversion under the key
// "target"; SetGroupRecords and the registration use the same key.
FieldRecords GroupRecords(const GroupMusicEffectProcessor& p) { return engine::ReferenceRecords(p._targets, "target"); }

// Unlike the setters with a local list, this one passes p._targets straight to the helper, so what
// the list holds after a failure is up to ReadReferenceRecords.
bool SetGroupRecords(GroupMusicEffectProcessor& p, const FieldRecords& records) {
    return engine::ReadReferenceRecords(records, "target", p._targets);
}

// The same one-member records as for a group's targets, here under the key "processor".
FieldRecords ProcessorRecords(const MusicEffectController& c) {
    return engine::ReferenceRecords(c._processors, "processor");
}

// Only fills the authored list. The groups the controller works with are built from it in Awake,
// so a list set after that does not change them.
bool SetProcessorRecords(MusicEffectController& c, const FieldRecords& records) {
    return engine::ReadReferenceRecords(records, "processor", c._processors);
}

}  // namespace

// Each type name and field name here is the key by which stored data finds its component or field,
// so renaming one cuts off data saved under the old name. Record lists name their element type and
// members as well as a getter and setter pair; plain fields need only a member pointer.
void RegisterMusicEffectComponents() {
    // The order of the list matters a little: Awake walks it from the front, which fixes the order
    // of the groups and so of bandValues().
    ComponentRegistry::RegisterOnce<MusicEffectController>(
        "MusicEffectController",
        {Field::Records<MusicEffectController>("_processors", "MusicEffectProcessorReference",
                                               {Member{"processor", "MusicEffectProcessor", FieldKind::ObjectReference}},
                                               &ProcessorRecords, &SetProcessorRecords)});
    // All three settings are plain values, so no record converters are needed. The previous value
    // and the found animation are run-time state and stay unregistered.
    ComponentRegistry::RegisterOnce<AnimationMusicEffectProcessor>("AnimationMusicEffectProcessor",
                                                {Field::Member("_range", &AnimationMusicEffectProcessor::_range),
                                                 Field::Member("_triggerValue", &AnimationMusicEffectProcessor::_triggerValue),
                                                 Field::Member("_triggerAdd", &AnimationMusicEffectProcessor::_triggerAdd)});
    // "_range" belongs to the base class but is registered for every processor separately, because
    // the controller groups processors by it.
    ComponentRegistry::RegisterOnce<AnimatorMusicEffectProcessor>(
        "AnimatorMusicEffectProcessor",
        {Field::Member("_range", &AnimatorMusicEffectProcessor::_range),
         Field::Records<AnimatorMusicEffectProcessor>("_infos", "AnimatorInfo",
                                                      {Member{"_animator", "Animator", FieldKind::ObjectReference},
                                                       Member{"_name", "string", FieldKind::String},
                                                       Member{"_triggerValue", "float", FieldKind::Float}},
                                                      &AnimatorRecords, &SetAnimatorRecords)});
    // The member kinds have to agree with the types in ScaleInfo: an object reference, two vectors
    // and a float.
    ComponentRegistry::RegisterOnce<ScaleMusicEffectProcessor>(
        "ScaleMusicEffectProcessor",
        {Field::Member("_range", &ScaleMusicEffectProcessor::_range),
         Field::Records<ScaleMusicEffectProcessor>("_infos", "ScaleInfo",
                                                   {Member{"_target", "GameObject", FieldKind::ObjectReference},
                                                    Member{"_from", "Vector3", FieldKind::Vector3},
                                                    Member{"_to", "Vector3", FieldKind::Vector3},
                                                    Member{"_triggerValue", "float", FieldKind::Float}},
                                                   &ScaleRecords, &SetScaleRecords)});
    // "_target" is a Renderer here, not a GameObject as in ScaleInfo, since the colour goes to the
    // renderer's material.
    ComponentRegistry::RegisterOnce<ColorMusicEffectProcessor>(
        "ColorMusicEffectProcessor",
        {Field::Member("_range", &ColorMusicEffectProcessor::_range),
         Field::Records<ColorMusicEffectProcessor>("_infos", "ColorInfo",
                                                   {Member{"_target", "Renderer", FieldKind::ObjectReference},
                                                    Member{"_from", "Color", FieldKind::Color},
                                                    Member{"_to", "Color", FieldKind::Color},
                                                    Member{"_triggerValue", "float", FieldKind::Float},
                                                    Member{"_paramName", "string", FieldKind::String}},
                                                   &ColorRecords, &SetColorRecords)});
    // An empty "_targets" list is a valid setting: Awake then fills it with the object's own
    // hierarchy. delta is left out because Awake computes it from the number of targets.
    ComponentRegistry::RegisterOnce<GroupMusicEffectProcessor>(
        "GroupMusicEffectProcessor",
        {Field::Member("_range", &GroupMusicEffectProcessor::_range),
         Field::Records<GroupMusicEffectProcessor>("_targets", "GameObjectReference",
                                                   {Member{"target", "GameObject", FieldKind::ObjectReference}},
                                                   &GroupRecords, &SetGroupRecords)});
}

}  // namespace effects
