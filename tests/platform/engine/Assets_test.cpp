/*
 * Packs small bundles in memory, loads them back and checks what the decoders, templates and
 * copies make of their contents. The fixture supplies two bundles: one holds a texture, the other
 * a material that names this texture and a template that names the material, so loading the
 * template reaches through both. The tests compare shared pointers to tell a shared asset from a
 * copy. Gauge, a component with many kinds of field, carries the values from JSON or from a live
 * object into a new tree. The texture bundle has to be loaded before the material is first
 * decoded, or the material stays without its texture.
 */
#include "BundleTestSupport.h"
#include "platform/engine/assets/AnimationClip.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Mesh.h"
#include "platform/engine/assets/Resources.h"
#include "platform/engine/assets/TextAsset.h"

using namespace engine;
using namespace enginetest;

namespace {

// A component with one field of every kind; Awake records what it saw.
class Gauge : public Behaviour {
public:
    int count = 0;
    float speed = 0;
    bool loud = false;
    std::string label;
    Vector3 offset;
    Color tint;
    std::shared_ptr<Material> skin;
    std::weak_ptr<SceneObject> target;
    std::weak_ptr<Gauge> peer;
    std::string sawInAwake;

protected:
    // Writes label, count and skin name as one string, with "-" for no skin. The panel's Gauge
    // gives "hp/7/skin"; had the fields been filled after Awake, the string would hold the
    // defaults, "/0/-".
    void Awake() override { sawInAwake = label + "/" + std::to_string(count) + "/" + (skin ? skin->name() : "-"); }
};

// The static local makes the registration run once in the process, although SetUp calls this
// before each test. The names listed here are the keys that a template's "fields" object uses, so
// renaming one means changing the JSON below as well.
void RegisterGauge() {
    static const bool once = ComponentRegistry::Register<Gauge>("Gauge", {
                                                                             ComponentRegistry::Field::Member("count", &Gauge::count),
                                                                             ComponentRegistry::Field::Member("speed", &Gauge::speed),
                                                                             ComponentRegistry::Field::Member("loud", &Gauge::loud),
                                                                             ComponentRegistry::Field::Member("label", &Gauge::label),
                                                                             ComponentRegistry::Field::Member("offset", &Gauge::offset),
                                                                             ComponentRegistry::Field::Member("tint", &Gauge::tint),
                                                                             ComponentRegistry::Field::Member("skin", &Gauge::skin),
                                                                             ComponentRegistry::Field::Member("target", &Gauge::target),
                                                                             ComponentRegistry::Field::Member("peer", &Gauge::peer),
                                                                         });
    ASSERT_TRUE(once);
}

// The ids are local to the template and are what "ref" points to. Gauge 2 refers to object 3 and
// component 4, which both come later in the text, and component 4 refers back to 2, so references
// can be filled in only once the whole tree exists. Two entries are bad on purpose: the unknown
// component type, and "x" for the integer count.
const char* kPanel = R"({
  "name": "Panel", "id": 1, "layer": 5,
  "transform": {"localPosition": [1, 2, 3], "localRotation": [0, 90, 0], "localScale": [2, 2, 2]},
  "components": [
    {"type": "Gauge", "id": 2, "fields": {"count": 7, "speed": 1.5, "loud": true, "label": "hp",
      "offset": {"x": 1, "y": 0, "z": -1}, "tint": [1, 0.5, 0], "skin": {"asset": "UI/skin.mat"},
      "target": {"ref": 3}, "peer": {"ref": 4}, "enabled": false}},
    {"type": "NoSuchComponent"}
  ],
  "children": [
    {"name": "Bar", "id": 3, "active": false,
     "components": [{"type": "Gauge", "id": 4, "fields": {"label": "bar", "peer": {"ref": 2}, "count": "x"}}]}
  ]
})";

