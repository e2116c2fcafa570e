// The UI classes in object templates: every field kind they use set from a bundle's template,
// the assets they name resolved, a record list with references into the tree and to assets,
// fields that do not fit refused one by one, and copies of a live window.
#include <algorithm>
#include <utility>

#include "BundleTestSupport.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/assets/TextAsset.h"

using namespace engine;
using namespace enginetest;

namespace {

// Named references to anything, as a list of records {name, target}.
class Links : public Behaviour {
public:
    // Order and duplicate names are kept, and a null target is a valid entry: a name that points
    // at nothing.
    std::vector<std::pair<std::string, std::shared_ptr<Object>>> links;
};

// The reading half of the field. Targets go out as object references rather than text, and each
// record carries both keys, even when the target is null.
FieldRecords LinkRecords(const Links& l) {
    FieldRecords out;
    for (const auto& [name, target] : l.links) out.push_back({{{"name", name}, {"target", FieldValue(target)}}});
    return out;
}

// The writing half. It returns false when a record has no string under "name"; a target that is
// absent or of another kind becomes null instead, as with the template's "nothing" entry.
bool SetLinkRecords(Links& l, const FieldRecords& records) {
    std::vector<std::pair<std::string, std::shared_ptr<Object>>> links;
    for (const FieldRecord& r : records) {
        const FieldValue* name = r.Find("name");
        const FieldValue* target = r.Find("target");
        if (name == nullptr || !std::holds_alternative<std::string>(*name)) return false;
        const auto* object = target ? std::get_if<std::shared_ptr<Object>>(target) : nullptr;
        links.emplace_back(std::get<std::string>(*name), object ? *object : nullptr);
    }
    // The list is replaced only once each record has passed, so a refusal leaves the component's
    // earlier links untouched.
    l.links = std::move(links);
    return true;
}

// SetUp calls this before each test, but the static makes the registration itself run once per
// process. Later calls only check the stored result again.
void RegisterLinks() {
    // The record keys declared here must match the ones LinkRecords writes and SetLinkRecords
    // looks up.
    static const bool once = ComponentRegistry::Register<Links>(
        "Links", {ComponentRegistry::Field::Records<Links>("links", "Link",
                                                           {{"name", "string", FieldKind::String},
                                                            {"target", "Object", FieldKind::ObjectReference}},
                                                           &LinkRecords, &SetLinkRecords)});
    ASSERT_TRUE(once);
}

// The canvas comes before its rectangle on purpose: the rectangle it made takes the fields.
const char* kWindow = R"({
  "name": "Window",
  "components": [
    {"type": "Canvas", "fields": {"sortingOrder": 10, "renderMode": 0}},
    {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
    {"type": "CanvasGroup", "fields": {"alpha": 0.5, "interactable": false}},
    {"type": "Links", "fields": {"links": [{"name": "title", "target": {"ref": 2}},
                                           {"name": "skin", "target": {"asset": "UI/gray.mat"}},
                                           {"name": "nothing"}]}}
  ],
  "children": [
    {"name": "Title", "components": [
      {"type": "Text", "id": 2, "fields": {"text": "Welcome", "fontSize": 36, "alignment": 4, "color": [1, 1, 0],
                                           "font": {"asset": "UI/ui.ttf"}}},
      {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
                                           "sizeDelta": [-40, 80], "anchoredPosition": [0, -10]}}]},
    {"name": "Button", "components": [
      {"type": "Image", "fields": {"sprite": {"asset": "UI/button.sprite"}, "type": 1, "fillAmount": 2,
                                   "material": {"asset": "UI/gray.mat"}, "raycastTarget": false}}]},
    {"name": "Picture", "transform": {"localPosition": [0, 0, 3]},
     "components": [{"type": "RawImage", "fields": {"texture": {"asset": "UI/atlas.png"}}}]},
    {"name": "Odd", "components": [
      {"type": "Text", "fields": {"alignment": 12, "fontSize": -1, "sizeDelta": [1, 1], "text": "kept"}},
      {"type": "Links", "fields": {"links": [{"name": "x", "nope": 1}]}}]}
  ]
})";

