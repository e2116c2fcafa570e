/*
 * Makes the rich text and mesh effect classes known to the component registry under the names and
 * fields that saved data uses. Most fields bind straight to a member; the emoji table instead goes
 * through a pair of converters, one flattening it to records and one rebuilding it from them.
 * Registration can be called repeatedly, since a name already present is left alone.
 */
#include "ui/text/RichTextComponents.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/assets/Sprite.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "ui/text/MeshEffects.h"
#include "ui/text/TextEx.h"

namespace ui {
namespace {

using engine::ComponentRegistry;
using engine::FieldKind;
using engine::FieldRecord;
using engine::FieldRecords;
using Field = ComponentRegistry::Field;
using Member = ComponentRegistry::RecordMember;

// The numbers written are the table's index plus one, so emojis[0] goes out as emoji 1. An entry
// without frames writes no record: frames a, b for the first entry, none for the second and c for
// the third give 1a, 1b, 3c.
FieldRecords EmojiFrames(const EmojiCreate& table) {
    FieldRecords out;
    for (size_t k = 0; k < table.emojis.size(); ++k)
        for (const SpriteInfo& frame : table.emojis[k].listSpriteInfor)
            out.push_back({{{"emoji", static_cast<int>(k + 1)}, {"sprite", std::static_pointer_cast<engine::Object>(frame.sprite)}}});
    return out;
}

bool SetEmojiFrames(EmojiCreate& table, const FieldRecords& records) {
    // The whole list is checked before the table is touched, so a bad record returns false and
    // leaves the old frames in place.
    for (const FieldRecord& r : records) {
        int number = 0;
        std::shared_ptr<engine::Sprite> sprite;
        if (!r.Read("emoji", number) || number < 1 || number > kLargestTableEmoji || !r.ReadObject("sprite", sprite)) return false;
    }
    table.emojis.clear();
    for (const FieldRecord& r : records) {
        int number = 0;
        std::shared_ptr<engine::Sprite> sprite;
        // The results need no test here, as the same reads succeeded in the first pass.
        r.Read("emoji", number);
        r.ReadObject("sprite", sprite);
        table.AddFrame(number, sprite);
    }
    return true;
}

// For types that extend a registered base type, named by `base`; the Find test gives the same
// once-only effect as RegisterOnce.
template <class T>
void RegisterOnceOver(std::string_view name, std::vector<Field> fields, std::string base) {
    if (!ComponentRegistry::Find(name)) ComponentRegistry::RegisterType(name, ComponentRegistry::InfoOf<T>(std::move(fields), std::move(base)));
}

}  // namespace

void RegisterRichTextComponents() {
    ComponentRegistry::RegisterOnce<EmojiCreate>(
        "EmojiCreate", {Field::Records<EmojiCreate>("emojis", "EmojiFrame",
                                                    {Member{"emoji", "int", FieldKind::Int},
                                                     Member{"sprite", "Sprite", FieldKind::AssetReference}},
                                                    &EmojiFrames, &SetEmojiFrames)});
    RegisterOnceOver<TextEx>("TextEx",
                             {Field::Member("m_EmojiData", &TextEx::m_EmojiData),
                              Field::Member("m_emojiOffset", &TextEx::m_emojiOffset), Field::Member("m_Big", &TextEx::m_Big)},
                             "Text");
    ComponentRegistry::RegisterOnce<TextSpacing>("TextSpacing", {Field::Member("_textSpacing", &TextSpacing::_textSpacing),
                                                                 Field::Member("_text", &TextSpacing::_text)});
    ComponentRegistry::RegisterOnce<HorizontalGradient>(
        "HorizontalGradient",
        {Field::Member("leftColor", &HorizontalGradient::leftColor), Field::Member("rightColor", &HorizontalGradient::rightColor)});
    RegisterOnceOver<Triangle>("Triangle", {}, "Graphic");
}

}  // namespace ui