class AssetsTest : public BundleTest {
protected:
    // Gauge has to be registered before a template naming it is instantiated, since unknown
    // component types are skipped.
    void SetUp() override {
        BundleTest::SetUp();
        RegisterGauge();
    }
    // The texture bundle other bundles refer to.
    std::shared_ptr<AssetBundle> LoadTextures() {
        // The asset is packed under its full path, while other bundles and the tests ask for it by
        // the shorter "UI/atlas.png".
        AssetBundleBuilder b("textures");
        EXPECT_TRUE(b.AddTexture("Assets/GameResources/UI/atlas.png", Png(4, 4, {0, 255, 0, 255})));
        return AssetBundle::LoadFromMemory(b.Build());
    }
    // The material finds its texture by path in whichever bundles are loaded at the time it is
    // decoded, so a test that wants the texture calls LoadTextures first and keeps it loaded.
    std::shared_ptr<AssetBundle> LoadUi() {
        AssetBundleBuilder b("ui");
        EXPECT_TRUE(b.Add("Assets/GameResources/UI/skin.mat", "Material", std::string_view(R"({"shader": "UI/Default",
            "floats": {"_Cutoff": 0.25}, "colors": {"_Color": [1, 0, 0]}, "textures": {"_MainTex": "UI/atlas.png"}})")));
        EXPECT_TRUE(b.AddTemplate("Assets/GameResources/UI/Panel.prefab", kPanel));
        return AssetBundle::LoadFromMemory(b.Build());
    }
};

TEST_F(AssetsTest, EveryAssetTypeDecodes) {
    AssetBundleBuilder b("kinds");
    ASSERT_TRUE(b.Add("a/walk.anim", "AnimationClip", std::string_view(R"({"length": 1.5, "frameRate": 30, "wrapMode": "Loop"})")));
    ASSERT_TRUE(b.Add("a/run.anim", "AnimationClip", std::string_view(R"({"length": 0.5})")));
    ASSERT_TRUE(b.Add("a/base.controller", "RuntimeAnimatorController", std::string_view(R"({"clips": ["a/walk.anim"]})")));
    // The override's key is the name of a clip in the base controller, and its value is the path
    // of the replacement. The base has the single clip "walk", so the resulting list still has one
    // entry, now "run".
    ASSERT_TRUE(b.Add("a/fast.overrideController", "AnimatorOverrideController",
                      std::string_view(R"({"controller": "a/base.controller", "overrides": {"walk": "a/run.anim"}})")));
    ASSERT_TRUE(b.Add("m/quad.mesh", "Mesh", std::string_view(R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "uv": [[0,0],[1,0],[0,1]],
        "triangles": [0, 1, 2]})")));
    // With one vertex the only valid index is 0, so 1 and 2 are out of range. Packing accepts the
    // file; the refusal comes when it is decoded.
    ASSERT_TRUE(b.Add("m/broken.mesh", "Mesh", std::string_view(R"({"vertices": [[0,0,0]], "triangles": [0, 1, 2]})")));
    ASSERT_TRUE(b.AddFont("f/ui.ttf", Bytes(std::string("\x00\x01\x00\x00font", 8))));
    auto bundle = AssetBundle::LoadFromMemory(b.Build());
    ASSERT_NE(bundle, nullptr);

    auto walk = bundle->LoadAsset<AnimationClip>("a/walk.anim");
    ASSERT_NE(walk, nullptr);
    EXPECT_FLOAT_EQ(walk->length(), 1.5f);
    EXPECT_FLOAT_EQ(walk->frameRate(), 30);
    EXPECT_EQ(walk->wrapMode(), WrapMode::Loop);
    auto over = bundle->LoadAsset<AnimatorOverrideController>("a/fast.overrideController");
    ASSERT_NE(over, nullptr);
    ASSERT_EQ(over->animationClips().size(), 1u);
    EXPECT_EQ(over->animationClips()[0]->name(), "run");
    // This compares pointers: the override must hold the same controller object that the bundle
    // hands out for that path, not a second decoded one.
    EXPECT_EQ(over->runtimeAnimatorController(), bundle->LoadAsset<RuntimeAnimatorController>("a/base.controller"));
    // An override controller is a controller, as loaders ask for it.
    EXPECT_EQ(bundle->LoadAsset("a/fast.overrideController", "RuntimeAnimatorController"), over);

    auto mesh = bundle->LoadAsset<Mesh>("m/quad.mesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->triangles, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(mesh->uv[1], Vector2(1, 0));
    EXPECT_EQ(bundle->LoadAsset("m/broken.mesh"), nullptr);  // index out of range
    EXPECT_EQ(bundle->LoadAsset<Font>("f/ui.ttf")->data().size(), 8u);
}

TEST_F(AssetsTest, ReferencesResolveAcrossBundlesAndMaterialsCopy) {
    auto ui = LoadUi();
    ASSERT_NE(ui, nullptr);
    // Without the texture bundle the material loads without its texture (warned).
    auto lonely = ui->LoadAsset<Material>("UI/skin.mat");
    ASSERT_NE(lonely, nullptr);
    EXPECT_EQ(lonely->mainTexture(), nullptr);
    // The material was decoded without its texture, so its bundle is unloaded together with its
    // assets. The bundle loaded next then decodes the material afresh, this time with the texture
    // bundle present.
    ui->Unload(true);

    auto textures = LoadTextures();
    ui = LoadUi();
    auto skin = ui->LoadAsset<Material>("UI/skin.mat");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->shaderName(), "UI/Default");
    EXPECT_FLOAT_EQ(skin->GetFloat("_Cutoff"), 0.25f);
    // The JSON gives three numbers, [1, 0, 0]; the missing alpha becomes 1.
    EXPECT_EQ(skin->color(), Color(1, 0, 0, 1));
    EXPECT_EQ(skin->mainTexture(), textures->LoadAsset<Texture2D>("UI/atlas.png"));

    // The skin is passed as a plain Object, so the result has to be cast back to Material. The
    // copy has its own values, so setting its _Cutoff to 0.75 leaves 0.25 in the original, but
    // both share one texture.
    auto copy = std::dynamic_pointer_cast<Material>(Instantiate(std::shared_ptr<Object>(skin)));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, skin);
    copy->SetFloat("_Cutoff", 0.75f);
    EXPECT_FLOAT_EQ(skin->GetFloat("_Cutoff"), 0.25f);
    EXPECT_EQ(copy->mainTexture(), skin->mainTexture());
}

TEST_F(AssetsTest, TemplatesBuildTreesWithFieldsAndReferences) {
    auto textures = LoadTextures();
    auto ui = LoadUi();
    // The template is found without its extension: "UI/Panel" stands for
    // Assets/GameResources/UI/Panel.prefab.
    auto panelTemplate = ui->LoadAsset<GameObjectTemplate>("UI/Panel");
    ASSERT_NE(panelTemplate, nullptr);
    auto holder = SceneObject::Create("Holder");
    // Moving the parent off the origin shows that the template's position is taken as local. If it
    // were kept as a world position, the panel's local x would read 1 - 10 = -9 instead of 1.
    holder->transform()->SetLocalPosition({10, 0, 0});

    auto panel = Instantiate(panelTemplate, holder->transform());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->name(), "Panel");
    EXPECT_EQ(panel->layer(), 5);
    EXPECT_EQ(panel->transform()->parent(), holder->transform());
    EXPECT_EQ(panel->transform()->localPosition(), Vector3(1, 2, 3));
    EXPECT_NEAR(panel->transform()->localEulerAngles().y, 90, 1e-3);
    EXPECT_EQ(panel->transform()->localScale(), Vector3(2, 2, 2));
    // The two are the object's transform and its Gauge.
    EXPECT_EQ(panel->components().size(), 2u);  // the unknown component was skipped

