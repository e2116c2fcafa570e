// A component type described once in the engine's registry shows the same fields to scripts.
#include <gmock/gmock.h>

#include "LuaTestSupport.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/EngineTestSupport.h"
#include "platform/luabind/Class.h"

using namespace engine;
using luabind::Class;
using luatest::ErrorOf;
using luatest::Exec;
using testing::HasSubstr;

namespace {

class Spinner : public Behaviour {
public:
    float speed = 1.5f;
    int turns = 0;
    std::string label = "spin";
    Vector3 axis{0, 1, 0};
    std::weak_ptr<SceneObject> target;
    bool SetTurns(int n) {
        if (n < 0) return false;
        turns = n;
        return true;
    }
    int GetTurns() const { return turns; }
    void Spin() { ++turns; }
};

void RegisterSpinner() {
    static const bool once = ComponentRegistry::Register<Spinner>(
        "LuaSpinner", {
                          ComponentRegistry::Field::Member("speed", &Spinner::speed),
                          ComponentRegistry::Field::Property("turns", &Spinner::GetTurns, &Spinner::SetTurns),
                          ComponentRegistry::Field::Member("label", &Spinner::label),
                          ComponentRegistry::Field::Member("axis", &Spinner::axis),
                          ComponentRegistry::Field::Member("target", &Spinner::target),
                      });
    ASSERT_TRUE(once);
}

class ComponentFieldsTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterSpinner();
        Class<Vector3>(env, "Vector3").Constructor<float, float, float>().Property("x", &Vector3::x).Property(
            "y", &Vector3::y);
        Class<Object>(env, "Object").Property("name", &Object::name);
        Class<Component>(env, "Component").Base<Object>();
        Class<Behaviour>(env, "Behaviour").Base<Component>().Fields("Behaviour");
        Class<SceneObject>(env, "SceneObject").Base<Object>();
        Class<Spinner>(env, "Spinner").Base<Behaviour>().Fields("LuaSpinner").Method("Spin", &Spinner::Spin);
    }
    luabind::Environment env;
};

TEST_F(ComponentFieldsTest, RegisteredFieldsReadAndWriteThroughTheirDescription) {
    auto obj = SceneObject::Create("Wheel");
    auto other = SceneObject::Create("Hub");
    auto spinner = obj->AddComponent<Spinner>();
    env.SetGlobal("s", luabind::Value::Object(spinner));
    env.SetGlobal("hub", luabind::Value::Object(other));
    const auto r = Exec(env,
                        "s.speed = 4; s.turns = 3; s.label = 'fast'; s.axis = Vector3(1, 0, 0); s.target = hub\n"
                        "s:Spin()\n"
                        "return s.speed, s.turns, s.label, s.axis.x, s.enabled, s.name, rawequal(s.target, hub)");
    EXPECT_FLOAT_EQ(spinner->speed, 4);
    EXPECT_EQ(spinner->turns, 4);
    EXPECT_EQ(spinner->label, "fast");
    EXPECT_EQ(spinner->axis, Vector3(1, 0, 0));
    EXPECT_EQ(spinner->target.lock(), other);
    EXPECT_DOUBLE_EQ(r[0].AsNumber(), 4);
    EXPECT_EQ(r[1].AsInteger(), 4);
    EXPECT_EQ(r[2].AsString(), "fast");
    EXPECT_DOUBLE_EQ(r[3].AsNumber(), 1);
    EXPECT_TRUE(r[4].AsBool());  // the base type's field
    EXPECT_EQ(r[5].AsString(), "Wheel");
    EXPECT_TRUE(r[6].AsBool());

    Exec(env, "s.enabled = false");
    EXPECT_FALSE(spinner->enabled());
    // The description's own checks apply: a refused value is a script error, the field unchanged.
    EXPECT_THAT(ErrorOf(env, "s.turns = -1"), HasSubstr("bad value for 'turns'"));
    EXPECT_THAT(ErrorOf(env, "s.target = Vector3(0, 0, 0)"), HasSubstr("bad value for 'target'"));
    EXPECT_THAT(ErrorOf(env, "s.speed = 'x'"), HasSubstr("number expected, got string"));
    EXPECT_EQ(spinner->turns, 4);
}

TEST_F(ComponentFieldsTest, UnknownComponentTypeAddsNothing) {
    Class<Spinner> spinner(env, "Spinner");
    EXPECT_FALSE(luabind::detail::AddComponentFields(spinner.info(), "NoSuchType", nullptr));
}

}  // namespace