// Builds a small bundle in memory for each test: the window template and the assets it names. The
// Links type is registered first, since the template uses it.
class UiTemplateTest : public BundleTest {
protected:
    void SetUp() override {
        BundleTest::SetUp();
        RegisterLinks();
        // The expected sizes and positions below are worked out from this resolution.
        Screen::SetResolution(1280, 720);
        AssetBundleBuilder b("ui");
        ASSERT_TRUE(b.AddTexture("Assets/GameResources/UI/atlas.png", Png(64, 32)));
        // The sprite is a 48 x 16 piece of the 64 x 32 atlas, so the tests can tell the sprite's
        // size from the texture's.
        ASSERT_TRUE(b.AddSprite("Assets/GameResources/UI/button.sprite", "UI/atlas.png", {0, 0, 48, 16}));
        // The bytes are not a real font. The tests only compare which font object a text refers
        // to.
        ASSERT_TRUE(b.AddFont("Assets/GameResources/UI/ui.ttf", Bytes("font")));
        ASSERT_TRUE(b.Add("Assets/GameResources/UI/gray.mat", "Material", std::string_view(R"({"shader": "UI/Gray"})")));
        // Assets are added under their full path, while the template and the tests ask for them
        // without the "Assets/GameResources/" prefix, and for the window without its extension
        // too.
        ASSERT_TRUE(b.AddTemplate("Assets/GameResources/UI/Window.prefab", kWindow));
        bundle = AssetBundle::LoadFromMemory(b.Build());
        ASSERT_NE(bundle, nullptr);
    }
    // Takes a path relative to the window, without the window's own name, and gives null when
    // nothing is there.
    std::shared_ptr<SceneObject> Part(const std::shared_ptr<SceneObject>& window, const char* path) {
        const std::shared_ptr<Transform> t = window->transform()->Find(path);
        return t ? t->gameObject() : nullptr;
    }
    bool Warned(const std::string& part) const { return log.Has(testsupport::LogCapture::kWarning, part); }

    std::shared_ptr<AssetBundle> bundle;
};

