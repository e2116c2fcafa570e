// Environments: running chunks, modules and loaders, errors in both directions, disposal.
#include <gmock/gmock.h>

#include <map>
#include <optional>

#include "LuaTestSupport.h"
#include "platform/luabind/Class.h"

using luabind::Environment;
using luabind::ScriptError;
using luabind::Value;
using luatest::ErrorOf;
using luatest::Exec;
using testing::HasSubstr;

namespace {

// Wraps the text in an engaged optional, so a loader lambda can return this on a hit and
// std::nullopt on a miss with one return type.
std::optional<std::vector<uint8_t>> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(LuaEnvironment, RunsChunksAndReturnsTheirResults) {
    Environment env;
    // x is assigned as a global, so it outlives the chunk and the host reads it back below. The
    // nil in the middle still counts as a result, which makes six values.
    const auto r = Exec(env, "x = 40; return x + 2, 'two', 1.5, true, nil, {}");
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].kind(), Value::Kind::Integer);
    EXPECT_EQ(r[0].AsInteger(), 42);
    EXPECT_EQ(r[1].AsString(), "two");
    EXPECT_DOUBLE_EQ(r[2].AsNumber(), 1.5);
    EXPECT_TRUE(r[3].AsBool());
    EXPECT_TRUE(r[4].IsNil());
    EXPECT_TRUE(r[5].AsTable().valid());
    EXPECT_EQ(env.GetGlobal("x").AsInteger(), 40);
    env.SetGlobal("y", Value("set by host"));
    EXPECT_EQ(luatest::First(env, "return y"), "set by host");
}

TEST(LuaEnvironment, ChunkErrorsCarryTheChunkNameAndATraceback) {
    Environment env;
    try {
        env.DoString("local function inner() error('boom') end\nlocal function outer() inner() end\nouter()", "chunk");
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.message(), "[string \"chunk\"]:1: boom");
        EXPECT_THAT(e.traceback(), HasSubstr("stack traceback:"));
        EXPECT_THAT(e.traceback(), HasSubstr("in upvalue 'inner'"));
        EXPECT_THAT(e.traceback(), HasSubstr("[string \"chunk\"]:2:"));
        EXPECT_THAT(e.what(), HasSubstr("boom"));
        EXPECT_THAT(e.what(), HasSubstr("stack traceback:"));
    }
    // Syntax errors have the name too, and leave the environment usable.
    EXPECT_THAT(ErrorOf(env, "x ="), HasSubstr("[string \"test\"]:1:"));
    // The error value is a table without text of its own, so the message has to describe it by
    // type.
    EXPECT_THAT(ErrorOf(env, "error({code = 1})"), HasSubstr("table value"));
    EXPECT_EQ(Exec(env, "return 1")[0].AsInteger(), 1);
}

TEST(LuaEnvironment, BinaryChunksAreRefused) {
    Environment env;
    // string.dump gives the precompiled form of a function, which then goes in through the same
    // DoString path as source text.
    const std::string dumped = Exec(env, "return string.dump(function() return 1 end)")[0].AsString();
    EXPECT_THAT(ErrorOf(env, dumped), HasSubstr("binary chunk"));
}

TEST(LuaEnvironment, RequireUsesHostLoadersInOrderAndRegisteredModules) {
    Environment env;
    std::vector<std::string> asked;
    // A loader gets the module name by reference, so it may change it. It answers with the source
    // bytes, or with nullopt to let the next loader try.
    env.AddLoader([&](std::string& name) -> std::optional<std::vector<uint8_t>> {
        // Logged before the rewrite below, so the list holds the name the script asked for.
        asked.push_back("first:" + name);
        if (name == "UI.Login") {
            name = "ui/login.lua";  // the rewritten name becomes the chunk name
            // The chunk receives the rewritten name as its second argument and returns it with its
            // own source name, where the leading @ marks a file name.
            return Bytes("local _, name = ... ; return {name = name, src = debug.getinfo(1, 'S').source}");
        }
        if (name == "Broken") return Bytes("this is not lua");
        if (name == "Fails") return Bytes("error('module failed')");
        return std::nullopt;
    });
    env.AddLoader([&](std::string& name) -> std::optional<std::vector<uint8_t>> {
        asked.push_back("second:" + name);
        if (name == "Second") return Bytes("return 'from second'");
        if (name == "Throws") throw std::runtime_error("archive is corrupt");
        return std::nullopt;
    });
    // lua_setfield pops the string and leaves the table on top, and returning 1 hands that table
    // to require.
    env.RegisterModule("native", [](lua_State* L) -> int {
        lua_newtable(L);
        lua_pushliteral(L, "native module");
        lua_setfield(L, -2, "what");
        return 1;
    });

    const auto r = Exec(env, "local m = require 'UI.Login'; return m.name, m.src, require('UI.Login') == m");
    EXPECT_EQ(r[0].AsString(), "ui/login.lua");
    EXPECT_EQ(r[1].AsString(), "@ui/login.lua");
    EXPECT_TRUE(r[2].AsBool());  // cached
    EXPECT_EQ(luatest::First(env, "return require 'Second'"), "from second");
    EXPECT_EQ(luatest::First(env, "return require('native').what"), "native module");
    // UI.Login appears once although it was required twice, Second passes the first loader before
    // the second answers, and native reaches no host loader. The check comes before the failing
    // requires, which would add entries.
    EXPECT_EQ(asked, (std::vector<std::string>{"first:UI.Login", "first:Second", "second:Second"}));

    EXPECT_THAT(ErrorOf(env, "require 'Missing'"), HasSubstr("no host loader has 'Missing'"));
    EXPECT_THAT(ErrorOf(env, "require 'Broken'"), HasSubstr("error loading module 'Broken'"));
    EXPECT_THAT(ErrorOf(env, "require 'Fails'"), HasSubstr("module failed"));
    EXPECT_THAT(ErrorOf(env, "require 'Throws'"), HasSubstr("archive is corrupt"));
}

