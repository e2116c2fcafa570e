#include "ui/widgets/WidgetComponents.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/scene/ComponentRegistry.h"
#include "ui/widgets/UIAtlas.h"

namespace ui {
namespace {

using engine::ComponentRegistry;
using engine::FieldKind;
using engine::FieldRecord;
using engine::FieldRecords;
using Field = ComponentRegistry::Field;
using Member = ComponentRegistry::RecordMember;

// A list of assets or objects as records of one member.
template <class T, class Ptr>
FieldRecords ToRecords(const std::vector<Ptr>& list, const char* member) {
    FieldRecords out;
    for (const auto& item : list) {
        std::shared_ptr<T> strong;
        if constexpr (requires { item.lock(); }) strong = item.lock();
        else strong = item;
        out.push_back({{{member, std::static_pointer_cast<engine::Object>(strong)}}});
    }
    return out;
}

template <class T, class Ptr>
bool FromRecords(const FieldRecords& records, const char* member, std::vector<Ptr>& out) {
    std::vector<Ptr> list;
    for (const FieldRecord& r : records) {
        std::shared_ptr<T> item;
        if (!r.ReadObject(member, item)) return false;
        list.push_back(item);
    }
    out = std::move(list);
    return true;
}

FieldRecords AtlasSprites(const UIAtlas& a) { return ToRecords<engine::Sprite>(a.sprites, "sprite"); }
bool SetAtlasSprites(UIAtlas& a, const FieldRecords& records) {
    if (!FromRecords<engine::Sprite>(records, "sprite", a.sprites)) return false;
    a.Rebuild();
    return true;
}

}  // namespace

void RegisterWidgetComponents() {
    ComponentRegistry::RegisterOnce<UIAtlas>(
        "UIAtlas", {Field::Records<UIAtlas>("sprites", "SpriteReference",
                                            {Member{"sprite", "Sprite", FieldKind::AssetReference}}, &AtlasSprites,
                                            &SetAtlasSprites)});
}

}  // namespace ui
