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
#include "platform/engine/assets/AssetBundleBuilder.h"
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

class SceneHostTest : public luatest::BehaviourClient {
protected:
    static void SetUpTestSuite() {
        BehaviourClient::SetUpTestSuite();
        Zorv::Lua::InstallHostApi();
        Zorv::Lua::InstallUiBindings();
        Zorv::Lua::InstallSceneHostBindings();
    }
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
        const std::string listPath = Base::ResourceManager::DataPath + "NewResourceList.ab";
        auto list = Base::ResourceManager::LoadResourceDatas(listPath);
        ASSERT_NE(list, nullptr);
        for (const auto& [name, shader] : {std::pair<std::string, std::string>{"UI/Install/UI-Default_Gray.mat", "UI/Gray"},
                                           {"UI/Install/Sprites-Default_Gray.mat", "Sprites/Gray"}}) {
            engine::AssetBundleBuilder builder(name);
            ASSERT_TRUE(builder.Add("Assets/GameResources/" + name, "Material", R"({"shader": ")" + shader + R"("})"));
            const std::string key = Base::ResourceManager::ResourceKeyOf(name);
            Base::NewResourceData& d = (*list->mutable_resources())[key];
            d.set_path("Assets/GameResources/" + name);
            d.set_type(Base::Normal);
            const std::string file = Base::ResourceManager::DataPath + Base::ResourceManager::GetResourceFileName(key, "");
            testsupport::WriteFile(file, luatest::Text(builder.Build()));
        }
        ASSERT_TRUE(Base::ResourceManager::SaveResourceDatas(listPath, *list));
        Base::ResourceManager::Instance().LoadResourceList();
        ASSERT_NE(Base::ResourceManager::UIMaterialGray(), nullptr);
    }
    // Runs a chunk; the script error's text, or "" when it ran.
    static std::string Run(const std::string& code) {
        try {
            LuaManager::Instance().LuaEnv()->DoString(code, "test");
        } catch (const luabind::ScriptError& e) {
            return e.message();
        }
        return {};
    }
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
    hidden->SetActive(false);
    hidden->AddComponent<engine::Image>();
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
    const std::vector<std::string> expected = {"added true true", "in children 2 3", "active only true true",
                                               "in parent true", "all 2 0",  "Quiet:new", "lua true true",
                                               "Pointer:new", "Contacts:new", "kinds true true"};
    EXPECT_EQ(Notes(), expected);
}

TEST_F(SceneHostTest, ActivityColourAndUiRectangles) {
    auto panel = Ui("Panel");
    auto image = panel->AddComponent<engine::Image>();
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
    EXPECT_EQ(image->color, engine::Color(0.5f, 0.25f, 1, 0.75f));
    auto rect = engine::RectTransform::Of(*panel);
    EXPECT_EQ(rect->sizeDelta(), engine::Vector2(100, 40));
    EXPECT_EQ(rect->anchoredPosition3D(), engine::Vector3(7, 8, 9));
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_EQ(Notes(), (std::vector<std::string>{"5 6 0", "false"}));
}

TEST_F(SceneHostTest, SetLayerWalksTheTreeAndKeepsIgnoreRaycast) {
    auto root = Object("Root");
    auto ignored = engine::SceneObject::Create("Ignored");
    auto below = engine::SceneObject::Create("Below");
    ignored->transform()->SetParent(root->transform(), false);
    below->transform()->SetParent(ignored->transform(), false);
    ignored->SetLayer(engine::Layers::IgnoreRaycast);
    const int roles = engine::Layers::NameToLayer("Roles");
    ASSERT_EQ(Run("H.SetLayer(engine.SceneObject.Find('Root').transform, " + std::to_string(roles) + ")"), "");
    EXPECT_EQ(root->layer(), roles);
    EXPECT_EQ(ignored->layer(), engine::Layers::IgnoreRaycast);
    EXPECT_EQ(below->layer(), roles);
}

