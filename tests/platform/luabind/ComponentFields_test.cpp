// A component type described once in the engine's registry shows the same fields to scripts.
#include <gmock/gmock.h>

#include "LuaTestSupport.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/EngineTestSupport.h"
#include "platform/luabind/Class.h"

using namespace engine;
using luabind::Class;
using luatest::ErrorOf;
using luatest::Exec;
using testing::HasSubstr;

namespace {

// Describes two component types to the engine's registry and then exposes them to Lua by their
// registry names. Spinner covers plain members and an accessor pair, and Weights covers a list of
// records converted by a reader and a writer function. The fixture registers both types and binds
// Spinner with its base classes, while the record test binds Weights itself. Writes from a script
// pass through the registered description, so its checks decide whether the component changes.
class Spinner : public Behaviour {
public:
    float speed = 1.5f;
    int turns = 0;
    std::string label = "spin";
    Vector3 axis{0, 1, 0};
    // Weak, so the component does not keep its target alive. Scripts still get the very object
    // back while it exists.
    std::weak_ptr<SceneObject> target;
    // Returning false is how the setter refuses a value: turns stays as it was, and the script
    // sees "bad value for 'turns'".
    bool SetTurns(int n) {
        if (n < 0) return false;
        turns = n;
        return true;
    }
    int GetTurns() const { return turns; }
    void Spin() { ++turns; }
};

// A list of records: named weights on other objects.
class Weights : public Behaviour {
public:
    // The defaults matter, since a record may leave out weight and on; it then gets 0 and null.
    struct Weight {
        std::string name;
        float weight = 0;
        std::shared_ptr<Object> on;
    };
    std::vector<Weight> weights;
};

// Turns the component's list into generic records, in order, under the member names declared in
// RegisterSpinner.
FieldRecords WeightRecords(const Weights& w) {
    FieldRecords out;
    for (const auto& x : w.weights) out.push_back({{{"name", x.name}, {"weight", x.weight}, {"on", FieldValue(x.on)}}});
    return out;
}

// Builds the new list aside and moves it in at the end, so a refused record leaves the component's
// list untouched, even if earlier records were fine.
bool SetWeightRecords(Weights& w, const FieldRecords& records) {
    std::vector<Weights::Weight> out;
    for (const FieldRecord& r : records) {
        Weights::Weight x;
        const FieldValue* name = r.Find("name");
        // A name is required: a record without one, or with a value that is not a string, refuses
        // the whole list.
        if (name == nullptr || !std::holds_alternative<std::string>(*name)) return false;
        x.name = std::get<std::string>(*name);
        // std::get throws on any other alternative, so this relies on weight and on already having
        // the kinds declared at registration.
        if (const FieldValue* weight = r.Find("weight")) x.weight = std::get<float>(*weight);
        if (const FieldValue* on = r.Find("on")) x.on = std::get<std::shared_ptr<Object>>(*on);
        out.push_back(std::move(x));
    }
    w.weights = std::move(out);
    return true;
}

// SetUp calls this before each test, but the static locals make each registration run once per
// process; later calls see the stored result.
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
    // Each entry gives a member's name, its type name and its kind. The kinds let a wrong value be
    // reported by record and member, as in "record 1, weight".
    static const bool weights = ComponentRegistry::Register<Weights>(
        "LuaWeights", {ComponentRegistry::Field::Records<Weights>("weights", "Weight",
                                                                  {{"name", "string", FieldKind::String},
                                                                   {"weight", "float", FieldKind::Float},
                                                                   {"on", "Object", FieldKind::ObjectReference}},
                                                                  &WeightRecords, &SetWeightRecords)});
    ASSERT_TRUE(weights);
}

class ComponentFieldsTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterSpinner();
        // Needed for the axis field: scripts build a Vector3 to assign it and read x from the one
        // they get back.
        Class<Vector3>(env, "Vector3").Constructor<float, float, float>().Property("x", &Vector3::x).Property(
            "y", &Vector3::y);
        Class<Object>(env, "Object").Property("name", &Object::name);
        Class<Component>(env, "Component").Base<Object>();
        // The bases are bound too, so a Spinner in a script also offers enabled from Behaviour and
        // name from Object.
        Class<Behaviour>(env, "Behaviour").Base<Component>().Fields("Behaviour");
        Class<SceneObject>(env, "SceneObject").Base<Object>();
        // Fields takes the registry name, LuaSpinner, which differs from the script's class name.
        // Spin is not a field and is bound as an ordinary method.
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
    // turns is set to 3 through the setter and Spin adds one, so both the component and the script
    // read 4.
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
    // A component's name reads as that of the object it sits on.
    EXPECT_EQ(r[5].AsString(), "Wheel");
    EXPECT_TRUE(r[6].AsBool());

    Exec(env, "s.enabled = false");
    EXPECT_FALSE(spinner->enabled());
    // The description's own checks apply: a refused value is a script error, the field unchanged.
    EXPECT_THAT(ErrorOf(env, "s.turns = -1"), HasSubstr("bad value for 'turns'"));
    // Vector3 is a bound class but not one the target can refer to, so the description refuses it.
    EXPECT_THAT(ErrorOf(env, "s.target = Vector3(0, 0, 0)"), HasSubstr("bad value for 'target'"));
    EXPECT_THAT(ErrorOf(env, "s.speed = 'x'"), HasSubstr("number expected, got string"));
    // Still 4: the refused -1 changed nothing.
    EXPECT_EQ(spinner->turns, 4);
}

TEST_F(ComponentFieldsTest, RecordListsAreArraysOfTables) {
    Class<Weights>(env, "Weights").Base<Behaviour>().Fields("LuaWeights");
    auto obj = SceneObject::Create("Scale");
    auto hub = SceneObject::Create("Hub");
    auto w = obj->AddComponent<Weights>();
    // The second record has no object, to show that a null reference reaches the script as nil.
    w->weights = {{"left", 2.5f, hub}, {"right", 1, nullptr}};
    env.SetGlobal("w", luabind::Value::Object(w));
    env.SetGlobal("hub", luabind::Value::Object(hub));
    const auto r = Exec(env, "local l = w.weights; return #l, l[1].name, l[1].weight, rawequal(l[1].on, hub), l[2].on");
    EXPECT_EQ(r[0].AsInteger(), 2);
    EXPECT_EQ(r[1].AsString(), "left");
    EXPECT_DOUBLE_EQ(r[2].AsNumber(), 2.5);
    EXPECT_TRUE(r[3].AsBool());
    EXPECT_TRUE(r[4].IsNil());

    // Assigning replaces the whole list, two records by one, and the omitted weight is accepted.
    Exec(env, "w.weights = { { name = 'only', on = hub } }");
    ASSERT_EQ(w->weights.size(), 1u);
    EXPECT_EQ(w->weights[0].name, "only");
    EXPECT_EQ(w->weights[0].on, hub);
    // A record that is not a table, a member of the wrong kind, a record the component refuses.
    EXPECT_THAT(ErrorOf(env, "w.weights = { 3 }"), HasSubstr("record 1 is not a table"));
    EXPECT_THAT(ErrorOf(env, "w.weights = { { name = 'x', weight = 'heavy' } }"), HasSubstr("record 1, weight"));
    EXPECT_THAT(ErrorOf(env, "w.weights = { { weight = 1 } }"), HasSubstr("bad value for 'weights'"));
    // The three refused assignments left the earlier list in place.
    EXPECT_EQ(w->weights[0].name, "only");
}

TEST_F(ComponentFieldsTest, UnknownComponentTypeAddsNothing) {
    // Opens the class again under its name to get at its info, which the helper below takes
    // directly.
    Class<Spinner> spinner(env, "Spinner");
    // An unregistered type name is reported by a false return rather than by an exception.
    EXPECT_FALSE(luabind::detail::AddComponentFields(spinner.info(), "NoSuchType", nullptr));
}

}  // namespace
