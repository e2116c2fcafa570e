// The scene half of the host API as scripts call it: each function in its scene-object and its
// component form, the effects that matter, and the faults that must change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LuaBehaviourTestSupport.h"
#include "lua/EnableComponent.h"
#include "lua/EventTriggerListener.h"
#include "lua/bindings/HostApiBindings.h"
#include "lua/bindings/SceneHostBindings.h"
#include "lua/bindings/UiBindings.h"
#include "platform/engine/assets/AnimationClip.h"
#include "platform/engine/assets/AssetBundleBuilder.h"
#include "platform/engine/camera/Camera.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/physics/SpringBone.h"
#include "platform/engine/renderers/ParticleSystem.h"
#include "platform/engine/renderers/PostProcessProfile.h"
#include "platform/engine/renderers/SpriteRenderer.h"
#include "platform/engine/web/WebView.h"
#include "lua/LuaCallHostFunctionsScene.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/core/Layers.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/Text.h"
#include "platform/luabind/ScriptError.h"
#include "resources/ResourceManager.h"

namespace {

using luatest::Notes;

// Fixture for the scene functions. Tests reach them through the script globals H, the function
// table, and r, which turns numbers into stable text; most results come back as notes or as the
// error text from Run.
class SceneHostTest : public luatest::BehaviourClient {
protected:
    // The host API goes in before the scene half. The bindings are installed once for the suite,
    // ahead of the scripts that SetUp starts for each test.
    static void SetUpTestSuite() {
        BehaviourClient::SetUpTestSuite();
        Zorv::Lua::InstallHostApi();
        Zorv::Lua::InstallUiBindings();
        Zorv::Lua::InstallSceneHostBindings();
    }
    // Starts the scripts anew for each test, so globals set by one do not reach the next. In r,
    // adding 0.5 before the floor rounds to the nearest thousandth: -0.70711 becomes -706.61, then
    // -707, and is noted as -0.707.
    void SetUp() override {
        BehaviourClient::SetUp();
        // r(...) rounds numbers for notes (and makes -0 plain 0).
        StartScripts(R"(
            H = Zorv.Lua.LuaCallHostFunctions
            function r(...)
                local out = {}
                for i, v in ipairs({...}) do
                    out[i] = type(v) == "number" and string.format("%g", math.floor(v * 1000 + 0.5) / 1000) or tostring(v)
                end
                return table.concat(out, " ")
            end
        )");
    }
    // The grey materials as downloaded bundles, where the resource manager loads them from.
    static void InstallGrayMaterials() {
        // The resource list on disk is loaded, extended and saved again, so the entries already in
        // it stay. The assertions here return from this helper alone; the calling test goes on
        // with its failure recorded.
        const std::string listPath = Base::ResourceManager::DataPath + "NewResourceList.ab";
        auto list = Base::ResourceManager::LoadResourceDatas(listPath);
        ASSERT_NE(list, nullptr);
        for (const auto& [name, shader] : {std::pair<std::string, std::string>{"UI/Install/UI-Default_Gray.mat", "UI/Gray"},
                                           {"UI/Install/Sprites-Default_Gray.mat", "Sprites/Gray"}}) {
            // Each material gets a bundle of its own, holding a small JSON text that names its
            // shader.
            engine::AssetBundleBuilder builder(name);
            ASSERT_TRUE(builder.Add("Assets/GameResources/" + name, "Material", R"({"shader": ")" + shader + R"("})"));
            const std::string key = Base::ResourceManager::ResourceKeyOf(name);
            // Indexing the map creates the entry or reuses one already there, so installing twice
            // leaves a single entry for each key.
            Base::NewResourceData& d = (*list->mutable_resources())[key];
            // This must be the same path the asset was added to the bundle under, since it is the
            // link between the list entry and the bundle's content.
            d.set_path("Assets/GameResources/" + name);
            d.set_type(Base::Normal);
            // The file name is derived from the same key as the list entry, with an empty second
            // argument; both sides must agree or the manager looks for a file that is not there.
            const std::string file = Base::ResourceManager::DataPath + Base::ResourceManager::GetResourceFileName(key, "");
            testsupport::WriteFile(file, luatest::Text(builder.Build()));
        }
        // The list has to be on disk before LoadResourceList reads it. The check after that proves
        // the whole chain by loading one of the materials.
        ASSERT_TRUE(Base::ResourceManager::SaveResourceDatas(listPath, *list));
        Base::ResourceManager::Instance().LoadResourceList();
        ASSERT_NE(Base::ResourceManager::UIMaterialGray(), nullptr);
    }
    // Runs a chunk; the script error's text, or "" when it ran.
    static std::string Run(const std::string& code) {
        // Returning the text rather than letting the error escape lets a test compare with "" and
        // so print the script's own message when it fails.
        try {
            LuaManager::Instance().LuaEnv()->DoString(code, "test");
        } catch (const luabind::ScriptError& e) {
            return e.message();
        }
        return {};
    }
    // Makes an object with a UI rectangle, at the top of the scene or below the parent.
    // RectTransform::Of is called for its effect, as its result is dropped, and it comes before
    // the object is hung under its parent.
    std::shared_ptr<engine::SceneObject> Ui(const std::string& name, const std::shared_ptr<engine::SceneObject>& parent = {}) {
        auto go = parent ? engine::SceneObject::Create(name) : Object(name);
        engine::RectTransform::Of(*go);
        if (parent) go->transform()->SetParent(parent->transform(), false);
        return go;
    }
};

TEST_F(SceneHostTest, TransformsTakeNumbersAndGiveOutValuesInBothForms) {
    auto parent = Object("Parent");
    auto child = engine::SceneObject::Create("Child");
    child->transform()->SetParent(parent->transform(), false);
    // Setters and getters alternate between the object and its transform, so each value written
    // through one form is mostly read back through the other.
    ASSERT_EQ(Run(R"(
        local parent, child = engine.SceneObject.Find("Parent"), engine.SceneObject.Find("Parent/Child")
        H.SetPosition(parent, 10, 0, 0)
        H.SetLocalPosition(child.transform, 1, 2, 3)
        note("world", r(H.GetPosition(child)))
        note("local", r(H.GetLocalPosition(child.transform)))
        H.SetPosition(child, 0, 0, 0)
        note("moved", r(H.GetLocalPosition(child)))
        H.SetLocalScale(child.transform, 2, 3, 4)
        note("scale", r(H.GetLocalScale(child)))
        H.SetLocalEulerAngles(parent, 0, 90, 0)
        note("euler", r(H.GetLocalEulerAngles(parent.transform)))
        H.SetEulerAngles(child, 0, 90, 0)
        note("child euler", r(H.GetLocalEulerAngles(child)))
        H.SetRotation(child.transform, 0, 0, 0, 1)
        note("rotation", r(H.GetRotation(child)))
        note("local rotation", r(H.GetLocalRotation(child.transform)))
        H.SetLocalRotation(parent, 0, 0, 0, 2)
        note("normalised", r(H.GetLocalRotation(parent)))
        note("parent euler", r(H.GetEulerAngles(parent.transform)))
    )"), "");
    // The child at local (1, 2, 3) below a parent at x 10 is at world x 11, and moving it to the
    // world origin makes its local x -10. With the parent turned 90 degrees about y, a child
    // turned the same in the world has no local turn. A child without world rotation needs the
    // opposite turn, y = -sin 45 = -0.707 and w = cos 45 = 0.707. The quaternion (0, 0, 0, 2) is
    // scaled to length one.
    const std::vector<std::string> expected = {
        "world 11 2 3",       "local 1 2 3",   "moved -10 0 0",          "scale 2 3 4",
        "euler 0 90 0",       "child euler 0 0 0",
        "rotation 0 0 0 1",   "local rotation 0 -0.707 0 0.707",
        "normalised 0 0 0 1", "parent euler 0 0 0"};
    EXPECT_EQ(Notes(), expected);
}

TEST_F(SceneHostTest, ComponentsByTypeNameInBothForms) {
    auto panel = Ui("Panel");
    auto shown = Ui("Shown", panel);
    auto hidden = Ui("Hidden", panel);
    // An inactive child with an image tells the two searches apart: the one for a list of
    // components counts it, and the one for a single component passes over it.
    hidden->SetActive(false);
    hidden->AddComponent<engine::Image>();
    // rawequal with nil proves that the script gets a real nil and not a handle that merely
    // compares equal to it. It also shows that looking up a component twice gives back the same
    // handle.
    ASSERT_EQ(Run(R"(
        local panel = engine.SceneObject.Find("Panel")
        local image = H.AddComponent(panel, "Image")
        note("added", image ~= nil, rawequal(H.AddComponent(image, "NoSuchType"), nil))
        local shown = panel.transform:Find("Shown")
        H.AddComponent(shown, "engine.UI.Text")
        note("in children", H.GetComponentsInChildren(panel, "Image").Length, H.GetComponentsInChildren(image, "Graphic").Length)
        note("active only", rawequal(H.GetComponentInChildren(panel.transform:Find("Hidden"), "Image"), nil),
             H.GetComponentInChildren(shown, "Graphic").text ~= nil)
        note("in parent", rawequal(H.GetComponentInParent(shown, "Image"), image))
        note("all", H.GetComponents(panel, "Component").Length, H.GetComponents(panel, "Nope").Length)
        local quiet = H.AddLuaComponent(shown.gameObject, "Quiet")
        note("lua", rawequal(H.GetLuaComponent(shown, "Quiet"), quiet), rawequal(H.GetLuaComponent(panel, "Quiet"), nil))
        local drag = H.AddDragableLuaComponent(panel, "Pointer")
        local trigger = H.AddTriggerLuaComponent(panel, "Contacts")
        note("kinds", H.GetComponents(panel, "LuaDragableBehaviour")[0].luaObj == drag,
             H.GetComponents(panel, "LuaTriggerBehaviour")[0].luaObj == trigger)
    )"), "");
    // Two images, one of them on the hidden child, and the new text make three graphics. "all 2"
    // is the panel's rectangle and its image, and an unknown type gives an empty array rather than
    // an error. The ":new" notes come from the script objects as they are made, ahead of the note
    // that reports on them. "Quiet" sits on the child, and asking the panel for it gives nil, so
    // that lookup does not go down the tree.
    const std::vector<std::string> expected = {"added true true", "in children 2 3", "active only true true",
                                               "in parent true", "all 2 0",  "Quiet:new", "lua true true",
                                               "Pointer:new", "Contacts:new", "kinds true true"};
    EXPECT_EQ(Notes(), expected);
}

TEST_F(SceneHostTest, ActivityColourAndUiRectangles) {
    auto panel = Ui("Panel");
    auto image = panel->AddComponent<engine::Image>();
    // ShowComponent is called twice with false to show that it sets the state and does not toggle
    // it. It hides the object that the image is on, as the note of activeSelf shows, and SetActive
    // through the image brings that object back.
    ASSERT_EQ(Run(R"(
        local panel = engine.SceneObject.Find("Panel")
        local image = panel:GetComponent("Image")
        H.SetColor(image, 0.5, 0.25, 1, 0.75)
        H.SetSizeDelta(image.transform, 100, 40)
        H.SetAnchoredPosition(panel.transform, 5, 6)
        note(r(H.GetLocalPosition(panel)))
        H.SetAnchoredPosition3D(panel.transform, 7, 8, 9)
        H.ShowComponent(image, false)
        H.ShowComponent(image, false)
        note(panel.activeSelf)
        H.SetActive(image, true)
    )"), "");
    // These values are read from the host's side, so a setter and a getter that were wrong in the
    // same way could not hide each other. The noted position is from before the 3D setter ran,
    // which is why it still shows 5 and 6.
    EXPECT_EQ(image->color, engine::Color(0.5f, 0.25f, 1, 0.75f));
    auto rect = engine::RectTransform::Of(*panel);
    EXPECT_EQ(rect->sizeDelta(), engine::Vector2(100, 40));
    EXPECT_EQ(rect->anchoredPosition3D(), engine::Vector3(7, 8, 9));
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_EQ(Notes(), (std::vector<std::string>{"5 6 0", "false"}));
}

TEST_F(SceneHostTest, SetLayerWalksTheTreeAndKeepsIgnoreRaycast) {
    // The tree is Root with Ignored and Effect below it, and Below under Ignored. This places a
    // node that takes the new layer underneath one that keeps its own.
    auto root = Object("Root");
    auto ignored = engine::SceneObject::Create("Ignored");
    auto below = engine::SceneObject::Create("Below");
    ignored->transform()->SetParent(root->transform(), false);
    below->transform()->SetParent(ignored->transform(), false);
    ignored->SetLayer(engine::Layers::IgnoreRaycast);
    auto effect = engine::SceneObject::Create("Effect");
    effect->transform()->SetParent(root->transform(), false);
    effect->AddComponent<engine::ParticleSystem>();
    const int roles = engine::Layers::NameToLayer("Roles");
    // The layer's number is looked up by name and pasted into the script, so the test does not
    // depend on where "Roles" stands in the layer table.
    ASSERT_EQ(Run("H.SetLayer(engine.SceneObject.Find('Root').transform, " + std::to_string(roles) + ")"), "");
    EXPECT_EQ(root->layer(), roles);
    EXPECT_EQ(ignored->layer(), engine::Layers::IgnoreRaycast);
    // The walk goes on below a node it leaves alone, so Below changes although its parent did not.
    EXPECT_EQ(below->layer(), roles);
    // A particle system under a tree moved to "Roles" goes to "RoleEffect" instead of the layer
    // asked for.
    EXPECT_EQ(effect->layer(), engine::Layers::NameToLayer("RoleEffect"));
}

TEST_F(SceneHostTest, EnableControlGreysOnceAndRestoresOnlyWhatItGreyed) {
    // The grey materials must be loadable before the first control is disabled, as they are
    // compared by identity below.
    InstallGrayMaterials();
    const auto gray = Base::ResourceManager::UIMaterialGray();
    auto button = Ui("Button");
    auto image = button->AddComponent<engine::Image>();
    auto label = Ui("Label", button)->AddComponent<engine::Text>();
    auto listener = EventTriggerListener::Get(button);
    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button'), true, false)"), "");  // never disabled
    // Enabling a control that was never disabled adds no marker component, so objects in their
    // normal state are left untouched.
    EXPECT_EQ(button->GetComponent<EnableComponent>(), nullptr);
    EXPECT_EQ(image->material, nullptr);

    // Disabled with its events kept: grey, flagged, the relay still on.
    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button'), false, true)"), "");
    EXPECT_EQ(image->material, gray);
    // Text gets a grey material of its own, different from the one that images share.
    EXPECT_EQ(label->material, Base::ResourceManager::TextMaterialGray());
    EXPECT_EQ(gray->GetFloat("_IsGray"), 1);
    EXPECT_TRUE(listener->m_Enabled);
    // The marker's enabled flag holds the state: false means the control is greyed now. It is what
    // lets the next call see that there is nothing left to do.
    ASSERT_FALSE(button->GetComponent<EnableComponent>()->enabled());

    // A second disable changes nothing, even a graphic given its own material since.
    auto own = engine::Material::Create("UI/Own");
    label->material = own;
    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button').transform, false, false)"), "");
    EXPECT_EQ(label->material, own);
    // This call asked for the events to go off as well, yet the relay is still on: on a control
    // already disabled, the call returns without looking at its last argument.
    EXPECT_TRUE(listener->m_Enabled);

    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button'):GetComponent('Image'), true, false)"), "");
    // Enabling clears the material where it is still the grey one. The label has been given
    // another since, and keeps it.
    EXPECT_EQ(image->material, nullptr);
    EXPECT_EQ(label->material, own);
    // The marker stays on the object with its flag turned on, so a later disable starts from a
    // known state.
    EXPECT_TRUE(button->GetComponent<EnableComponent>()->enabled());

    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button'), false, false)"), "");
    // Now the control was enabled beforehand, so the last argument takes effect and the relay is
    // turned off; enabling turns it on again.
    EXPECT_FALSE(listener->m_Enabled);
    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button'), true, false)"), "");
    EXPECT_TRUE(listener->m_Enabled);

    // SetMaterialGray: the marker, the object's own graphic and those of its active children.
    auto other = Ui("Other");
    auto otherImage = other->AddComponent<engine::Image>();
    auto hidden = Ui("Hidden", other);
    hidden->SetActive(false);
    auto hiddenImage = hidden->AddComponent<engine::Image>();
    // The hidden child must keep its empty material, since the walk covers active children only.
    // The marker is added here too, although EnableControl was never called on this object.
    ASSERT_EQ(Run("H.SetMaterialGray(engine.SceneObject.Find('Other').transform)"), "");
    EXPECT_NE(other->GetComponent<EnableComponent>(), nullptr);
    EXPECT_EQ(otherImage->material, gray);
    EXPECT_EQ(hiddenImage->material, nullptr);
}

// A long-note template: Body with Start and End (each with an Image child), StartPoint, EndPoint
// and Bridge.
TEST_F(SceneHostTest, LongNotesLayOutTheirPartsByLaneAndNeighbours) {
    auto lane = Ui("Lane");
    auto note = Ui("Note");
    auto body = Ui("Body", note);
    // The inner call makes the part below Body, and the outer one hangs an Image child under that
    // part.
    for (const char* part : {"Start", "End"}) Ui("Image", Ui(part, body));
    for (const char* part : {"StartPoint", "EndPoint", "Bridge"}) Ui(part, body);
    auto first = Ui("First", lane);
    // Looks the part up by name on each call. It goes through Body, which keeps its children when
    // the note is moved to the lane.
    auto part = [&](const char* name) { return body->transform()->Find(name)->gameObject(); };
    auto bridge = engine::RectTransform::Of(*part("Bridge"));

    // One layout to check: the note's lane, the lane of the note it follows, and the bridge height
    // and x offset that should come out.
    struct Case {
        int key, fatherkey;
        float height, x;
    };
    // The bridge is 220 high for each lane between the two: from 1 to 2 is one lane, 220, and from
    // 5 to 2 is three, 3 * 220 = 660. The offset is zero or minus the height. Lane 2 needs it when
    // the other note's lane is higher, and lane 5 when it is lower, so the two are mirror images.
    for (const Case c : {Case{2, 1, 220, 0}, Case{2, 5, 660, -660}, Case{5, 6, 220, 0}, Case{5, 2, 660, -660}}) {
        // After the first case the note hangs under the lane, and the plain name still finds it,
        // so the same note is laid out again each time. Height and offset must therefore be set on
        // every call, the zero offset included, or case three would keep the -660 of case two.
        const std::string call = "H.InitJYLongNote(engine.SceneObject.Find('Note'), engine.SceneObject.Find('Lane'), " +
                                 std::to_string(c.key) + ", 3, 4, false, true, 100, " + std::to_string(c.fatherkey) + ")";
        ASSERT_EQ(Run(call), "");
        EXPECT_EQ(bridge->sizeDelta(), engine::Vector2(25, c.height)) << c.key << " after " << c.fatherkey;
        EXPECT_EQ(bridge->anchoredPosition(), engine::Vector2(c.x, 0)) << c.key << " after " << c.fatherkey;
    }
    EXPECT_EQ(note->transform()->parent(), lane->transform());
    // The lane already had the child First, so index 0 means that the note is put in front of its
    // siblings and not at the end.
    EXPECT_EQ(note->transform()->GetSiblingIndex(), 0);
    EXPECT_EQ(engine::RectTransform::Of(*note)->anchoredPosition3D(), engine::Vector3(3, 4, 0));
    // Body takes the length argument, 100, as its height and the same width of 25 as the bridge.
    EXPECT_EQ(engine::RectTransform::Of(*body)->sizeDelta(), engine::Vector2(25, 100));
    // The state checked from here on is what the last case left behind, with key 5 and the flags
    // false and true. The first flag hides Start, and StartPoint is shown in its place.
    EXPECT_NEAR(part("Start")->transform()->localEulerAngles().z, 10, 1e-3);  // lane 5
    EXPECT_FALSE(part("Start")->activeSelf());
    EXPECT_TRUE(part("StartPoint")->activeSelf());
    EXPECT_TRUE(part("End")->activeSelf());

    // Zero length with both neighbours: no start or end point.
    ASSERT_EQ(Run("H.InitJYLongNote(engine.SceneObject.Find('Lane/Note'), engine.SceneObject.Find('Lane'), 1, 0, 0, "
                  "true, true, 0, 1)"),
              "");
    // The earlier calls left these parts shown, so the call has to hide them itself. The bridge
    // stays, as it joins the note to its neighbour even when the note has no length.
    EXPECT_FALSE(part("StartPoint")->activeSelf());
    EXPECT_FALSE(part("EndPoint")->activeSelf());
    EXPECT_FALSE(part("End")->activeSelf());
    EXPECT_TRUE(part("Bridge")->activeSelf());
}

// A long-note template: Body with Start and End (each with an Image child), StartPoint, EndPoint
// and Bridge, below `note`.
void BuildNoteTemplate(const std::shared_ptr<engine::SceneObject>& note) {
    // Makes one named child with a UI rectangle and hands it back, so that calls can be nested to
    // build a part and its Image in one line. It captures nothing and takes the parent each time.
    auto part = [](const char* name, const std::shared_ptr<engine::SceneObject>& parent) {
        auto go = engine::SceneObject::Create(name);
        engine::RectTransform::Of(*go);
        go->transform()->SetParent(parent->transform(), false);
        return go;
    };
    engine::RectTransform::Of(*note);
    auto body = part("Body", note);
    for (const char* name : {"Start", "End"}) part("Image", part(name, body));
    for (const char* name : {"StartPoint", "EndPoint", "Bridge"}) part(name, body);
}

// One script calls every function of the scene half, each in the forms it has, and checks what
// each did; the host checks what a script cannot see.
TEST_F(SceneHostTest, EveryFunctionInEachOfItsFormsRunsAndDoesItsWork) {
    InstallGrayMaterials();
    // The camera checks depend on this size: the middle of the view is the screen point (640,
    // 360), and the viewport corner (1, 1) is (1280, 720).
    engine::Screen::SetResolution(1280, 720);
    auto cameraObject = Object("Main Camera");
    // The camera stays at the origin, looking along z, so a point at (0, 0, 10) falls in the
    // middle of the screen at depth 10. The name board calls get this one camera for both of their
    // camera arguments, and the point they are given therefore comes back unchanged.
    cameraObject->AddComponent<engine::Camera>();
    auto cube = Object("Cube");
    cube->transform()->SetPosition({0, 0, 10});
    // The box is 2 deep around z 10, so its front face is at z 9. A ray from the origin hits at
    // distance 9 with a range of 100, and finds nothing with a range of 5.
    cube->AddComponent<engine::BoxCollider>()->SetSize({2, 2, 2});
    // The cube was moved through its transform, and the physics side has to take that over before
    // the script casts its rays.
    engine::Physics::SyncTransforms();
    auto avatar = Object("Avatar");
    auto hair = engine::SceneObject::Create("Hair");
    hair->transform()->SetParent(avatar->transform(), false);
    // The spring bone is on the child, so the one result the script gets for Avatar shows that
    // GetSpringBones searches below the object it is given.
    hair->AddComponent<engine::SpringBone>();
    auto web = Object("Web");
    auto view = web->AddComponent<engine::WebView>();
    web->SetActive(false);
    auto post = Object("Post")->AddComponent<engine::PostProcessProfile>();
    // Bloom is the one setting in the profile; asking for Vignette must then give nil and no
    // error.
    post->AddSettings("Bloom");
    auto sprite = Object("Sprite")->AddComponent<engine::SpriteRenderer>();
    sprite->drawMode = engine::SpriteRenderer::DrawMode::Sliced;
    BuildNoteTemplate(Ui("Note"));
    Ui("Lane");
    auto base = engine::RuntimeAnimatorController::Create("Base", {engine::AnimationClip::Create("Idle")});
    // The override controller starts with Idle from its base. Once the script has set another clip
    // for that name, looking up "Idle" must return Wave: clips are found by the name of the
    // original, not of the replacement.
    auto controller = engine::AnimatorOverrideController::Create("Override", base);
    int quits = 0;
    // Replaces quitting the program with a counter, as the script presses a key in the web view
    // that leads here. The handler refers to a local variable and must be taken out again before
    // the test returns.
    Zorv::Lua::LuaCallHostScene::SetQuitGame([&] { ++quits; });
    luabind::Environment& env = *LuaManager::Instance().LuaEnv();
    env.SetGlobal("CONTROLLER", luabind::Value::Object(controller));
    env.SetGlobal("WAVE", luabind::Value::Object(engine::AnimationClip::Create("Wave")));
    env.SetGlobal("WEB_OBJECT", luabind::Value::Object(web));  // inactive: Find does not see it

    // check raises its error at level 2, so the message points at the line that called it and the
    // comparison with "" prints which check failed. The panel has no parent, so world and local
    // values agree and one loop can serve all five setters. The second form writes 4, 5, 6 over 1,
    // 2, 3, so a setter that did nothing would be noticed. Loading the zorv link is a message to
    // the script, and an address that is refused still leaves the view shown.
    ASSERT_EQ(Run(R"(
        local function near(a, b) return math.abs(a - b) < 1e-3 end
        local function check(what, ok) if not ok then error(what, 2) end end
        local find = engine.SceneObject.Find
        local camera = find("Main Camera"):GetComponent("Camera")

        -- Components by type name, in both forms.
        local panel = engine.SceneObject.Create("Panel")
        ROOT = panel
        local image = H.AddComponent(panel, "Image")
        check("AddComponent", image ~= nil and H.AddComponent(image, "CanvasGroup") ~= nil)
        check("GetComponents", H.GetComponents(panel, "Image").Length == 1 and H.GetComponents(image, "Image")[0] == image)
        check("GetComponentInChildren", H.GetComponentInChildren(panel, "Image") == image and
                                        H.GetComponentInChildren(image.transform, "Image") == image)
        check("GetComponentInParent", H.GetComponentInParent(panel, "Image") == image and
                                      H.GetComponentInParent(image, "Image") == image)
        check("GetComponentsInChildren", H.GetComponentsInChildren(panel, "Image").Length == 1 and
                                         H.GetComponentsInChildren(image, "Image").Length == 1)
        local quiet = H.AddLuaComponent(panel, "Quiet")
        local pointer = H.AddDragableLuaComponent(panel, "Pointer")
        local contacts = H.AddTriggerLuaComponent(panel, "Contacts")
        check("Add*LuaComponent", quiet.name == "Quiet" and pointer.name == "Pointer" and contacts.name == "Contacts")
        check("GetLuaComponent", H.GetLuaComponent(panel, "Pointer") == pointer and
                                 H.GetLuaComponent(image, "Contacts") == contacts)

        -- Transforms, in both forms.
        local t = panel.transform
        local setters = {
            {"Position", 3}, {"LocalPosition", 3}, {"LocalScale", 3}, {"EulerAngles", 3}, {"LocalEulerAngles", 3},
        }
        for _, s in ipairs(setters) do
            H["Set" .. s[1]](panel, 1, 2, 3)
            local x, y, z = H["Get" .. s[1]](image)
            check(s[1] .. " object form", near(x, 1) and near(y, 2) and near(z, 3))
            H["Set" .. s[1]](t, 4, 5, 6)
            x, y, z = H["Get" .. s[1]](panel)
            check(s[1] .. " component form", near(x, 4) and near(y, 5) and near(z, 6))
        end
        H.SetLocalEulerAngles(panel, 0, 0, 0)
        H.SetRotation(panel, 0, 0, 1, 0)
        local x, y, z, w = H.GetRotation(t)
        check("Rotation", near(z, 1) and near(w, 0))
        H.SetLocalRotation(t, 0, 0, 0, 1)
        x, y, z, w = H.GetLocalRotation(panel)
        check("LocalRotation", near(w, 1))

        -- Activity, layers, colours, UI rectangles.
        H.SetActive(image, false)
        check("SetActive", not panel.activeSelf)
        H.ShowComponent(image, true)
        check("ShowComponent", panel.activeSelf)
        H.SetLayer(panel, 5)
        check("SetLayer", panel.layer == 5)
        H.SetLayer(t, 0)
        check("SetLayer transform", panel.layer == 0)
        H.SetColor(image, 1, 0, 0, 1)
        check("SetColor", image.color.r == 1 and image.color.g == 0)
        H.SetSizeDelta(t, 30, 40)
        check("SetSizeDelta", t.sizeDelta.x == 30 and t.sizeDelta.y == 40)
        H.SetAnchoredPosition(t, 7, 8)
        check("SetAnchoredPosition", t.anchoredPosition.x == 7)
        H.SetAnchoredPosition3D(t, 7, 8, 9)
        check("SetAnchoredPosition3D", t.anchoredPosition3D.z == 9)

        -- Sprites, ray casts, animation, spring bones, post-processing.
        local sprite = find("Sprite"):GetComponent("SpriteRenderer")
        H.SetSize(sprite, 3, 4)
        check("SetSize", sprite.size.x == 3 and sprite.size.y == 4)
        local hit, info = H.Raycast(engine.Ray(engine.Vector3(0, 0, 0), engine.Vector3(0, 0, 1)), 100)
        check("Raycast", hit and near(info.distance, 9) and info.gameObject.name == "Cube")
        check("Raycast short", not H.Raycast(engine.Ray(engine.Vector3(0, 0, 0), engine.Vector3(0, 0, 1)), 5))
        check("GetAnimationClip", H.GetAnimationClip(CONTROLLER, "Idle").name == "Idle")
        H.SetAnimationClip(CONTROLLER, "Idle", WAVE)
        check("SetAnimationClip", H.GetAnimationClip(CONTROLLER, "Idle") == WAVE)
        local avatar = find("Avatar")
        check("GetSpringBones", H.GetSpringBones(avatar).Length == 1 and H.GetSpringBones(avatar.transform).Length == 1)
        local profile = find("Post"):GetComponent("PostProcessProfile")
        check("GetSetting", H.GetSetting(profile, "Bloom") ~= nil and H.GetSetting(profile, "Vignette") == nil)

        -- Camera conversions and name boards.
        x, y, z = H.WorldToScreenPoint(camera, 0, 0, 10)
        check("WorldToScreenPoint", near(x, 640) and near(y, 360) and near(z, 10))
        x, y, z = H.ScreenToWorldPoint(camera, 640, 360, 10)
        check("ScreenToWorldPoint", near(x, 0) and near(y, 0) and near(z, 10))
        x, y, z = H.WorldToViewportPoint(camera, 0, 0, 10)
        check("WorldToViewportPoint", near(x, 0.5) and near(y, 0.5))
        x, y, z = H.ViewportToWorldPoint(camera, 0.5, 0.5, 10)
        check("ViewportToWorldPoint", near(x, 0) and near(z, 10))
        x, y, z = H.ScreenToViewportPoint(camera, 1280, 720, 3)
        check("ScreenToViewportPoint", near(x, 1) and near(y, 1) and near(z, 3))
        x, y, z = H.ViewportToScreenPoint(camera, 1, 0, 3)
        check("ViewportToScreenPoint", near(x, 1280) and near(y, 0))
        local board = engine.SceneObject.Create("Board")
        H.UpdateNameBoardPosition(board, 1, 2, 10, camera, camera)
        x, y, z = H.GetPosition(board)
        check("UpdateNameBoardPosition", near(x, 1) and near(y, 2) and near(z, 10))
        x, y, z = H.UpdateNameBoardPositionByXYZ(board.transform, 2, 1, 10, camera, camera)
        check("UpdateNameBoardPositionByXYZ returns the point", x == 2 and y == 1 and z == 10)
        check("UpdateNameBoardPositionByXYZ moves", near(H.GetPosition(board), 2))
        engine.Object.Destroy(board)

        -- The disabled look, in both forms.
        H.SetMaterialGray(panel)
        H.SetMaterialGray(image)
        check("SetMaterialGray", image.material ~= nil and panel:GetComponent("EnableComponent") ~= nil)
        H.EnableControl(panel, false, false)
        check("EnableControl", not panel:GetComponent("EnableComponent").enabled)
        H.EnableControl(image, true, false)
        check("EnableControl component", panel:GetComponent("EnableComponent").enabled)
        H.EnableSprite(sprite, false)
        check("EnableSprite", sprite.material ~= nil and sprite.material:GetFloat("_IsGray") == 1)
        H.EnableSprite(find("Sprite"), true)
        check("EnableSprite on", sprite.material:GetFloat("_IsGray") == 0)

        -- Long notes.
        local note, lane = find("Note"), find("Lane")
        H.SetUpJYNote(note, lane, 1, 2)
        check("SetUpJYNote", note.transform.parent == lane.transform and note.transform.anchoredPosition.x == 1)
        H.InitJYLongNote(note.transform, lane.transform, 2, 0, 0, false, true, 50, 1)
        check("InitJYLongNote", note.transform:Find("Body/Bridge").sizeDelta.y == 220)

        -- The web view, in both forms; an object without one answers false.
        check("no web view", H.InitWebView(panel, nil) == false and H.ShowWebView(image, "http://x/") == false)
        MESSAGES = {}
        local view = nil
        check("InitWebView", H.InitWebView(WEB_OBJECT, function(m) MESSAGES[#MESSAGES + 1] = m.path .. ":" .. m.args.x end))
        view = WEB_OBJECT:GetComponent("WebView")
        check("WebViewAddUrlScheme", H.WebViewAddUrlScheme(view, "zorv") and view:HasUrlScheme("zorv"))
        view:Load("zorv://close?x=1")
        check("ShowWebView", H.ShowWebView(WEB_OBJECT, "ftp://refused/") and view.isShowing and WEB_OBJECT.activeSelf)
        check("RefreshWebView", H.RefreshWebView(view))
        check("WebViewRemoveUrlScheme", H.WebViewRemoveUrlScheme(WEB_OBJECT, "zorv") and not view:HasUrlScheme("zorv"))
        view:PressKey(4)
        check("HideWebView", H.HideWebView(view) and not view.isShowing and not WEB_OBJECT.activeSelf)
    )"), "");
    // A frame has to pass before the results of the web view calls are checked.
    Frames(1);
    // InitWebView is what sets these: no back button, no zoom and a fully transparent background.
    // The script has no check for them, so they are read here.
    EXPECT_FALSE(view->backButtonEnabled);
    EXPECT_FALSE(view->zoomEnabled);
    EXPECT_EQ(view->backgroundColor, engine::Color(0, 0, 0, 0));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(Run("assert(#MESSAGES == 1 and MESSAGES[1] == 'close:1', table.concat(MESSAGES, ','))"), "");
    // The script made this panel itself, without the fixture's Object helper, so it is also
    // destroyed by hand.
    EXPECT_EQ(Run("engine.Object.Destroy(ROOT)"), "");
    Zorv::Lua::LuaCallHostScene::SetQuitGame({});
}

// Each bad call is a script error that names the function, and the object is as it was.
TEST_F(SceneHostTest, BadCallsAreScriptErrorsNamingTheFunctionAndChangeNothing) {
    auto go = Object("Target");
    // A position without zeros lets the check at the end notice a call that wrote some of its
    // arguments before failing; most of the bad calls pass zeros.
    go->transform()->SetPosition({1, 2, 3});
    auto gone = Object("Gone");
    auto goneImage = gone->AddComponent<engine::Image>();
    // The script takes its handle while the image is alive and keeps it in a global, so that after
    // the object is destroyed the calls below can be given a stale handle.
    ASSERT_EQ(Run("GONE_IMAGE = engine.SceneObject.Find('Gone'):GetComponent('Image')"), "");
    engine::Object::DestroyImmediate(gone);
    // One bad call, the function name its message must contain, and a piece of the reason it must
    // give.
    struct Case {
        const char* call;
        const char* function;
        const char* why;
    };
    // The calls cover nil, a destroyed object, a missing argument, a wrong type, a value out of
    // range and an object that lacks the needed part. Four zeros cannot be scaled to a rotation of
    // length one, and Target has none of the children a long note is laid out from.
    const Case cases[] = {
        {"H.SetPosition(nil, 0, 0, 0)", "SetPosition", "nil"},
        {"H.SetPosition(GONE_IMAGE, 0, 0, 0)", "SetPosition", "destroyed"},
        {"H.SetPosition(T, 0, 0)", "SetPosition", "takes 4 arguments, got 3"},
        {"H.SetPosition(T, 'x', 0, 0)", "SetPosition", "number expected"},
        {"H.SetPosition('Target', 0, 0, 0)", "SetPosition", "expected"},
        {"H.SetRotation(T, 0, 0, 0, 0)", "SetRotation", "zero rotation"},
        {"H.GetPosition(engine.Vector3(0, 0, 0))", "GetPosition", "expected"},
        {"H.AddLuaComponent(T.transform, 'Quiet')", "AddLuaComponent", "scene object expected"},
        {"H.SetColor(T.transform, 1, 1, 1, 1)", "SetColor", "UI graphic"},
        {"H.SetSizeDelta(T, 1, 1)", "SetSizeDelta", "no UI rectangle"},
        {"H.SetLayer(T, 32)", "SetLayer", "no layer 32"},
        {"H.GetComponents(GONE_IMAGE, 'Image')", "GetComponents", "destroyed"},
        {"H.InitJYLongNote(T, T, 1, 0, 0, false, false, 10, 1)", "InitJYLongNote", "no child"},
        {"H.WorldToScreenPoint(nil, 0, 0, 0)", "WorldToScreenPoint", "camera is nil"},
        {"H.UpdateNameBoardPosition(T, 0, 0, 0, nil, nil)", "UpdateNameBoardPosition", "camera is nil"},
        {"H.SetSize(T, 1, 1)", "SetSize", "sprite renderer expected"},
        {"H.GetSetting(nil, 'Bloom')", "GetSetting", "post-processing profile expected"},
        {"H.Raycast(nil, 10)", "Raycast", "engine.Ray expected"},
        {"H.InitWebView(nil, nil)", "InitWebView", "nil"},
    };
    for (const Case& c : cases) {
        // Target is looked up anew in each chunk. A call that wrongly succeeds gives an empty
        // text, in which neither piece can be found, so it fails both checks below.
        const std::string error = Run(std::string("T = engine.SceneObject.Find('Target'); ") + c.call);
        EXPECT_NE(error.find(c.function), std::string::npos) << c.call << " -> " << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.call << " -> " << error;
    }
    EXPECT_EQ(go->transform()->position(), engine::Vector3(1, 2, 3));
    // The one component is the transform: the failed calls for UI rectangles, script components
    // and web views must not leave a half-made component behind.
    EXPECT_EQ(go->components().size(), 1u);
    EXPECT_EQ(go->layer(), 0);
}

}  // namespace