TEST_F(SceneHostTest, EnableControlGreysOnceAndRestoresOnlyWhatItGreyed) {
    InstallGrayMaterials();
    const auto gray = Base::ResourceManager::UIMaterialGray();
    auto button = Ui("Button");
    auto image = button->AddComponent<engine::Image>();
    auto label = Ui("Label", button)->AddComponent<engine::Text>();
    auto listener = EventTriggerListener::Get(button);
    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button'), true, false)"), "");  // never disabled
    EXPECT_EQ(button->GetComponent<EnableComponent>(), nullptr);
    EXPECT_EQ(image->material, nullptr);

    // Disabled with its events kept: grey, flagged, the relay still on.
    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button'), false, true)"), "");
    EXPECT_EQ(image->material, gray);
    EXPECT_EQ(label->material, Base::ResourceManager::TextMaterialGray());
    EXPECT_EQ(gray->GetFloat("_IsGray"), 1);
    EXPECT_TRUE(listener->m_Enabled);
    ASSERT_FALSE(button->GetComponent<EnableComponent>()->enabled());

    // A second disable changes nothing, even a graphic given its own material since.
    auto own = engine::Material::Create("UI/Own");
    label->material = own;
    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button').transform, false, false)"), "");
    EXPECT_EQ(label->material, own);
    EXPECT_TRUE(listener->m_Enabled);

    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button'):GetComponent('Image'), true, false)"), "");
    EXPECT_EQ(image->material, nullptr);
    EXPECT_EQ(label->material, own);
    EXPECT_TRUE(button->GetComponent<EnableComponent>()->enabled());

    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button'), false, false)"), "");
    EXPECT_FALSE(listener->m_Enabled);
    ASSERT_EQ(Run("H.EnableControl(engine.SceneObject.Find('Button'), true, false)"), "");
    EXPECT_TRUE(listener->m_Enabled);

    // SetMaterialGray: the marker, the object's own graphic and those of its active children.
    auto other = Ui("Other");
    auto otherImage = other->AddComponent<engine::Image>();
    auto hidden = Ui("Hidden", other);
    hidden->SetActive(false);
    auto hiddenImage = hidden->AddComponent<engine::Image>();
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
    for (const char* part : {"Start", "End"}) Ui("Image", Ui(part, body));
    for (const char* part : {"StartPoint", "EndPoint", "Bridge"}) Ui(part, body);
    auto first = Ui("First", lane);
    auto part = [&](const char* name) { return body->transform()->Find(name)->gameObject(); };
    auto bridge = engine::RectTransform::Of(*part("Bridge"));

    struct Case {
        int key, fatherkey;
        float height, x;
    };
    for (const Case c : {Case{2, 1, 220, 0}, Case{2, 5, 660, -660}, Case{5, 6, 220, 0}, Case{5, 2, 660, -660}}) {
        const std::string call = "H.InitJYLongNote(engine.SceneObject.Find('Note'), engine.SceneObject.Find('Lane'), " +
                                 std::to_string(c.key) + ", 3, 4, false, true, 100, " + std::to_string(c.fatherkey) + ")";
        ASSERT_EQ(Run(call), "");
        EXPECT_EQ(bridge->sizeDelta(), engine::Vector2(25, c.height)) << c.key << " after " << c.fatherkey;
        EXPECT_EQ(bridge->anchoredPosition(), engine::Vector2(c.x, 0)) << c.key << " after " << c.fatherkey;
    }
    EXPECT_EQ(note->transform()->parent(), lane->transform());
    EXPECT_EQ(note->transform()->GetSiblingIndex(), 0);
    EXPECT_EQ(engine::RectTransform::Of(*note)->anchoredPosition3D(), engine::Vector3(3, 4, 0));
    EXPECT_EQ(engine::RectTransform::Of(*body)->sizeDelta(), engine::Vector2(25, 100));
    EXPECT_NEAR(part("Start")->transform()->localEulerAngles().z, 10, 1e-3);  // lane 5
    EXPECT_FALSE(part("Start")->activeSelf());
    EXPECT_TRUE(part("StartPoint")->activeSelf());
    EXPECT_TRUE(part("End")->activeSelf());

    // Zero length with both neighbours: no start or end point.
    ASSERT_EQ(Run("H.InitJYLongNote(engine.SceneObject.Find('Lane/Note'), engine.SceneObject.Find('Lane'), 1, 0, 0, "
                  "true, true, 0, 1)"),
              "");
    EXPECT_FALSE(part("StartPoint")->activeSelf());
    EXPECT_FALSE(part("EndPoint")->activeSelf());
    EXPECT_FALSE(part("End")->activeSelf());
    EXPECT_TRUE(part("Bridge")->activeSelf());
}

// Each bad call is a script error that names the function, and the object is as it was.
TEST_F(SceneHostTest, BadCallsAreScriptErrorsNamingTheFunctionAndChangeNothing) {
    auto go = Object("Target");
    go->transform()->SetPosition({1, 2, 3});
    auto gone = Object("Gone");
    auto goneImage = gone->AddComponent<engine::Image>();
    ASSERT_EQ(Run("GONE_IMAGE = engine.SceneObject.Find('Gone'):GetComponent('Image')"), "");
    engine::Object::DestroyImmediate(gone);
    struct Case {
        const char* call;
        const char* function;
        const char* why;
    };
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
    };
    for (const Case& c : cases) {
        const std::string error = Run(std::string("T = engine.SceneObject.Find('Target'); ") + c.call);
        EXPECT_NE(error.find(c.function), std::string::npos) << c.call << " -> " << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.call << " -> " << error;
    }
    EXPECT_EQ(go->transform()->position(), engine::Vector3(1, 2, 3));
    EXPECT_EQ(go->components().size(), 1u);
    EXPECT_EQ(go->layer(), 0);
}

}  // namespace
