#pragma once
// The components that adapt a UI object to the player's language, each acting once, when its
// object wakes. The language is the resource manager's Language (a code such as "de").
//
// UITextLanguage fills a text from the language tables: the text of _languageId, or, when the
// tables have none, the key itself in red, so that missing keys stand out. On an object without a
// text but with an input field the field gets the text (or the key). The tables are the scripts';
// the script host fills TextLookup (a lookup that gives nothing for a missing key); without it
// every key counts as missing.
//
// UIImageLanguage swaps a picture for the language's own: an image takes the sprite _name of the
// atlas "<_paht>/Language_<language>" (UIAtlas.h) and its native size; a raw image (on an object
// without an image) the texture "UITextures/<_paht>/Language_<language>/<_name>" (a name without
// an extension also as a .png or .jpg file). What is not
// found leaves the picture as it was. Nothing happens without a language, a folder or a name.
//
// UILayoutLanguage applies the first of its layouts whose language is the current one (exactly):
// position, size and rotation of the object's UI rectangle (each when asked for, or all with
// changeAllRect), and with overrideText the text's size and best-fit settings. Without a language
// nothing happens. Main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/Behaviour.h"

namespace ui {

class UITextLanguage : public engine::Behaviour {
public:
    using TextLookup = std::function<std::optional<std::string>(const std::string& key)>;
    static inline TextLookup lookup;

    std::string _languageId;

protected:
    void Awake() override;
};

class UIImageLanguage : public engine::Behaviour {
public:
    static constexpr std::string_view kTextureFolder = "UITextures/";

    std::string _paht;
    std::string _name;

    // "<folder>/Language_<language>": the atlas, and below "UITextures/" the texture folder.
    static std::string LanguageFolder(const std::string& folder, const std::string& language);

protected:
    void Awake() override;
};

struct LayoutData {
    std::string language;
    bool changeAllRect = false;
    bool changePos = false;
    engine::Vector3 pos;
    bool changeSize = false;
    engine::Vector2 size;
    bool changeRotation = false;
    engine::Vector3 rotation;  // Euler angles in degrees
    bool overrideText = false;
    int fontSize = 14;
    bool bestFit = false;
    int minSize = 10;
    int maxSize = 40;

    LayoutData Clone() const { return *this; }
};

class UILayoutLanguage : public engine::Behaviour {
public:
    std::vector<LayoutData> layouts;

    // Applies the first layout of the language; false when there is none (or no language).
    bool Apply(const std::string& language);

protected:
    void Awake() override;
};

}  // namespace ui
