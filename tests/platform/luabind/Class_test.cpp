// Class registration: methods and overloads, out parameters, properties, statics, enums,
// inheritance, conversions, identity, destroyed engine objects and callbacks.
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <unordered_map>

#include "LuaTestSupport.h"
#include "platform/engine/core/Object.h"
#include "platform/luabind/Class.h"

using luabind::Class;
using luabind::Environment;
using luabind::Value;
using luatest::ErrorOf;
using luatest::First;
using luatest::Exec;
using testing::HasSubstr;

namespace {

// Binds a handful of host types into a Lua environment and drives them from short script chunks,
// checking both the results and the error texts. ClassTest's SetUp registers the types before a
// test body runs, and the tests then go through Exec, First or ErrorOf. Store is the meeting
// point: scripts put objects and callbacks into its static members, and the C++ side reads or
// drops them there. Those statics, like Shape's created and isShowing, outlive a single test;
// TearDown clears three of Store's, while Shape's keep what a test leaves in them.
class Shape {
public:
    virtual ~Shape() = default;
    // Virtual, so a method bound through Shape still reaches the override of the real object:
    // Describe on a Square says "a square named ...".
    virtual std::string Kind() const { return "shape"; }
    std::string Describe() const { return "a " + Kind() + " named " + name; }
    // The non-const reference parameters are outputs: a script passes nothing and receives three
    // results. SetPosition takes the same types by value, so there they are arguments.
    void GetPosition(float& x, float& y, float& z) const {
        x = px;
        y = py;
        z = pz;
    }
    void SetPosition(float x, float y, float z) {
        px = x;
        py = y;
        pz = z;
    }
    // InOut parameters are read as arguments and also handed back as results, after the function's
    // own return value. At position (4, 5.5), Offset(10, 20) gives true, 14, 25.5.
    bool Offset(luabind::InOut<float>& x, luabind::InOut<float>& y) const {
        x.value += px;
        y.value += py;
        return true;
    }
    int sides() const { return sides_; }
    // The check comes before the assignment, so a refused count leaves sides_ as it was. The
    // exception's text reaches the script as the error message.
    void SetSides(int n) {
        if (n < 0) throw std::invalid_argument("sides cannot be negative");
        sides_ = n;
    }
    std::string name = "unnamed";
    // Being const, it binds without a setter, and a script that assigns to it gets a read-only
    // error.
    const int id = 7;
    float px = 1, py = 2, pz = 3;
    // Shared by all environments in the process. The host writes it directly, and scripts read it
    // through Count.
    static inline int created = 0;
    // Bound as a variable rather than through a function, so a script assignment to
    // Geo.Shape.isShowing lands here.
    static inline bool isShowing = false;
    static int Count() { return created; }

private:
    int sides_ = 0;
};

class Square : public Shape {
public:
    std::string Kind() const override { return "square"; }
    double Area() const { return side * side; }
    double side = 2;
};

enum class Colour { Red = 1, Green = 2 };

// Free functions bind classes without touching them.
std::string Shout(const Shape& s, const std::string& suffix) { return s.name + "!" + suffix; }

// Overloads that all bind under the one name Pick. Each returns a tag telling which one ran, and
// the last three add something from the argument to show that it arrived intact.
struct Picker {
    static std::string None() { return "none"; }
    static std::string Int(int) { return "int"; }
    static std::string Num(double) { return "number"; }
    static std::string Str(const std::string&) { return "string"; }
    static std::string IntStr(int, std::string_view s) { return "int,string:" + std::string(s); }
    static std::string List(const std::vector<int>& v) { return "list" + std::to_string(v.size()); }
    static std::string Obj(Shape& s) { return "shape:" + s.name; }
};

struct Conversions {
    // Takes a copy and builds the result from reverse iterators, so zero bytes count like any
    // others. Scripts may pass a string or an array of byte values; the result comes back as a
    // string.
    static std::vector<uint8_t> Reverse(std::vector<uint8_t> bytes) { return {bytes.rbegin(), bytes.rend()}; }
    static std::vector<std::string> Split(const std::string& s) {
        std::vector<std::string> out;
        // Builds a string of one copy of c, so "abc" becomes three one-character strings.
        for (char c : s) out.emplace_back(1, c);
        return out;
    }
    static int Sum(const std::vector<int>& v) {
        int s = 0;
        for (int x : v) s += x;
        return s;
    }
    // Swaps keys and values. If two keys shared a value, the one visited last would win, and an
    // unordered map fixes no visiting order, so the test uses distinct values.
    static std::map<std::string, int> Invert(const std::unordered_map<int, std::string>& m) {
        std::map<std::string, int> out;
        for (const auto& [k, v] : m) out[v] = k;
        return out;
    }
    // The narrow parameter is the point: 200 lies outside -128 to 127, so the conversion fails
    // before this body runs.
    static int Small(int8_t v) { return v; }
    // Enums travel as plain integers: Red arrives as 1 and the answer Green goes back as 2.
    static Colour Next(Colour c) { return c == Colour::Red ? Colour::Green : Colour::Red; }
    // An empty optional becomes nil in the script; IsNone checks the opposite direction, where nil
    // becomes an empty optional.
    static std::optional<std::string> Maybe(bool some) { return some ? std::optional<std::string>("yes") : std::nullopt; }
    static bool IsNone(std::optional<int> v) { return !v.has_value(); }
};

// Deriving from engine::Object lets a token be destroyed by the engine while shared pointers still
// keep its memory, the state DestroyedEngineObjectsAreDetected needs.
class Token : public engine::Object {
public:
    Token() : Object("token") {}
    int Value() const { return 5; }
};

struct Store {
    static inline std::shared_ptr<Shape> kept;
    // Has static storage, so the pointer and the reference handed out below stay valid without any
    // shared ownership.
    static inline Shape plain;
    static inline std::function<int(int)> callback;
    static inline std::shared_ptr<Token> token;
    static std::shared_ptr<Shape> Kept() { return kept; }
    static Shape* Plain() { return &plain; }
    static Shape& PlainRef() { return plain; }
    // The declared type is Shape but the object is a Square, so the binding has to look at the
    // dynamic type to show the right class.
    static std::shared_ptr<Shape> AsShape() { return std::make_shared<Square>(); }
    static void Keep(std::shared_ptr<Shape> s) { kept = std::move(s); }
    // The stored function wraps a Lua function and can outlive the environment it came from, which
    // the dispose test relies on.
    static void SetCallback(std::function<int(int)> f) { callback = std::move(f); }
    static std::shared_ptr<Token> GetToken() { return token; }
};

class ClassTest : public testing::Test {
protected:
    void SetUp() override {
        // The dotted name places the class in a Geo table. Shout is a free function whose first
        // parameter stands for self, and sides goes through its getter and setter, so the setter's
        // check also applies to script assignments.
        Class<Shape>(env, "Geo.Shape")
            .Constructor<>()
            .Method("Kind", &Shape::Kind)
            .Method("Describe", &Shape::Describe)
            .Method("GetPosition", &Shape::GetPosition)
            .Method("SetPosition", &Shape::SetPosition)
            .Method("Offset", &Shape::Offset)
            .Method("Shout", &Shout)
            .Property("name", &Shape::name)
            .Property("id", &Shape::id)
            .Property("sides", &Shape::sides, &Shape::SetSides)
            .Static("Count", &Shape::Count)
            .Static("isShowing", &Shape::isShowing)
            .Enum("Colour", {{"Red", 1}, {"Green", 2}});
        Class<Square>(env, "Geo.Square").Base<Shape>().Constructor<>().Method("Area", &Square::Area).Property("side", &Square::side);
        // Repeating the name Pick adds overloads instead of replacing the earlier ones; the choice
        // is made at the call, from the argument count and types.
        Class<Picker>(env, "Picker")
            .Static("Pick", &Picker::None)
            .Static("Pick", &Picker::Int)
            .Static("Pick", &Picker::Num)
            .Static("Pick", &Picker::Str)
            .Static("Pick", &Picker::IntStr)
            .Static("Pick", &Picker::List)
            .Static("Pick", &Picker::Obj);
        Class<Conversions>(env, "Conv")
            .Static("Reverse", &Conversions::Reverse)
            .Static("Split", &Conversions::Split)
            .Static("Sum", &Conversions::Sum)
            .Static("Invert", &Conversions::Invert)
            .Static("Small", &Conversions::Small)
            .Static("Next", &Conversions::Next)
            .Static("Maybe", &Conversions::Maybe)
            .Static("IsNone", &Conversions::IsNone);
        // No constructor is registered, so scripts here obtain a token through Store.GetToken.
        Class<Token>(env, "Token").Method("Value", &Token::Value);
        Class<Store>(env, "Store")
            .Static("Kept", &Store::Kept)
            .Static("Plain", &Store::Plain)
            .Static("PlainRef", &Store::PlainRef)
            .Static("AsShape", &Store::AsShape)
            .Static("Keep", &Store::Keep)
            .Static("SetCallback", &Store::SetCallback)
            .Static("GetToken", &Store::GetToken);
    }
    // The fixture's env member is destroyed after this runs, so the statics let go of script
    // functions and objects before then.
    void TearDown() override {
        Store::kept.reset();
        Store::callback = nullptr;
        Store::token.reset();
    }

