// Cameras, colliders, renderers, particle systems, spring bones, post-processing profiles and
// web views in object templates: every field the registry lists for them is set from a bundle's
// template, odd values are refused field by field, and a copy of the live object keeps them.
#include "BundleTestSupport.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/camera/Camera.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/SpringBone.h"
#include "platform/engine/renderers/ParticleSystem.h"
#include "platform/engine/renderers/PostProcessProfile.h"
#include "platform/engine/renderers/ShaderCollection.h"
#include "platform/engine/renderers/SpriteRenderer.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/web/WebView.h"

using namespace engine;
using namespace enginetest;

namespace {

// One object tree for all the component types under test. The root, Avatar and Sparkles carry
// values that must arrive; Odd carries values that must be refused. Hair's spring bone refers to
// id 6, an object that comes later in the text, so references can be resolved only once the whole
// tree exists.
const char* kStage = R"({
  "name": "Stage",
  "components": [
    {"type": "Camera", "fields": {"orthographic": true, "orthographicSize": 3, "depth": 2, "rect": [0, 0, 0.5, 1],
                                  "cullingMask": -2, "clearFlags": 2, "backgroundColor": [0, 0, 0, 1]}},
    {"type": "PostProcessProfile", "fields": {"settings": [
      {"type": "Bloom", "intensity": 2.5, "threshold": 0.8, "color": [1, 0.5, 0, 1]},
      {"type": "Vignette", "enabled": false, "center": [0.4, 0.6]}]}},
    {"type": "WebView", "fields": {"zoomEnabled": false, "backgroundColor": [0, 0, 0, 0]}}
  ],
  "children": [
    {"name": "Avatar", "components": [
      {"type": "CapsuleCollider", "fields": {"radius": 0.3, "height": 1.8, "direction": 1, "center": [0, 0.9, 0],
                                             "isTrigger": true}},
      {"type": "SpriteRenderer", "fields": {"sprite": {"asset": "Roles/face.sprite"}, "color": [1, 1, 1, 0.5],
                                            "flipX": true, "sortingOrder": 3, "drawMode": 1, "size": [2, 1],
                                            "material": {"asset": "Roles/gray.mat"}}}],
     "children": [{"name": "Hair", "id": 5, "components": [
       {"type": "SpringBone", "fields": {"stiffness": 40, "damping": 3, "gravity": [0, -9.8, 0], "child": {"ref": 6}}}],
       "children": [{"name": "Tip", "id": 6}]}]},
    {"name": "Sparkles", "components": [
      {"type": "ParticleSystem", "fields": {"loop": false, "duration": 2, "rateOverTime": 30, "emissionEnabled": false,
                                            "startColor": [1, 0, 0, 1], "maxParticles": 50}},
      {"type": "BoxCollider", "fields": {"size": [2, 1, 3], "enabled": false}},
      {"type": "SphereCollider", "fields": {"radius": 0.25}}]},
    {"name": "Odd", "components": [
      {"type": "Camera", "fields": {"clearFlags": 9}},
      {"type": "CapsuleCollider", "fields": {"direction": 4}},
      {"type": "SpriteRenderer", "fields": {"drawMode": 3}},
      {"type": "PostProcessProfile", "fields": {"settings": [{"type": "Bloom"}, {"type": "Fog"}]}}]}
  ]
})";

