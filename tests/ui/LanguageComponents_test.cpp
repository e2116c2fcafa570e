// The language components as their objects wake: texts from the tables (a missing key in red,
// input fields), pictures from the language's atlas or texture folder (and kept when there is
// none), layouts for the language (the first entry only, exact codes), and all three without a
// language.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "UiTestContent.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/Toggle.h"
#include "resources/ResourceManager.h"
#include "support/LogCapture.h"
#include "ui/language/LanguageAdapters.h"
#include "ui/language/LanguageComponents.h"
#include "ui/widgets/WidgetComponents.h"

namespace {

using engine::SceneObject;
using uitest::Assets;

// Drives the language components through their waking. The fixture registers the component types
// and points the static text lookup at its own table; most cases then fill in the fields on an
// inactive object, activate it, and read the text, image or rect beside the component. Picture
// cases use a derived fixture that also installs a small game package, and the layout case
// instantiates a JSON template or calls Apply directly. The language code and the lookup are
// static, so a case must set them before its object wakes, and teardown resets both and destroys
// the scene's root objects.
class LanguageComponents : public ::testing::Test {
protected:
    void SetUp() override {
        ui::RegisterWidgetComponents();
        ui::RegisterLanguageComponents();
        // Returning nullopt means the key is missing, while an empty string counts as found. The
        // lambda captures this fixture, so TearDown has to clear it before the fixture goes away.
        ui::UITextLanguage::lookup = [this](const std::string& key) -> std::optional<std::string> {
            const auto it = table_.find(key);
            if (it == table_.end()) return std::nullopt;
            return it->second;
        };
    }
    void TearDown() override {
        ui::UITextLanguage::lookup = nullptr;
        Base::ResourceManager::Language.clear();
        for (const auto& root : engine::SceneManager::GetActiveScene()->GetRootGameObjects())
            engine::Object::DestroyImmediate(root);
    }

    // An object made inactive, given its components by `build`, then woken.
    template <class Build>
    static std::shared_ptr<SceneObject> Woken(Build build) {
        auto object = SceneObject::Create("Localised");
        // Inactive first, so that the fields set by build are in place when the components wake.
        // On an active object a component would wake as it is added, with its key or folder still
        // empty.
        object->SetActive(false);
        build(*object);
        object->SetActive(true);
        return object;
    }
    static std::shared_ptr<engine::Text> Label(const std::string& key) {
        return Woken([&](SceneObject& o) {
                   o.AddComponent<engine::Text>()->text = "authored";
                   o.AddComponent<ui::UITextLanguage>()->_languageId = key;
               })->GetComponent<engine::Text>();
    }

    // EMPTY is present with an empty value, to tell a found but empty text from a missing key.
    std::map<std::string, std::string> table_ = {{"TITLE", "Willkommen"}, {"EMPTY", ""}};
};

TEST_F(LanguageComponents, TextsComeFromTheTablesAndMissingKeysShowInRed) {
    const auto title = Label("TITLE");
    EXPECT_EQ(title->text, "Willkommen");
    // Label never sets a colour, so a default Text gives the value to expect.
    EXPECT_EQ(title->color, engine::Text().color);  // as authored
    EXPECT_EQ(Label("EMPTY")->text, "");  // an empty text is a text
    const auto missing = Label("NO_SUCH_KEY");
    // On a miss the key replaces the "authored" text that Label put there.
    EXPECT_EQ(missing->text, "NO_SUCH_KEY");
    EXPECT_EQ(missing->color, engine::Color(1, 0, 0, 1));

    // An input field gets the text or the key, never a colour; an object with neither is left alone.
    const auto field = [](const std::string& key) {
        return Woken([&](SceneObject& o) {
                   o.AddComponent<engine::InputField>();
                   o.AddComponent<ui::UITextLanguage>()->_languageId = key;
               })->GetComponent<engine::InputField>()->text;
    };
    EXPECT_EQ(field("TITLE"), "Willkommen");
    EXPECT_EQ(field("NO_SUCH_KEY"), "NO_SUCH_KEY");
    // The key is in the table, so the lookup succeeds and there is simply no text or input field
    // to receive the result.
    EXPECT_NO_FATAL_FAILURE(Woken([](SceneObject& o) { o.AddComponent<ui::UITextLanguage>()->_languageId = "TITLE"; }));

    // Without the scripts' tables every key is missing; texts are looked up with no language set.
    ui::UITextLanguage::lookup = nullptr;
    // TITLE is still in the table, so getting the key back shows that a null lookup is treated as
    // a miss and not called.
    EXPECT_EQ(Label("TITLE")->text, "TITLE");
}

// Adds pictures for "en" only: an atlas with one 16 x 16 sprite and a loose 20 x 10 texture, both
// called title. The different sizes tell which of the two was loaded.
class LanguagePictures : public LanguageComponents {
protected:
    void SetUp() override {
        LanguageComponents::SetUp();
        Assets shopEn;
        uitest::AddAtlas(shopEn, "UI/Atlas/UI/Shop", "Language_en", {"title"});
        // AddAtlas writes only the .png and the .atlas description. The atlas has to be expanded
        // before installing, because its bundle is recorded under the name of a .prefab.
        ExpandAtlases(shopEn);
        Assets texture = {{"UITextures/UI/Shop/Language_en/title.png", uitest::Png(20, 10)}};
        // These names fix the paths the component has to form. Folder "UI/Shop" with language "en"
        // leads to UI/Atlas/UI/Shop/Language_en.prefab for a sprite, and with the name "title" to
        // UITextures/UI/Shop/Language_en/title.png for a texture.
        uitest::InstallBundles(game_, {{"UI/Atlas/UI/Shop/Language_en.prefab", shopEn},
                                       {"UITextures/UI/Shop/Language_en/title.png", texture}});
    }

