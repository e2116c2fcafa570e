// Typed handles: each passes its arguments and checks its result; empty and disposed handles.
#include <gmock/gmock.h>

#include "LuaTestSupport.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Handles.h"

using namespace luabind;
using luatest::Exec;
using testing::HasSubstr;

namespace {

// A host object with one property. Init logs c.name, so the log proves that the object itself
// reached the script.
struct Component {
    std::string name = "comp";
};

// Binds Component and loads a small script world before each test. The framework builds a new
// fixture per test, so the log starts empty every time, and handles local to a test body are gone
// before env is destroyed.
class HandlesTest : public testing::Test {
protected:
    void SetUp() override {
        Class<Component>(env, "Component").Property("name", &Component::name);
        // Objects made by NewLuaObject use a Classes entry as metatable, so Update and Init are
        // found through __index and not in the object. note() joins its arguments with
        // table.concat, which rejects nil, hence the tostring around par[2]. NumberAsString and
        // BadTable return numbers on purpose, to test result conversion.
        Exec(env, R"(
            log = {}
            local function note(...) log[#log + 1] = table.concat({...}, ",") end
            local Classes = {}
            Classes.Game = {__index = {Update = function(self) self.n = self.n + 1 end,
                                        Init = function(self, c) note("Init", self.kind, c.name) end}}
            function NewLuaObject(name, args)
                local obj = setmetatable({kind = name, n = 0, args = args}, Classes[name])
                return obj
            end
            function DispatchServerMsg(payload) note("msg", #payload, payload:byte(2)) end
            function GetLanguage(key) return "text:" .. key end
            function GetGatewayUrl() return "http://gateway" end
            function NumberAsString() return 12 end
            function NativeCallback(msg) note("native", msg) end
            function StartBGM() note("bgm") end
            function IsReady() return true end
            function LoadResourceFinished(par) note("loaded", par[1], tostring(par[2])) end
            function DownloadFileFinished(id) note("downloaded", id) end
            function BadTable() return 5 end
            function Fails(x) error("failed with " .. tostring(x)) end
        )");
    }
    // Reads the script's log from index 1, in the order the calls were made. It needs a running
    // environment.
    std::vector<std::string> Log() {
        std::vector<std::string> out;
        const Table log = env.GetGlobal("log").AsTable();
        for (int64_t i = 1; i <= log.Length(); ++i) out.push_back(log.Get(i).AsString());
        return out;
    }

    Environment env;
};

TEST_F(HandlesTest, EachHandlePassesItsArgumentsAndConvertsItsResult) {
    auto component = std::make_shared<Component>();
    const auto newObject = env.GetHandle<NewLuaObject>("NewLuaObject");
    // The host array arrives in the script as one table, so args has length 1.
    const Value args[] = {Value::Object(component)};
    const Table game = newObject("Game", args);
    ASSERT_TRUE(game);
    EXPECT_EQ(game.Get("kind").AsString(), "Game");
    EXPECT_EQ(game.Get("args").AsTable().Length(), 1);

    // Component handles come from the script object's functions, found through its class.
    const LuaBehaviourFunc update(game.GetFunction("Update"), "Update");
    // game has no Update key of its own, so this lookup has to follow the metatable, unlike
    // GetGlobal, which reads raw.
    const LuaBehaviourFunc1 init(game.GetFunction("Init"), "Init");
    // The handle passes game as self, so three calls take n from 0 to 3.
    for (int i = 0; i < 3; ++i) update(game);
    init(game, Value::Object(component));
    EXPECT_EQ(game.Get("n").AsInteger(), 3);

    // The zero in the middle shows that the payload travels with its length: the script logs size
    // 3 and second byte 0.
    const uint8_t payload[] = {1, 0, 3};
    env.GetHandle<DispatchServerMsg>("DispatchServerMsg")(payload);
    EXPECT_EQ(env.GetHandle<LuaStringFunction2>("GetLanguage")("ok"), "text:ok");
    EXPECT_EQ(env.GetHandle<LuaStringFunction>("GetGatewayUrl")(), "http://gateway");
    // The script returns the number 12, which a string handle accepts as text.
    EXPECT_EQ(env.GetHandle<LuaStringFunction>("NumberAsString")(), "12");
    EXPECT_TRUE(env.GetHandle<LuaBoolFunction>("IsReady")());
    env.GetHandle<LuaStringAction>("NativeCallback")("hello");
    env.GetHandle<LuaFunction>("StartBGM")();
    // An empty Value becomes nil in the table, which the script logs as "nil".
    env.GetHandle<LuaAction>("LoadResourceFinished")(Value(std::vector<Value>{Value(7), Value()}));
    env.GetHandle<LuaAction>("DownloadFileFinished")(Value(9));
    // Only functions that call note() leave an entry, so the object creation, the Update calls and
    // the getters do not show up here.
    EXPECT_EQ(Log(), (std::vector<std::string>{"Init,Game,comp", "msg,3,0", "native,hello", "bgm", "loaded,7,nil",
                                               "downloaded,9"}));
}

TEST_F(HandlesTest, FailuresSurfaceInHostCodeAsScriptErrors) {
    try {
        env.GetHandle<LuaStringAction>("Fails")("x");
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_THAT(e.message(), HasSubstr("failed with x"));
        EXPECT_THAT(e.traceback(), HasSubstr("in function 'Fails'"));
    }
    // The script returns 5 where the handle needs a table, so the failure lies in the result and
    // not in the call.
    EXPECT_THROW(env.GetHandle<NewLuaObject>("BadTable")("Game", {}), ScriptError);
    EXPECT_THROW(env.GetHandle<LuaBoolFunction>("GetGatewayUrl")(), ScriptError);  // a string is no bool
    // A function the scripts do not define gives an empty handle, and calling it is an error.
    const auto missing = env.GetHandle<LuaFunction>("StartMissing");
    // The handle is empty but keeps the name it was looked up by, which the error below must
    // mention.
    EXPECT_FALSE(missing);
    try {
        missing();
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_THAT(e.message(), HasSubstr("'StartMissing'"));
    }
}

TEST_F(HandlesTest, HandlesDoNothingOnceTheEnvironmentIsDisposed) {
    // All handles are taken while the environment runs, since the test is about what they do after
    // Dispose.
    const auto language = env.GetHandle<LuaStringFunction2>("GetLanguage");
    const auto ready = env.GetHandle<LuaBoolFunction>("IsReady");
    const auto newObject = env.GetHandle<NewLuaObject>("NewLuaObject");
    const Table game = newObject("Game", {});
    const LuaBehaviourFunc update(game.GetFunction("Update"), "Update");
    env.Dispose();
    EXPECT_TRUE(language);  // still bound, but quiet
    // Each handle now returns the empty value of its result type: "", false or an empty table.
    // Nothing throws, although a wrong result type does throw while the environment runs.
    EXPECT_EQ(language("ok"), "");
    EXPECT_FALSE(ready());
    EXPECT_FALSE(newObject("Game", {}));
    update(game);
    EXPECT_FALSE(game.valid());
}

}  // namespace