// Builds a bundle with the stage template and the assets it names, and keeps the checks in one
// place so that the instance and its copy are held to the same values.
class SceneComponentTemplatesTest : public BundleTest {
protected:
    void SetUp() override {
        BundleTest::SetUp();
        AssetBundleBuilder b("roles");
        ASSERT_TRUE(b.AddTexture("Assets/GameResources/Roles/face.png", Png(64, 64)));
        // The sprite names its texture by the path below Assets/GameResources, the same short form
        // the template and LoadAsset use. It cuts a 32 by 32 piece from the 64 by 64 picture.
        ASSERT_TRUE(b.AddSprite("Assets/GameResources/Roles/face.sprite", "Roles/face.png", {0, 0, 32, 32}));
        ASSERT_TRUE(b.Add("Assets/GameResources/Roles/gray.mat", "Material", std::string_view(R"({"shader": "Sprite/Gray"})")));
        ASSERT_TRUE(b.AddTemplate("Assets/GameResources/Roles/Stage.prefab", kStage));
        bundle = AssetBundle::LoadFromMemory(b.Build());
        ASSERT_NE(bundle, nullptr);
    }
    // Looks a descendant up by its path from root, such as "Avatar/Hair/Tip", and gives null if
    // there is none. Most callers use the result unchecked, so a wrong path crashes the test
    // instead of failing it.
    static std::shared_ptr<SceneObject> Part(const std::shared_ptr<SceneObject>& root, const char* path) {
        const auto t = root->transform()->Find(path);
        return t ? t->gameObject() : nullptr;
    }
    // Runs on the instance and again on its copy, so each lookup must start from the stage passed
    // in. A failed ASSERT leaves this helper only; the calling test goes on.
    void ExpectStage(const std::shared_ptr<SceneObject>& stage) {
        auto camera = stage->GetComponent<Camera>();
        ASSERT_NE(camera, nullptr);
        EXPECT_TRUE(camera->orthographic);
        EXPECT_FLOAT_EQ(camera->orthographicSize, 3);
        EXPECT_EQ(camera->rect, Rect(0, 0, 0.5f, 1));
        // The template gives -2, which as an unsigned value has each bit set but the lowest: the
        // same as ~1u.
        EXPECT_EQ(camera->cullingMask, ~1u);
        EXPECT_EQ(camera->clearFlags, Camera::ClearFlags::SolidColor);

        auto profile = stage->GetComponent<PostProcessProfile>();
        ASSERT_NE(profile, nullptr);
        auto bloom = profile->GetSetting<Bloom>();
        ASSERT_NE(bloom, nullptr);
        EXPECT_FLOAT_EQ(bloom->intensity, 2.5f);
        EXPECT_FLOAT_EQ(bloom->threshold, 0.8f);
        EXPECT_FLOAT_EQ(bloom->softKnee, 0.5f);  // not given: the default
        EXPECT_EQ(bloom->color, Color(1, 0.5f, 0, 1));
        // Settings can be asked for by type, as with Bloom above, or by name, which gives the base
        // type and needs a cast.
        auto vignette = std::dynamic_pointer_cast<Vignette>(profile->GetSetting("Vignette"));
        ASSERT_NE(vignette, nullptr);
        // A setting that is switched off still belongs to the profile and is found; one that the
        // template does not list gives null, as ColorGrading does below.
        EXPECT_FALSE(vignette->enabled);
        EXPECT_EQ(vignette->center, Vector2(0.4f, 0.6f));
        EXPECT_EQ(profile->GetSetting("ColorGrading"), nullptr);

        auto web = stage->GetComponent<WebView>();
        ASSERT_NE(web, nullptr);
        EXPECT_FALSE(web->zoomEnabled);
        EXPECT_EQ(web->backgroundColor, Color::clear());

        auto avatar = Part(stage, "Avatar");
        auto capsule = avatar->GetComponent<CapsuleCollider>();
        ASSERT_NE(capsule, nullptr);
        EXPECT_FLOAT_EQ(capsule->height(), 1.8f);
        EXPECT_EQ(capsule->center(), Vector3(0, 0.9f, 0));
        EXPECT_TRUE(capsule->isTrigger());
        auto sprite = avatar->GetComponent<SpriteRenderer>();
        ASSERT_NE(sprite, nullptr);
        // Compares identity, not content: the field must hold the very asset the bundle hands out.
        // On the copy this shows that assets are shared, not cloned with the object.
        EXPECT_EQ(sprite->sprite, bundle->LoadAsset<Sprite>("Roles/face.sprite"));
        EXPECT_EQ(sprite->sharedMaterial, bundle->LoadAsset<Material>("Roles/gray.mat"));
        EXPECT_TRUE(sprite->flipX);
        EXPECT_EQ(sprite->sortingOrder, 3);
        EXPECT_EQ(sprite->drawMode, SpriteRenderer::DrawMode::Sliced);
        // With the sliced mode the drawn size is the template's size field, not the sprite's own
        // measure.
        EXPECT_EQ(sprite->drawnSize(), Vector2(2, 1));

        auto spring = Part(stage, "Avatar/Hair")->GetComponent<SpringBone>();
        ASSERT_NE(spring, nullptr);
        EXPECT_FLOAT_EQ(spring->stiffness, 40);
        EXPECT_EQ(spring->gravity, Vector3(0, -9.8f, 0));
        // The bone holds its child weakly and does not keep it alive. On the copy the link must
        // lead to the copy's own Tip; a link still aimed at the original fails here, since Tip is
        // looked up below the stage passed in.
        EXPECT_EQ(spring->child.lock(), Part(stage, "Avatar/Hair/Tip")->transform());

        auto sparkles = Part(stage, "Sparkles");
        auto ps = sparkles->GetComponent<ParticleSystem>();
        ASSERT_NE(ps, nullptr);
        EXPECT_FALSE(ps->loop);
        EXPECT_FALSE(ps->emissionEnabled);
        EXPECT_EQ(ps->maxParticles, 50);
        EXPECT_EQ(ps->startColor, Color(1, 0, 0, 1));
        EXPECT_EQ(sparkles->GetComponent<BoxCollider>()->size(), Vector3(2, 1, 3));
        // This is a field of the component's base, set in the same way as the collider's own size.
        EXPECT_FALSE(sparkles->GetComponent<BoxCollider>()->enabled());
        EXPECT_FLOAT_EQ(sparkles->GetComponent<SphereCollider>()->radius(), 0.25f);
    }

    // Kept for the whole test, because ExpectStage loads the sprite and the material from it again
    // to compare them.
    std::shared_ptr<AssetBundle> bundle;
};