    static std::shared_ptr<SceneObject> Picture(bool raw, const std::string& folder, const std::string& name) {
        return Woken([&](SceneObject& o) {
            // The kind of image beside the component decides the source: a RawImage takes the
            // loose texture, an Image takes a sprite from the atlas.
            if (raw) o.AddComponent<engine::RawImage>();
            else o.AddComponent<engine::Image>();
            auto c = o.AddComponent<ui::UIImageLanguage>();
            c->_paht = folder;
            c->_name = name;
        });
    }

    // As a member it outlives TearDown, so the objects showing its pictures are destroyed first.
    testsupport::TestGame game_;
};

TEST_F(LanguagePictures, PicturesAreTheLanguagesOwn) {
    Base::ResourceManager::Language = "en";
    const auto image = Picture(false, "UI/Shop", "title")->GetComponent<engine::Image>();
    ASSERT_NE(image->sprite, nullptr);
    EXPECT_EQ(image->sprite->name(), "title");
    EXPECT_EQ(image->rectTransform()->sizeDelta(), engine::Vector2(16, 16));  // its native size
    const auto raw = Picture(true, "UI/Shop", "title")->GetComponent<engine::RawImage>();
    ASSERT_NE(raw->texture, nullptr);
    // Only the loose texture is 20 wide; the atlas sheet is 64.
    EXPECT_EQ(raw->texture->width(), 20);

    // What the language lacks leaves the picture as authored.
    EXPECT_EQ(Picture(false, "UI/Shop", "banner")->GetComponent<engine::Image>()->sprite, nullptr);
    EXPECT_EQ(Picture(true, "UI/Shop", "banner")->GetComponent<engine::RawImage>()->texture, nullptr);
    // A different kind of miss: "banner" was absent from an atlas that exists, while "de" has no
    // atlas at all.
    Base::ResourceManager::Language = "de";
    EXPECT_EQ(Picture(false, "UI/Shop", "title")->GetComponent<engine::Image>()->sprite, nullptr);
}

TEST_F(LanguagePictures, WithoutALanguageFolderOrNamePicturesStayAsAuthored) {
    testsupport::LogCapture logs;
    // Each triple empties one part and keeps the other two valid, so each empty part has to stop
    // the load by itself.
    for (const auto& [language, folder, name] : {std::tuple{"", "UI/Shop", "title"}, std::tuple{"en", "", "title"},
                                                 std::tuple{"en", "UI/Shop", ""}}) {
        Base::ResourceManager::Language = language;
        EXPECT_EQ(Picture(false, folder, name)->GetComponent<engine::Image>()->sprite, nullptr);
        EXPECT_EQ(Picture(true, folder, name)->GetComponent<engine::RawImage>()->texture, nullptr);
    }
    EXPECT_EQ(logs.Count(), 0u);  // nothing was even looked for
}

TEST_F(LanguageComponents, TheFirstLayoutOfTheLanguageIsApplied) {
    // The authored size of 100 x 50 and font size of 30 differ from what the entries write, so the
    // results show which entry, if any, was applied.
    const auto made = engine::GameObjectTemplate::FromJson("Panel", R"({"name": "Panel", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [100, 50]}},
        {"type": "Text", "fields": {"text": "Kaufen", "fontSize": 30}},
        {"type": "UILayoutLanguage", "fields": {"layouts": [
            {"language": "en", "changePos": true, "pos": [1, 2, 0]},
            {"language": "de", "changeSize": true, "size": [180, 50], "overrideText": true, "fontSize": 22,
             "bestFit": true, "minSize": 12, "maxSize": 26},
            {"language": "de", "changeAllRect": true, "pos": [9, 9, 9], "size": [1, 1], "rotation": [0, 0, 90]}]}}]})",
                                                           nullptr);
    ASSERT_NE(made, nullptr);
    const auto place = [&](const std::string& language) {
        // Set before instantiating, because the layout is applied as the new object wakes; nothing
        // here calls Apply.
        Base::ResourceManager::Language = language;
        return engine::Instantiate(made);
    };

    const auto de = place("de");
    const auto rect = std::dynamic_pointer_cast<engine::RectTransform>(de->transform());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->sizeDelta(), engine::Vector2(180, 50));
    EXPECT_EQ(rect->anchoredPosition(), engine::Vector2(0, 0));  // the second "de" entry is not applied
    const auto text = de->GetComponent<engine::Text>();
    EXPECT_EQ(text->fontSize(), 22);
    EXPECT_TRUE(text->resizeTextForBestFit);
    EXPECT_EQ(text->resizeTextMinSize, 12);
    EXPECT_EQ(text->resizeTextMaxSize, 26);

    const auto en = place("en");
    // Only x and y of the entry's pos [1, 2, 0] reach the anchored position.
    EXPECT_EQ(std::dynamic_pointer_cast<engine::RectTransform>(en->transform())->anchoredPosition(), engine::Vector2(1, 2));
    // The "en" entry does not set overrideText, so the authored font size stays.
    EXPECT_EQ(en->GetComponent<engine::Text>()->fontSize(), 30);

    // No language, a code that differs only in case, and a code without an entry: all three keep
    // the authored layout.
    for (const char* other : {"", "DE", "fr"}) {
        const auto kept = place(other);
        EXPECT_EQ(std::dynamic_pointer_cast<engine::RectTransform>(kept->transform())->sizeDelta(), engine::Vector2(100, 50))
            << other;
        EXPECT_EQ(kept->GetComponent<engine::Text>()->fontSize(), 30) << other;
    }

    // All at once with changeAllRect, the rotation from Euler degrees.
    ui::UILayoutLanguage all;
    // Only changeAllRect is set, without changePos or changeSize, so position, size and rotation
    // must all follow from that one flag.
    all.layouts = {ui::LayoutData{.language = "ja", .changeAllRect = true, .pos = {3, 4, 0}, .size = {7, 8}, .rotation = {0, 0, 90}}};
    const auto object = Woken([](SceneObject& o) { o.AddComponent<engine::RectTransform>(); });
    // Added to an active object while its layouts are still empty, so waking has nothing to apply.
    // Apply then takes the code as an argument, and "ja" works although the static language was
    // last set to "fr".
    auto layout = object->AddComponent<ui::UILayoutLanguage>();
    layout->layouts = all.layouts;
    EXPECT_TRUE(layout->Apply("ja"));
    const auto r = std::dynamic_pointer_cast<engine::RectTransform>(object->transform());
    EXPECT_EQ(r->anchoredPosition(), engine::Vector2(3, 4));
    EXPECT_EQ(r->sizeDelta(), engine::Vector2(7, 8));
    // The angle is read back from the rotation, so rounding is allowed for.
    EXPECT_NEAR(r->localEulerAngles().z, 90.0f, 1e-3);
    // False reports that no entry matches the code.
    EXPECT_FALSE(layout->Apply("en"));
}

}  // namespace