    Environment env;
};

TEST_F(ClassTest, OverloadsAreChosenByArgumentCountAndType) {
    // The first table holds exact results for expected, the second a part of the error text.
    struct Case {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        {"Picker.Pick()", "none"},
        {"Picker.Pick(1)", "int"},
        {"Picker.Pick(2.0)", "number"},  // a float subtype prefers the number overload
        {"Picker.Pick(1.5)", "number"},
        {"Picker.Pick('1')", "string"},  // strings are not numbers here
        {"Picker.Pick(3, 'x')", "int,string:x"},
        {"Picker.Pick({1, 2, 3})", "list3"},
        {"Picker.Pick(Geo.Shape())", "shape:unnamed"},
        {"Picker.Pick(Geo.Square())", "shape:unnamed"},  // a derived object fits a base parameter
    };
    for (const Case& c : cases) EXPECT_EQ(First(env, std::string("return ") + c.call), c.expected) << c.call;

    // Overloaded names report the types they were given, while a function with one signature names
    // the faulty argument. Calling with a dot instead of a colon puts the 1 in the place of self,
    // hence "got number".
    const Case errors[] = {
        {"Picker.Pick(true)", "no overload of 'Picker.Pick' takes (boolean)"},
        {"Picker.Pick(1.5, 'x')", "no overload of 'Picker.Pick' takes (number, string)"},
        {"Picker.Pick(1, 2, 3)", "no overload"},
        {"Geo.Shape().SetPosition(1, 2, 3)", "calling 'Geo.Shape.SetPosition' on bad self (Geo.Shape expected, got number)"},
        {"local s = Geo.Shape(); s:SetPosition(1, 2)", "'Geo.Shape.SetPosition' takes 3 arguments, got 2"},
        {"local s = Geo.Shape(); s:SetPosition(1, 'a', 3)",
         "bad argument #2 to 'Geo.Shape.SetPosition' (number expected, got string)"},
        {"Conv.Small(200)", "bad argument #1 to 'Conv.Small' (integer 200 out of range)"},
        {"Conv.Small(1.5)", "number has no integer representation"},
        {"Conv.Sum({1, 'x'})", "element 2: integer expected, got string"},
        {"Conv.Reverse({1, 300})", "element 2 is not a byte"},
        {"Geo.Square.Area(Geo.Shape())", "bad self (Geo.Square expected, got Geo.Shape)"},
    };
    for (const Case& c : errors) EXPECT_THAT(ErrorOf(env, c.call), HasSubstr(c.expected)) << c.call;
}

TEST_F(ClassTest, OutParametersComeBackAsExtraResults) {
    const auto r = Exec(env,
                       "local s = Geo.Shape(); s:SetPosition(4, 5.5, -6)\n"
                       "local x, y, z = s:GetPosition()\n"
                       "local ok, ox, oy = s:Offset(10, 20)\n"
                       "return x, y, z, ok, ox, oy, select('#', s:GetPosition())");
    ASSERT_EQ(r.size(), 7u);
    EXPECT_DOUBLE_EQ(r[0].AsNumber(), 4);
    EXPECT_DOUBLE_EQ(r[1].AsNumber(), 5.5);
    EXPECT_DOUBLE_EQ(r[2].AsNumber(), -6);
    EXPECT_TRUE(r[3].AsBool());  // the function's own result comes first
    EXPECT_DOUBLE_EQ(r[4].AsNumber(), 14);
    EXPECT_DOUBLE_EQ(r[5].AsNumber(), 25.5);
    // GetPosition yields exactly three values: a function returning void adds no placeholder in
    // front of its outputs.
    EXPECT_EQ(r[6].AsInteger(), 3);
}

TEST_F(ClassTest, PropertiesStaticsAndEnums) {
    Shape::created = 3;
    // Reading an unknown property such as s.missing gives nil, whereas assigning to one raises an
    // error, as checked below.
    const auto r = Exec(env,
                       "local s = Geo.Shape(); s.name = 'box'; s.sides = 4\n"
                       "Geo.Shape.isShowing = true\n"
                       "return s.name, s.sides, s.id, Geo.Shape.Count(), Geo.Shape.Colour.Green, s:Shout('?'), "
                       "Conv.Next(Geo.Shape.Colour.Red), s.missing");
    EXPECT_EQ(r[0].AsString(), "box");
    EXPECT_EQ(r[1].AsInteger(), 4);
    EXPECT_EQ(r[2].AsInteger(), 7);
    EXPECT_EQ(r[3].AsInteger(), 3);
    EXPECT_EQ(r[4].AsInteger(), 2);
    EXPECT_EQ(r[5].AsString(), "box!?");
    EXPECT_EQ(r[6].AsInteger(), 2);
    EXPECT_TRUE(r[7].IsNil());
    EXPECT_TRUE(Shape::isShowing);
    // Clearing it from the host and reading false in the script shows that scripts see the
    // variable itself, not a copy. It also restores the default for later tests.
    Shape::isShowing = false;
    EXPECT_FALSE(Exec(env, "return Geo.Shape.isShowing")[0].AsBool());

    EXPECT_THAT(ErrorOf(env, "Geo.Shape().id = 1"), HasSubstr("'id' of Geo.Shape is read-only"));
    EXPECT_THAT(ErrorOf(env, "Geo.Shape().nope = 1"), HasSubstr("no property 'nope' on Geo.Shape"));
    EXPECT_THAT(ErrorOf(env, "Geo.Shape().name = 1"), HasSubstr("bad value for 'name' (string expected, got number)"));
    EXPECT_THAT(ErrorOf(env, "Geo.Shape().sides = -1"), HasSubstr("sides cannot be negative"));
    EXPECT_THAT(ErrorOf(env, "Geo.Shape().Kind = 1"), HasSubstr("is a method"));
}

TEST_F(ClassTest, DerivedObjectsUseBaseMembersAndTheirOwnOverrides) {
    // Describe is inherited from Shape but calls the virtual Kind, giving "a square named sq". The
    // side of 3 makes the area 3 * 3 = 9.
    const auto r = Exec(env,
                       "local q = Geo.Square(); q.name = 'sq'; q.side = 3\n"
                       "return q:Describe(), q:Area(), q.name, Geo.Square.Count ~= nil, Store.AsShape():Kind(), "
                       "tostring(q):match('^Geo.Square')");
    EXPECT_EQ(r[0].AsString(), "a square named sq");
    EXPECT_DOUBLE_EQ(r[1].AsNumber(), 9);
    EXPECT_EQ(r[2].AsString(), "sq");
    EXPECT_TRUE(r[3].AsBool());                 // statics are inherited too
    EXPECT_EQ(r[4].AsString(), "square");       // pushed as Shape, shown as the Square it is
    EXPECT_EQ(r[5].AsString(), "Geo.Square");
}

TEST_F(ClassTest, ValuesConvertBothWays) {
    // The explicit length is needed: without it the string would end at the embedded zero byte.
    const std::string withNul("a\0b\xff", 4);
    env.SetGlobal("raw", Value(withNul));
    const auto r = Exec(env,
                       "local rev = Conv.Reverse(raw)\n"
                       "local parts = Conv.Split('abc')\n"
                       "local inv = Conv.Invert({[1] = 'one', [2] = 'two'})\n"
                       "return rev, #rev, #parts, parts[3], inv.one, inv.two, Conv.Sum({1, 2, 3.0}), "
                       "Conv.Reverse({1, 2}), Conv.Maybe(true), Conv.Maybe(false), Conv.IsNone(nil), Conv.IsNone(1)");
    // The literal is split because b is a hex digit, and "\xffb" would be read as one escape.
    EXPECT_EQ(r[0].AsString(), std::string("\xff" "b\0a", 4));
    EXPECT_EQ(r[1].AsInteger(), 4);
    EXPECT_EQ(r[2].AsInteger(), 3);
    EXPECT_EQ(r[3].AsString(), "c");
    EXPECT_EQ(r[4].AsInteger(), 1);
    EXPECT_EQ(r[5].AsInteger(), 2);
    // 3.0 is accepted as an integer because it has no fraction: 1 + 2 + 3 = 6.
    EXPECT_EQ(r[6].AsInteger(), 6);
    EXPECT_EQ(r[7].AsString(), std::string("\x02\x01", 2));
    EXPECT_EQ(r[8].AsString(), "yes");
    EXPECT_TRUE(r[9].IsNil());
    EXPECT_TRUE(r[10].AsBool());
    EXPECT_FALSE(r[11].AsBool());
}

TEST_F(ClassTest, OneHostObjectIsOneLuaValue) {
    Store::kept = std::make_shared<Square>();
    // a and b are fetched before Keep replaces the stored object, so a remains the Square while
    // the later Kept() returns made.
    const auto r = Exec(env,
                       "local a, b = Store.Kept(), Store.Kept()\n"
                       "local p, q = Store.Plain(), Store.PlainRef()\n"
                       "local made = Geo.Shape(); Store.Keep(made)\n"
                       "return rawequal(a, b), rawequal(p, q), rawequal(Store.Kept(), made), rawequal(a, p)");
    EXPECT_TRUE(r[0].AsBool());
    EXPECT_TRUE(r[1].AsBool());
    EXPECT_TRUE(r[2].AsBool());  // what the script made comes back as itself
    EXPECT_FALSE(r[3].AsBool());
    // Scripts own what they hold: the object outlives the host's reference.
    Exec(env, "held = Store.Kept()");
    // By now kept holds the script's plain Shape, not the Square, so Kind says "shape". The global
    // held keeps it alive after this reset.
    Store::kept.reset();
    EXPECT_EQ(First(env, "return held:Kind()"), "shape");
}

TEST_F(ClassTest, AHostObjectSeenFirstAsItsBaseShowsItsDerivedClassLater) {
    auto square = std::make_shared<Square>();
    // The cast hides the Square behind a Shape pointer, so only the dynamic type can reveal it on
    // this first push. Area then gives 2 * 2 = 4 from the default side.
    env.SetGlobal("asBase", Value::Object(std::static_pointer_cast<Shape>(square)));
    Store::kept = square;
    // Square is the dynamic type, so both arrive as the same Square value.
    const auto r = Exec(env, "return rawequal(asBase, Store.Kept()), asBase:Area()");
    EXPECT_TRUE(r[0].AsBool());
    EXPECT_DOUBLE_EQ(r[1].AsNumber(), 4);
}

TEST_F(ClassTest, DestroyedEngineObjectsAreDetected) {
    Store::token = std::make_shared<Token>();
    Exec(env, "t = Store.GetToken()");
    // CsObjIsNull is true for nil and false for a live engine object, and also false for a Shape,
    // which has no engine lifetime.
    const auto before = Exec(env, "return CsObjIsNull(t), t:Value(), CsObjIsNull(nil), CsObjIsNull(Geo.Shape())");
    EXPECT_FALSE(before[0].AsBool());
    EXPECT_EQ(before[1].AsInteger(), 5);
    EXPECT_TRUE(before[2].AsBool());
    EXPECT_FALSE(before[3].AsBool());

    // Destroys the object while both the static and the script's t still own it, so t refers to
    // valid memory holding a destroyed object.
    engine::Object::DestroyImmediate(Store::token);
    Store::token.reset();  // the script's reference keeps the memory valid
    EXPECT_TRUE(Exec(env, "return CsObjIsNull(t)")[0].AsBool());
    EXPECT_THAT(ErrorOf(env, "t:Value()"), HasSubstr("calling 'Token.Value' on a destroyed Token"));
    EXPECT_THAT(First(env, "return tostring(t)"), HasSubstr("(destroyed)"));
}

TEST_F(ClassTest, CallbacksDoNothingAfterDispose) {
    Exec(env, "calls = 0; Store.SetCallback(function(n) calls = calls + 1; return n * 2 end)");
    ASSERT_TRUE(Store::callback);
    EXPECT_EQ(Store::callback(21), 42);
    EXPECT_EQ(env.GetGlobal("calls").AsInteger(), 1);

    Exec(env, "Store.SetCallback(function() error('from callback') end)");
    // An error raised in the Lua callback crosses back into C++ as an exception, so host code
    // calling a callback must expect ScriptError.
    EXPECT_THROW(Store::callback(1), luabind::ScriptError);
    Exec(env, "Store.SetCallback(function() return 'text' end)");
    EXPECT_THROW(Store::callback(1), luabind::ScriptError);  // a result of the wrong type

    // Returns its argument, so a call that still reached the script would give 5 and not the 0
    // expected below.
    Exec(env, "Store.SetCallback(function(n) return n end)");
    env.Dispose();
    EXPECT_EQ(Store::callback(5), 0);  // no call, no crash, empty result
    Store::callback = nullptr;         // freeing it after the state is gone is safe too
}

TEST_F(ClassTest, ScriptsCannotForgeOrUnwrapHostObjects) {
    // The metatable is hidden behind a string, so scripts cannot reach its entries through
    // getmetatable.
    EXPECT_EQ(First(env, "return getmetatable(Geo.Shape())"), "host object");
    // io.stdout is a userdata of Lua's own. It must be told apart from host objects by more than
    // its Lua type, both as an argument and as self.
    EXPECT_THAT(ErrorOf(env, "Picker.Pick(io.stdout)"), HasSubstr("no overload"));
    EXPECT_THAT(ErrorOf(env, "Geo.Shape.Kind(io.stdout)"), HasSubstr("bad self"));
    EXPECT_THAT(ErrorOf(env, "setmetatable(Geo.Shape(), {})"), HasSubstr("table expected, got Geo.Shape"));
}

}  // namespace