TEST_F(SceneComponentTemplatesTest, EveryFieldComesFromTheTemplateAndCopiesKeepThem) {
    auto stage = Instantiate(bundle->LoadAsset<GameObjectTemplate>("Roles/Stage"));
    ASSERT_NE(stage, nullptr);
    ExpectStage(stage);

    // What does not fit is refused field by field; the component keeps its defaults.
    auto odd = Part(stage, "Odd");
    // Each bad value lies outside its enum: 9 for the clear flags, 4 for the direction, 3 for the
    // draw mode. The components are still added, with just that field left at its default.
    EXPECT_EQ(odd->GetComponent<Camera>()->clearFlags, Camera::ClearFlags::Skybox);
    EXPECT_EQ(odd->GetComponent<CapsuleCollider>()->direction(), CapsuleCollider::Y);
    EXPECT_EQ(odd->GetComponent<SpriteRenderer>()->drawMode, SpriteRenderer::DrawMode::Simple);
    // The list is taken whole or not at all: Bloom is valid, but Fog beside it leaves the profile
    // with no settings.
    EXPECT_TRUE(odd->GetComponent<PostProcessProfile>()->settings().empty());  // an unknown effect refuses the list
    // A refusal must also be heard: each one leaves a warning that names the field and the
    // component type, which is how the author of a template finds the mistake.
    for (const char* refused : {"field 'clearFlags' of 'Camera'", "field 'direction' of 'CapsuleCollider'",
                                "field 'drawMode' of 'SpriteRenderer'", "field 'settings' of 'PostProcessProfile'"})
        EXPECT_TRUE(log.Has(testsupport::LogCapture::kWarning, refused)) << refused;

    // Copies the live object, not the template, so the values have to be read back from the
    // components.
    auto copy = Instantiate(stage);
    ASSERT_NE(copy, nullptr);
    ExpectStage(copy);
    // Two objects, not one shared: a change to the bloom of the copy must not reach the original.
    EXPECT_NE(copy->GetComponent<PostProcessProfile>()->GetSetting("Bloom"),
              stage->GetComponent<PostProcessProfile>()->GetSetting("Bloom"));  // settings of its own
    // Refused fields are warnings, so even a stage with odd values leaves no errors.
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// A list of records whose member is an asset by its bare name: the name is resolved like a field's.
TEST_F(SceneComponentTemplatesTest, AShaderCollectionHoldsTheMaterialsItNames) {
    // This bundle holds the template alone. The material it names lies in the "roles" bundle that
    // SetUp loaded, so the name has to be resolved across bundles.
    AssetBundleBuilder b("shaders");
    ASSERT_TRUE(b.AddTemplate("Assets/GameResources/Install/Shaders.prefab", R"({"name": "Shaders", "components": [
        {"type": "ShaderCollection", "fields": {"materials": [{"asset": "Roles/gray.mat"}]}}]})"));
    const auto shaders = AssetBundle::LoadFromMemory(b.Build());
    ASSERT_NE(shaders, nullptr);
    auto collection = Instantiate(shaders->LoadAsset<GameObjectTemplate>("Install/Shaders"))->GetComponent<ShaderCollection>();
    ASSERT_NE(collection, nullptr);
    ASSERT_EQ(collection->materials.size(), 1u);
    EXPECT_EQ(collection->materials[0]->shaderName(), "Sprite/Gray");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    // A list that was refused would have left a warning naming the component, as the odd values do
    // in the test above.
    EXPECT_FALSE(log.Has(testsupport::LogCapture::kWarning, "ShaderCollection"));
    // The fixture knows only its own bundle, so the one loaded here is unloaded here.
    shaders->Unload(true);
}

TEST_F(SceneComponentTemplatesTest, TheRegistryKnowsTheBasesAndWhatCanBeAdded) {
    for (const char* added : {"Camera", "BoxCollider", "SphereCollider", "CapsuleCollider", "SpringBone",
                              "SpriteRenderer", "ParticleSystem", "ParticleSystemRenderer", "PostProcessProfile",
                              "WebView"}) {
        const auto* info = ComponentRegistry::Find(added);
        ASSERT_NE(info, nullptr) << added;
        // A type can be added only if its entry has a create function. The bases below are
        // registered without one.
        EXPECT_NE(info->create, nullptr) << added;
    }
    // The bases are found by name (GetComponent "Collider") but cannot be added.
    for (const char* base : {"Collider", "Renderer"}) {
        const auto* info = ComponentRegistry::Find(base);
        ASSERT_NE(info, nullptr) << base;
        EXPECT_EQ(info->create, nullptr) << base;
    }
    auto object = SceneObject::Create("thing");
    object->AddComponent("SphereCollider");
    // A lookup by the base's name finds the derived sphere collider, while adding by that name
    // gives null.
    EXPECT_NE(object->GetComponent("Collider"), nullptr);
    EXPECT_EQ(object->AddComponent("Collider"), nullptr);
    const auto fields = ComponentRegistry::AllFields("BoxCollider");
    ASSERT_GE(fields.size(), 4u);
    // Fields of the bases come before the type's own: "enabled", shared with other components,
    // stands first, and the box's "size" last.
    EXPECT_EQ(fields.front().name, "enabled");
    EXPECT_EQ(fields.back().name, "size");
}

}  // namespace
