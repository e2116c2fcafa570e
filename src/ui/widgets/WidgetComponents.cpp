/*
 * Describes the widget types to the component registry, so that their fields can be set by name.
 * Single values are bound straight to their members. Lists go through a pair of functions instead:
 * one turns the vector into records, the other reads records back into the vector and reports
 * whether that worked. The key used by both functions of a pair has to equal the name in the
 * Member that describes the record, or the list and its description no longer agree.
 */
#include "ui/widgets/WidgetComponents.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/Text.h"
#include "ui/widgets/BlurImage.h"
#include "platform/engine/input/Gestures.h"
#include "ui/widgets/FrameAnimations.h"
#include "ui/widgets/GestureHelper.h"
#include "ui/widgets/ToggleTarget.h"
#include "ui/widgets/Tweener.h"
#include "ui/widgets/UIAtlas.h"
#include "ui/widgets/UIIcon.h"
#include "ui/widgets/UINumberEffect.h"

namespace ui {
namespace {

using engine::ComponentRegistry;
using engine::FieldKind;
using engine::FieldRecord;
using engine::FieldRecords;
using Field = ComponentRegistry::Field;
using Member = ComponentRegistry::RecordMember;

using engine::ReadReferenceRecords;
using engine::ReferenceRecords;

FieldRecords AtlasSprites(const UIAtlas& a) { return ReferenceRecords(a.sprites, "sprite"); }
// The name index may already have been built from the old list, and lookups would go on using it,
// so a successful read drops it. A failed read returns before that and leaves the index as it was.
bool SetAtlasSprites(UIAtlas& a, const FieldRecords& records) {
    if (!ReadReferenceRecords(records, "sprite", a.sprites)) return false;
    a.Rebuild();
    return true;
}

// Both lists of a ToggleTarget use the record key "target"; what tells them apart is the field
// name they are registered under, so each pair of functions must stay with its own vector.
FieldRecords Targets(const ToggleTarget& t) { return ReferenceRecords(t.targets, "target"); }
bool SetTargets(ToggleTarget& t, const FieldRecords& r) { return ReadReferenceRecords(r, "target", t.targets); }
FieldRecords Unselected(const ToggleTarget& t) { return ReferenceRecords(t.UnselectTargets, "target"); }
bool SetUnselected(ToggleTarget& t, const FieldRecords& r) {
    return ReadReferenceRecords(r, "target", t.UnselectTargets);
}
FieldRecords Textures(const TextureAnimation& a) { return ReferenceRecords(a.texures, "texture"); }
bool SetTextures(TextureAnimation& a, const FieldRecords& r) { return ReadReferenceRecords(r, "texture", a.texures); }
FieldRecords Frames(const UGUISpriteAnimation& a) { return ReferenceRecords(a.SpriteFrames, "sprite"); }
// Only the frame list is replaced here; the current frame, mCurFrame, is a field of its own and is
// not adjusted to the new list's length.
bool SetFrames(UGUISpriteAnimation& a, const FieldRecords& r) {
    return ReadReferenceRecords(r, "sprite", a.SpriteFrames);
}

// Shared by the atlas's sprites and the sprite animation's frames, so a change of key here needs
// the same change in the functions of both.
const Member kSpriteMember{"sprite", "Sprite", FieldKind::AssetReference};
// An object reference, unlike the sprite and texture members, which refer to assets.
const Member kTargetMember{"target", "GameObject", FieldKind::ObjectReference};

}  // namespace

// The strings are the names by which data reaches the types and fields. Renaming a C++ member is
// harmless as long as its string stays; changing a string cuts off data that uses the old one.
void RegisterWidgetComponents() {
    // Only the list is a field: dic and hasinit are derived from it and are rebuilt on lookup.
    ComponentRegistry::RegisterOnce<UIAtlas>(
        "UIAtlas", {Field::Records<UIAtlas>("sprites", "SpriteReference",
                                            {kSpriteMember}, &AtlasSprites,
                                            &SetAtlasSprites)});
    // The number fields and the scale are registered too, but Awake overwrites the numbers when
    // the object has a text, and the scale whenever there is an object. The running count is left
    // out, being state of the moment.
    ComponentRegistry::RegisterOnce<UINumberEffect>(
        "UINumberEffect",
        {Field::Member("_scale", &UINumberEffect::_scale), Field::Member("_effectTime", &UINumberEffect::_effectTime),
         Field::Member("_stepTime", &UINumberEffect::_stepTime), Field::Member("_nuberLength", &UINumberEffect::_nuberLength),
         Field::Member("_specialEffect", &UINumberEffect::_specialEffect), Field::Member("mText", &UINumberEffect::mText),
         Field::Member("mNumberFrom", &UINumberEffect::mNumberFrom), Field::Member("mNumberTo", &UINumberEffect::mNumberTo),
         Field::Member("mNumber", &UINumberEffect::mNumber), Field::Member("mNormalScale", &UINumberEffect::mNormalScale)});
    ComponentRegistry::RegisterOnce<UIIcon>("UIIcon", {Field::Member("sprite", &UIIcon::sprite)});
    ComponentRegistry::RegisterOnce<ToggleTarget>(
        "ToggleTarget", {Field::Records<ToggleTarget>("targets", "GameObjectReference", {kTargetMember}, &Targets, &SetTargets),
                         Field::Records<ToggleTarget>("UnselectTargets", "GameObjectReference", {kTargetMember},
                                                      &Unselected, &SetUnselected)});
    ComponentRegistry::RegisterOnce<engine::GestureSystem>("GestureSystem");
    // Known by name so that copies of a popping or fading object copy it (without its tweens).
    ComponentRegistry::RegisterOnce<Tweener>("Tweener");
    ComponentRegistry::RegisterOnce<GestureHelper>("GestureHelper");
    ComponentRegistry::RegisterOnce<BlurImage>(
        "BlurImage",
        {Field::Member("mTexture", &BlurImage::mTexture), Field::Member("rawimage", &BlurImage::rawimage),
         Field::Member("rawimageCD", &BlurImage::rawimageCD), Field::Member("rimgForFade", &BlurImage::rimgForFade),
         Field::Member("iterations", &BlurImage::iterations), Field::Member("rate", &BlurImage::rate),
         Field::Member("blurSpread", &BlurImage::blurSpread), Field::Member("blurShader", &BlurImage::blurShader)});
    // The field name "texures" is spelled like the member; the key inside each record is
    // "texture". The two are separate names and are matched separately.
    ComponentRegistry::RegisterOnce<TextureAnimation>(
        "TextureAnimation",
        {Field::Records<TextureAnimation>("texures", "TextureReference",
                                          {Member{"texture", "Texture2D", FieldKind::AssetReference}}, &Textures,
                                          &SetTextures),
         Field::Member("frameRate", &TextureAnimation::frameRate), Field::Member("_ShowIndex", &TextureAnimation::_ShowIndex)});
    // Playback state such as mCurFrame, mDelta and IsPlaying is registered beside the settings, so
    // data can set where an animation stands as well as how it runs.
    ComponentRegistry::RegisterOnce<UGUISpriteAnimation>(
        "UGUISpriteAnimation",
        {Field::Member("ImageSource", &UGUISpriteAnimation::ImageSource),
         Field::Member("mCurFrame", &UGUISpriteAnimation::mCurFrame), Field::Member("mDelta", &UGUISpriteAnimation::mDelta),
         Field::Member("FPS", &UGUISpriteAnimation::FPS),
         Field::Records<UGUISpriteAnimation>("SpriteFrames", "SpriteReference", {kSpriteMember}, &Frames, &SetFrames),
         Field::Member("IsPlaying", &UGUISpriteAnimation::IsPlaying), Field::Member("Foward", &UGUISpriteAnimation::Foward),
         Field::Member("AutoPlay", &UGUISpriteAnimation::AutoPlay), Field::Member("Loop", &UGUISpriteAnimation::Loop)});
}

}  // namespace ui