    auto gauge = panel->GetComponent<Gauge>();
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->sawInAwake, "hp/7/skin");  // fields were in place before Awake
    EXPECT_FLOAT_EQ(gauge->speed, 1.5f);
    EXPECT_TRUE(gauge->loud);
    EXPECT_EQ(gauge->offset, Vector3(1, 0, -1));
    EXPECT_EQ(gauge->tint, Color(1, 0.5f, 0, 1));
    // "enabled" is not among the fields registered for Gauge, yet a template can set it like one.
    EXPECT_FALSE(gauge->enabled());
    EXPECT_EQ(gauge->skin, ui->LoadAsset<Material>("UI/skin.mat"));
    ASSERT_EQ(panel->transform()->childCount(), 1u);
    auto bar = panel->transform()->GetChild(0)->gameObject();
    EXPECT_FALSE(bar->activeSelf());
    EXPECT_EQ(gauge->target.lock(), bar);
    auto barGauge = bar->GetComponent<Gauge>();
    // The references run both ways between parent and child, which works only if they are set
    // after both components have been created.
    EXPECT_EQ(gauge->peer.lock(), barGauge);
    EXPECT_EQ(barGauge->peer.lock(), gauge);
    EXPECT_EQ(barGauge->count, 0);  // "x" does not fit an int: warned, left alone

    // Templates also come from text, and their assets from the loaded bundles.
    std::string error;
    // Here the skin is a bare path string instead of an {"asset": ...} object; both forms give the
    // same shared material.
    auto fromText = GameObjectTemplate::FromJson("T", R"({"name": "Solo", "components": [{"type": "Gauge",
        "fields": {"skin": "UI/skin.mat", "label": "solo"}}]})", &error);
    ASSERT_NE(fromText, nullptr) << error;
    auto solo = Instantiate(fromText);
    EXPECT_EQ(solo->GetComponent<Gauge>()->skin, gauge->skin);
    // Children that are not a list make the whole template fail, whereas an unknown component or
    // an unfitting field value is only skipped.
    EXPECT_EQ(GameObjectTemplate::FromJson("T", R"({"name": "x", "children": 3})", &error), nullptr);
    EXPECT_EQ(GameObjectTemplate::FromJson("T", "[", &error), nullptr);
    // A script's template that nests 300,000 levels is refused before anything walks it.
    const std::string deep = R"({"name": "d", "components": [{"type": "Gauge", "fields": {"label": )" +
                             std::string(300000, '[') + std::string(300000, ']') + "}}]}";
    // The brackets are balanced, so the depth alone is the reason for the refusal, as the message
    // checked next confirms.
    EXPECT_EQ(GameObjectTemplate::FromJson("T", deep, &error), nullptr);
    EXPECT_NE(error.find("deeper than 512 levels"), std::string::npos) << error;
}

