/*
 * Describes the three language components to the component registry, so that their fields can be
 * read and written by name. The text and image fields are bound through member pointers. The
 * layouts are a list of structs, so they pass through a pair of converters instead: Layouts turns
 * them into records and SetLayouts turns records back. The member names are spelled out in both
 * converters and again at registration, and all three places have to agree.
 */
#include "ui/language/LanguageComponents.h"

#include <utility>
#include <vector>

#include "platform/engine/scene/ComponentRegistry.h"
#include "ui/language/LanguageAdapters.h"

namespace ui {
namespace {

using engine::ComponentRegistry;
using engine::FieldKind;
using engine::FieldRecord;
using engine::FieldRecords;
using Field = ComponentRegistry::Field;
using Member = ComponentRegistry::RecordMember;

// Keeps the list's order, which matters because UILayoutLanguage applies the first layout that
// matches.
FieldRecords Layouts(const UILayoutLanguage& c) {
    FieldRecords out;
    for (const LayoutData& l : c.layouts)
        out.push_back({{{"language", l.language},
                        {"changeAllRect", l.changeAllRect},
                        {"changePos", l.changePos},
                        {"pos", l.pos},
                        {"changeSize", l.changeSize},
                        {"size", l.size},
                        {"changeRotation", l.changeRotation},
                        {"rotation", l.rotation},
                        {"overrideText", l.overrideText},
                        {"fontSize", l.fontSize},
                        {"bestFit", l.bestFit},
                        {"minSize", l.minSize},
                        {"maxSize", l.maxSize}}});
    return out;
}

// Works all or nothing: the layouts are built in a local list, so if the third record has a member
// that cannot be read, the component keeps its old list. An empty record list is valid and clears
// the layouts.
bool SetLayouts(UILayoutLanguage& c, const FieldRecords& records) {
    std::vector<LayoutData> layouts;
    for (const FieldRecord& r : records) {
        LayoutData l;
        // The chain stops at the first Read that fails, and the records read before it are dropped
        // with the local list.
        if (!r.Read("language", l.language) || !r.Read("changeAllRect", l.changeAllRect) ||
            !r.Read("changePos", l.changePos) || !r.Read("pos", l.pos) || !r.Read("changeSize", l.changeSize) ||
            !r.Read("size", l.size) || !r.Read("changeRotation", l.changeRotation) || !r.Read("rotation", l.rotation) ||
            !r.Read("overrideText", l.overrideText) || !r.Read("fontSize", l.fontSize) || !r.Read("bestFit", l.bestFit) ||
            !r.Read("minSize", l.minSize) || !r.Read("maxSize", l.maxSize))
            return false;
        layouts.push_back(std::move(l));
    }
    c.layouts = std::move(layouts);
    return true;
}

}  // namespace

void RegisterLanguageComponents() {
    ComponentRegistry::RegisterOnce<UITextLanguage>("UITextLanguage",
                                                    {Field::Member("_languageId", &UITextLanguage::_languageId)});
    ComponentRegistry::RegisterOnce<UIImageLanguage>(
        "UIImageLanguage", {Field::Member("_paht", &UIImageLanguage::_paht), Field::Member("_name", &UIImageLanguage::_name)});
    // A new LayoutData member needs an entry here as well as in Layouts and SetLayouts, with the
    // FieldKind that fits its C++ type.
    ComponentRegistry::RegisterOnce<UILayoutLanguage>(
        "UILayoutLanguage",
        {Field::Records<UILayoutLanguage>(
            "layouts", "LayoutData",
            {Member{"language", "string", FieldKind::String}, Member{"changeAllRect", "bool", FieldKind::Bool},
             Member{"changePos", "bool", FieldKind::Bool}, Member{"pos", "Vector3", FieldKind::Vector3},
             Member{"changeSize", "bool", FieldKind::Bool}, Member{"size", "Vector2", FieldKind::Vector2},
             Member{"changeRotation", "bool", FieldKind::Bool}, Member{"rotation", "Vector3", FieldKind::Vector3},
             Member{"overrideText", "bool", FieldKind::Bool}, Member{"fontSize", "int", FieldKind::Int},
             Member{"bestFit", "bool", FieldKind::Bool}, Member{"minSize", "int", FieldKind::Int},
             Member{"maxSize", "int", FieldKind::Int}},
            &Layouts, &SetLayouts)});
}

}  // namespace ui