struct Thrower {
    static int Fail(int code) {
        if (code == 1) throw std::runtime_error("host says no");
        // An int has no what(), so the binding can only report it in general terms.
        if (code == 2) throw 42;  // not even an exception type
        return code;
    }
    // The script function arrives as a std::function. Nothing is caught here, so an error raised
    // in it leaves through this frame.
    static void CallBack(const std::function<void()>& f) { f(); }
};

TEST(LuaEnvironment, HostErrorsBecomeScriptErrorsAndBack) {
    Environment env;
    luabind::Class<Thrower>(env, "Thrower").Static("Fail", &Thrower::Fail).Static("CallBack", &Thrower::CallBack);
    // A host exception is a script error the script can catch, with the host's message.
    const auto r = Exec(env, "local ok, msg = pcall(Thrower.Fail, 1); return ok, msg");
    EXPECT_FALSE(r[0].AsBool());
    EXPECT_THAT(r[1].AsString(), HasSubstr("host says no"));
    EXPECT_THAT(ErrorOf(env, "Thrower.Fail(2)"), HasSubstr("unknown host error"));
    EXPECT_THAT(ErrorOf(env, "\n\nThrower.Fail(1)"), HasSubstr("test\"]:3: Thrower.Fail: host says no"));
    // A script error inside a host callback crosses the host and reaches the outer script.
    const auto nested = Exec(env, "return pcall(Thrower.CallBack, function() error('deep', 0) end)");
    // Level 0 makes error() add no position, so the exact comparison shows that crossing the host
    // adds nothing to the text either.
    EXPECT_FALSE(nested[0].AsBool());
    EXPECT_EQ(nested[1].AsString(), "deep");
    // Many failures in a row leave the stack balanced (no leaks through the error path).
    const int top = lua_gettop(env.state());
    Exec(env, "for i = 1, 1000 do pcall(Thrower.Fail, 1) end");
    EXPECT_EQ(lua_gettop(env.state()), top);
}

TEST(LuaEnvironment, GlobalsAreReadRawAndFunctionsBindByName) {
    Environment env;
    // The globals are set before the guard is installed. From then on an ordinary read of an
    // undefined global raises an error, so only a raw read can give nil for Missing.
    Exec(env,
        "function Greet(name) return 'hi ' .. name end\n"
        "NotAFunction = 3\n"
        "setmetatable(_G, {__index = function(_, k) error('strict: ' .. k) end})");
    EXPECT_TRUE(env.GetGlobal("Missing").IsNil());  // the strict guard is not triggered
    EXPECT_FALSE(env.GetFunction("Missing"));
    // A global that is not a function gives the same empty handle as one that does not exist.
    EXPECT_FALSE(env.GetFunction("NotAFunction"));
    const luabind::Function greet = env.GetFunction("Greet");
    ASSERT_TRUE(greet);
    EXPECT_EQ(greet.Call({Value("you")})[0].AsString(), "hi you");
    // A handle that was never bound throws when called, unlike one whose environment was disposed,
    // which returns no results.
    EXPECT_THROW(luabind::Function().Call(), ScriptError);
}

TEST(LuaEnvironment, DisposeSilencesEveryHandle) {
    // Held by pointer so that the environment can be destroyed while f and t are still in scope.
    auto env = std::make_unique<Environment>();
    Exec(*env, "function F() return 1 end; T = {a = 1}");
    const luabind::Function f = env->GetFunction("F");
    const luabind::Table t = env->GetGlobal("T").AsTable();
    ASSERT_TRUE(f && t);
    env->Dispose();
    EXPECT_FALSE(env->IsRunning());
    EXPECT_EQ(env->state(), nullptr);
    EXPECT_FALSE(f);
    // Old handles go quiet and give empty results, while asking the environment itself to run a
    // new chunk throws.
    EXPECT_TRUE(f.Call().empty());
    EXPECT_TRUE(t.Get("a").IsNil());
    EXPECT_THROW(env->DoString("return 1"), ScriptError);
    env->Dispose();  // twice is fine
    env.reset();     // handles outlive the environment object
}

// The bound function takes no arguments, so it finds its environment through this static pointer,
// which must be set before a script calls DisposeNow.
struct Host {
    static inline Environment* env = nullptr;
    static void DisposeNow() { env->Dispose(); }
};

TEST(LuaEnvironment, DisposeFromInsideAScriptCallWaitsForTheCallToReturn) {
    Environment env;
    Host::env = &env;
    luabind::Class<Host>(env, "Host").Static("DisposeNow", &Host::DisposeNow);
    Exec(env, "function Later() return 'still here' end");
    const luabind::Function later = env.GetFunction("Later");
    // The script keeps running after the host disposed its environment.
    const auto r = Exec(env, "Host.DisposeNow(); local s = ''; for i = 1, 100 do s = s .. 'x' end; return #s");
    // The loop builds a 100-character string after the dispose, so the Lua state must stay alive
    // until the chunk has returned its result.
    EXPECT_EQ(r[0].AsInteger(), 100);
    EXPECT_FALSE(env.IsRunning());
    EXPECT_TRUE(later.Call().empty());
}

}  // namespace