TEST_F(AssetsTest, CopiesOfLiveObjectsRemapReferencesInsideTheCopy) {
    auto outside = SceneObject::Create("Outside");
    auto root = SceneObject::Create("Root");
    auto child = Child(root, "Child");
    root->transform()->SetLocalPosition({4, 5, 6});
    child->SetLayer(8);
    auto g = root->AddComponent<Gauge>();
    g->label = "root";
    g->count = 3;
    // The references cover both situations: root to child and child to root stay inside the copied
    // tree, while the child's target lies outside it.
    g->target = child;
    auto cg = child->AddComponent<Gauge>();
    cg->target = outside;
    cg->peer = g;
    cg->SetEnabled(false);

    auto copy = Instantiate(root);
    ASSERT_NE(copy, nullptr);
    // Only the root of a copied live object gets the "(Clone)" suffix; its child keeps its name,
    // and so does a panel built from a template.
    EXPECT_EQ(copy->name(), "Root(Clone)");
    EXPECT_EQ(copy->transform()->localPosition(), Vector3(4, 5, 6));
    auto copyChild = copy->transform()->GetChild(0)->gameObject();
    EXPECT_EQ(copyChild->name(), "Child");
    EXPECT_EQ(copyChild->layer(), 8);
    auto copyGauge = copy->GetComponent<Gauge>();
    // The copied values are in place before the copy's Awake runs, as with templates. The "-" is
    // there because no skin was set.
    EXPECT_EQ(copyGauge->sawInAwake, "root/3/-");
    EXPECT_EQ(copyGauge->target.lock(), copyChild);  // inside: the copy
    auto copyChildGauge = copyChild->GetComponent<Gauge>();
    EXPECT_EQ(copyChildGauge->peer.lock(), copyGauge);
    EXPECT_EQ(copyChildGauge->target.lock(), outside);  // outside: unchanged
    EXPECT_FALSE(copyChildGauge->enabled());

    // Instantiating a component copies its object and gives the copy's component.
    auto viaComponent = std::dynamic_pointer_cast<Gauge>(Instantiate(std::shared_ptr<Object>(cg)));
    ASSERT_NE(viaComponent, nullptr);
    EXPECT_EQ(viaComponent->gameObject()->name(), "Child(Clone)");
}

TEST_F(AssetsTest, UnloadUnusedAssetsReleasesWhatNothingHolds) {
    auto textures = LoadTextures();
    auto ui = LoadUi();
    auto held = ui->LoadAsset<GameObjectTemplate>("UI/Panel");  // holds the material and, through it, the texture
    std::weak_ptr<Object> text;
    {
        AssetBundleBuilder b("extra");
        ASSERT_TRUE(b.AddTextAsset("notes.txt", "n"));
        auto extra = AssetBundle::LoadFromMemory(b.Build());
        auto t = extra->LoadAsset("notes.txt");
        // Only this weak pointer outlives the block. The asset can still be locked afterwards, so
        // dropping the test's pointers does not release it; the collection below does.
        text = t;
        EXPECT_EQ(extra->LoadAsset("notes.txt"), t);
    }
    const int firstId = text.lock()->GetInstanceID();
    auto op = Resources::UnloadUnusedAssets();
    // The call only starts the work; the assets may be counted as released once the operation
    // reports that it is done.
    EXPECT_FALSE(op->isDone());
    ASSERT_TRUE(WaitDone(*op));
    EXPECT_TRUE(text.expired());
    EXPECT_FALSE(held->IsDestroyed());
    auto texture = textures->LoadAsset<Texture2D>("UI/atlas.png");
    EXPECT_FALSE(texture->IsDestroyed());
    // Equality with the material's texture shows that the texture survived the collection; a newly
    // decoded one would be a different object.
    EXPECT_EQ(ui->LoadAsset<Material>("UI/skin.mat")->mainTexture(), texture);
    // The bundle itself is still loaded although the test let go of its pointer, so it is looked
    // up by name. Its text asset was released, and loading it again gives an object with another
    // instance id.
    for (const auto& b : AssetBundle::GetAllLoadedAssetBundles())
        if (b->bundleName() == "extra") {
            EXPECT_NE(b->LoadAsset("notes.txt")->GetInstanceID(), firstId);  // decoded anew
        }

    // Dropping the template frees the chain template -> material -> texture in one collection.
    std::weak_ptr<Texture2D> weakTexture = texture;
    // The test's own strong pointer has to go first, or it would keep the texture alive whatever
    // the collection does. Both bundles remain loaded, so being in a loaded bundle does not by
    // itself keep an asset.
    texture.reset();
    held.reset();
    GC::Collect();
    EXPECT_TRUE(weakTexture.expired());
}

}  // namespace