TEST_F(UiTemplateTest, WindowsComeOutOfTemplatesWithEveryField) {
    auto window = Instantiate(bundle->LoadAsset<GameObjectTemplate>("UI/Window"));
    ASSERT_NE(window, nullptr);
    // The object's transform itself must have become a RectTransform, although the template lists
    // the canvas before it.
    auto root = std::dynamic_pointer_cast<RectTransform>(window->transform());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(window->GetComponent<Canvas>()->sortingOrder, 10);
    EXPECT_EQ(root->rect().size(), Vector2(1280, 720));  // a root canvas covers the screen
    EXPECT_FLOAT_EQ(window->GetComponent<CanvasGroup>()->alpha(), 0.5f);
    EXPECT_FALSE(window->GetComponent<CanvasGroup>()->interactable);

    auto title = Part(window, "Title")->GetComponent<Text>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, "Welcome");
    EXPECT_EQ(title->fontSize(), 36);
    EXPECT_EQ(title->alignment, TextAnchor::MiddleCenter);
    // The template gives three colour numbers; the missing alpha becomes 1.
    EXPECT_EQ(title->color, Color(1, 1, 0, 1));
    EXPECT_EQ(title->font, bundle->LoadAsset<Font>("UI/ui.ttf"));
    // A bar across the top, 20 in from each side, its top 10 below the window's.
    auto bar = title->rectTransform();
    // The anchors span the full width, so the size delta is added to it: 1280 - 40 = 1240.
    // Vertically both anchors are at the top, so the height is the delta alone, 80.
    EXPECT_EQ(bar->rect().size(), Vector2(1240, 80));
    // The position is that of the pivot, the middle of the top edge: x is 1280 / 2 = 640, y is 720
    // - 10 = 710.
    EXPECT_EQ(bar->position(), Vector3(640, 710, 0));

    auto button = Part(window, "Button")->GetComponent<Image>();
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->sprite, nullptr);
    EXPECT_EQ(button->sprite->rect().width, 48);
    EXPECT_EQ(button->type, Image::Type::Sliced);
    // Out of range is handled per field: a fill amount of 2 is accepted and limited to 1, whereas
    // the font size of -1 further down is refused.
    EXPECT_FLOAT_EQ(button->fillAmount(), 1);  // clamped
    EXPECT_EQ(button->material, bundle->LoadAsset<Material>("UI/gray.mat"));
    EXPECT_FALSE(button->raycastTarget);
    EXPECT_NE(button->rectTransform(), nullptr);  // a graphic brings its rectangle
    button->SetNativeSize();
    EXPECT_EQ(button->rectTransform()->rect().size(), Vector2(48, 16));

    auto picture = Part(window, "Picture");
    EXPECT_EQ(picture->GetComponent<RawImage>()->texture->width(), 64);
    // The depth was given in the plain "transform" block, and it must survive the switch to the
    // rectangle that the image brings.
    EXPECT_EQ(std::dynamic_pointer_cast<RectTransform>(picture->transform())->anchoredPosition3D().z, 3);

    auto links = window->GetComponent<Links>();
    ASSERT_EQ(links->links.size(), 3u);
    // The reference with id 2 leads to the Text component itself, not its object. That component
    // sits in a child listed after the reference, so the link can only be filled in once the child
    // exists.
    EXPECT_EQ(links->links[0], std::make_pair(std::string("title"), std::shared_ptr<Object>(title)));
    EXPECT_EQ(links->links[1].second, bundle->LoadAsset<Material>("UI/gray.mat"));
    EXPECT_EQ(links->links[2].second, nullptr);

    // What does not fit is refused field by field, with the rest in place.
    auto odd = Part(window, "Odd");
    EXPECT_EQ(odd->GetComponent<Text>()->text, "kept");
    EXPECT_EQ(odd->GetComponent<Text>()->alignment, TextAnchor::UpperLeft);
    EXPECT_EQ(odd->GetComponent<Text>()->fontSize(), 14);
    // SetLinkRecords would accept this record, as it has a name and the function ignores other
    // keys. The unknown key "nope" therefore has to be caught against the registered record
    // fields, and the whole list is refused.
    EXPECT_TRUE(odd->GetComponent<Links>()->links.empty());
    EXPECT_TRUE(Warned("field 'alignment' of 'Text' cannot take 12"));
    EXPECT_TRUE(Warned("field 'fontSize' of 'Text' cannot take -1"));
    EXPECT_TRUE(Warned("'Text' has no field 'sizeDelta'"));
    EXPECT_TRUE(Warned("field 'links' of 'Links' cannot take"));
    // Refused fields are reported as warnings; they must not raise errors or stop the window from
    // being built.
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(UiTemplateTest, CopiesOfALiveWindowKeepLayoutAndPointInsideTheCopy) {
    auto window = Instantiate(bundle->LoadAsset<GameObjectTemplate>("UI/Window"));
    ASSERT_NE(window, nullptr);
    // The holder has a rectangle of its own but no canvas. Its 400 x 300 differs from the screen,
    // so the size check below shows which one the copy follows.
    auto parent = RectTransform::Of(*SceneObject::Create("Holder"));
    parent->SetSizeDelta({400, 300});
    // Changed after the window was built, so the copy can only show this text if it is taken from
    // the live object and not from the template.
    Part(window, "Title")->GetComponent<Text>()->text = "Changed";

    auto copy = Instantiate(window, parent);
    ASSERT_NE(copy, nullptr);
    auto copyRoot = std::dynamic_pointer_cast<RectTransform>(copy->transform());
    ASSERT_NE(copyRoot, nullptr);
    EXPECT_EQ(copyRoot->parent(), parent);
    EXPECT_EQ(copyRoot->rect().size(), Vector2(1280, 720));  // no canvas above it: it covers the screen
    auto title = Part(copy, "Title")->GetComponent<Text>();
    EXPECT_EQ(title->text, "Changed");
    EXPECT_EQ(title->rectTransform()->anchoredPosition(), Vector2(0, -10));
    EXPECT_EQ(title->rectTransform()->pivot(), Vector2(0.5f, 1));
    auto links = copy->GetComponent<Links>();
    ASSERT_EQ(links->links.size(), 3u);
    // A reference to something inside the copied tree is redirected to its counterpart in the
    // copy. Otherwise the new window would act on the old one's title.
    EXPECT_EQ(links->links[0].second, std::shared_ptr<Object>(title));  // the copy's, not the original's
    // An asset lies outside the tree, so the copy shares the same material object.
    EXPECT_EQ(links->links[1].second, bundle->LoadAsset<Material>("UI/gray.mat"));
}

}  // namespace
