/*
 * Switches a UI object's text, picture or rectangle to the current language when the object wakes.
 * The text and image components look for their preferred target first and turn to the second kind
 * only if it is absent. Both kinds of picture build their place from LanguageFolder, while layouts
 * go through Apply, which can also be called with another language. The lookup and the resource
 * manager's Language have to be set before an object wakes, because nothing here listens for a
 * later change.
 */
#include "ui/language/LanguageAdapters.h"

#include <memory>

#include "platform/engine/assets/AssetTypes.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/AssetType.h"
#include "platform/engine/core/Quaternion.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/Toggle.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceManager.h"
#include "ui/widgets/UIAtlas.h"

namespace ui {

// ---- UITextLanguage ----

void UITextLanguage::Awake() {
    const auto object = gameObject();
    if (!object) return;
    std::optional<std::string> text;
    // Calling an empty std::function throws, so the lookup is tested first; without one, text
    // stays empty and the key is shown.
    if (lookup) text = lookup(_languageId);
    if (const auto label = object->GetComponent<engine::Text>()) {
        if (text) {
            label->text = *text;
        } else {
            label->text = _languageId;
            // Only a missing key touches the colour; a found text keeps the label's own.
            label->color = engine::Color(1, 0, 0, 1);
        }
    } else if (const auto field = object->GetComponent<engine::InputField>()) {
        field->text = text ? *text : _languageId;
    }
}

// ---- UIImageLanguage ----

namespace {

// The texture of that name; a name without an extension is also tried with each of a texture's
// file extensions, as content names its files.
std::shared_ptr<engine::Texture2D> LoadTexture(const std::string& path) {
    if (auto texture = Base::ResourceLoader::Load<engine::Texture2D>(path)) return texture;
    const size_t slash = path.rfind('/');
    // The dot is searched from the last slash on, so one in a folder name does not count:
    // "a.b/icon" goes on to the extensions, "a.b/icon.png" ends here with null.
    if (path.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos) return nullptr;
    const engine::AssetTypeInfo* type = engine::AssetTypes::Find(engine::AssetTypeName<engine::Texture2D>());
    for (const std::string_view extension : type ? type->extensions : std::vector<std::string_view>{})
        if (auto texture = Base::ResourceLoader::Load<engine::Texture2D>(path + std::string(extension))) return texture;
    return nullptr;
}

}  // namespace

// The language code is used exactly as given: "shop" with "de" gives "shop/Language_de".
std::string UIImageLanguage::LanguageFolder(const std::string& folder, const std::string& language) {
    return folder + "/Language_" + language;
}

void UIImageLanguage::Awake() {
    const std::string& language = Base::ResourceManager::Language;
    const auto object = gameObject();
    if (!object || language.empty() || _paht.empty() || _name.empty()) return;
    if (const auto image = object->GetComponent<engine::Image>()) {
        if (auto sprite = UIAtlas::GetSprite(LanguageFolder(_paht, language), _name)) {
            image->sprite = std::move(sprite);
            image->SetNativeSize();
        }
    } else if (const auto raw = object->GetComponent<engine::RawImage>()) {
        const std::string path = std::string(kTextureFolder) + LanguageFolder(_paht, language) + "/" + _name;
        if (auto texture = LoadTexture(path)) raw->texture = std::move(texture);
    }
}

// ---- UILayoutLanguage ----

void UILayoutLanguage::Awake() { Apply(Base::ResourceManager::Language); }

bool UILayoutLanguage::Apply(const std::string& language) {
    const auto object = gameObject();
    if (!object || language.empty()) return false;
    for (const LayoutData& layout : layouts) {
        // The first match ends the search, so a second entry for the same language is never
        // reached.
        if (layout.language != language) continue;
        // On a plain transform the cast gives null: the rectangle steps are skipped, the text
        // settings still apply and the result is still true.
        if (const auto rect = std::dynamic_pointer_cast<engine::RectTransform>(object->transform())) {
            if (layout.changePos || layout.changeAllRect) rect->SetAnchoredPosition3D(layout.pos);
            if (layout.changeSize || layout.changeAllRect) rect->SetSizeDelta(layout.size);
            if (layout.changeRotation || layout.changeAllRect)
                rect->SetLocalRotation(engine::Quaternion::Euler(layout.rotation));
        }
        if (layout.overrideText)
            if (const auto text = object->GetComponent<engine::Text>()) {
                text->SetFontSize(layout.fontSize);
                text->resizeTextForBestFit = layout.bestFit;
                text->resizeTextMinSize = layout.minSize;
                text->resizeTextMaxSize = layout.maxSize;
            }
        return true;
    }
    return false;
}

}  // namespace ui
