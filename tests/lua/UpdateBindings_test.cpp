// Scripts driving the self-update flow through the binding: Start with the three screen functions,
// the step record and its CallBack as a plain function, ChangeCurrentUpdateState with an argument,
// a failing screen function, bad states, and the configuration records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua/LuaTestClient.h"
#include "lua/bindings/UpdateBindings.h"
#include "platform/engine/core/Application.h"
#include "platform/luabind/ScriptError.h"
#include "update/SelfUpdateManager.h"

namespace {

using luatest::Records;
using luatest::Notes;

class UpdateScripts : public luatest::LuaClient {
protected:
    // The binding goes in before Init, so the scripts find Base.SelfUpdateManager from their first
    // line. Main.lua has nothing to do here, as each test runs its own chunk through Run.
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallUpdateBindings();
        Scripts({{"Lua/Main.lua", "return true"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
        // No network: the flow fails its first step at once, which is all these scripts need.
        engine::Application::SetInternetReachability(engine::NetworkReachability::NotReachable);
        Base::SelfUpdateManager::Instance().SetHost({});
    }
    // The reachability override is static and would outlast this test, so nullopt takes it back.
    void TearDown() override {
        engine::Application::SetInternetReachability(std::nullopt);
        LuaClient::TearDown();
    }
    // An error the script does not catch leaves here as luabind::ScriptError, which the
    // EXPECT_THROW checks rely on.
    static void Run(const std::string& script) { LuaManager::Instance().LuaEnv()->DoString(script, "test"); }
};

// The step function keeps its latest record in the global "last", so the script can go on using it
// after Start returns. CallBack is called without a self argument, once from the record and once
// from a local variable.
TEST_F(UpdateScripts, TheScreenSeesStepsAndFailuresAndContinuesThroughCallBack) {
    Run(R"(
        local m = Base.SelfUpdateManager.Instance
        local steps, fails = {}, {}
        m:Start(function(step) steps[#steps + 1] = step.State; last = step end,
                function(progress) end,
                function(code) fails[#fails + 1] = code end)
        note(#steps, steps[1] == Base.UpdateState.CheckNetWork, fails[1], last.showTip, last.arg)
        last.CallBack()
        local again = last.CallBack
        again()
        note(#fails, fails[3], m.CurrentStep.State)
        m:ChangeCurrentUpdateState(Base.UpdateState.DownloadNewClient, false, {50000, 0})
        note(last.State, last.showTip, last.arg[1], #last.arg)
    )");
    ASSERT_EQ(Notes().size(), 3u);
    EXPECT_EQ(Notes()[0], "1 true 0 false nil");
    // Start fails once and the two CallBack calls once each, which makes three failures, the third
    // again with code 0.
    EXPECT_EQ(Notes()[1], "3 0 0");
    // The state prints as its number, 13. The table {50000, 0} comes back as a list of two, read
    // from index 1, and showTip is true although the call passed false.
    EXPECT_EQ(Notes()[2], "13 true 50000 2");
}

// The step function raises on its first call, yet the failure function is still called with code
// 0. The nil in place of the progress function is accepted.
TEST_F(UpdateScripts, AFailingScreenFunctionIsLoggedAndTheFlowGoesOn) {
    Run(R"(
        Base.SelfUpdateManager.Instance:Start(function(step) error("screen broke") end, nil,
                                               function(code) note("fail", code) end)
    )");
    EXPECT_EQ(Notes(), std::vector<std::string>{"fail 0"});
    EXPECT_TRUE(Records().Has(4, "screen broke"));
    EXPECT_THROW(Run("Base.SelfUpdateManager.Instance:ChangeCurrentUpdateState(18, true)"), luabind::ScriptError);
    // Scripts may read and call CallBack, but assigning to it raises an error.
    EXPECT_THROW(Run("Base.SelfUpdateManager.Instance.CurrentStep.CallBack = print"), luabind::ScriptError);
}

// Text that is no number gives the version value -1, and JSON that does not parse gives nil
// instead of an error. Lists inside the records count from 1, as Lua tables do.
TEST_F(UpdateScripts, ConfigurationRecordsAndVersionValues) {
    Run(R"(
        local M = Base.SelfUpdateManager
        note(M.GetVersionValue("2.6"), M.GetVersionValue("next"))
        local g = Base.GatewayConfig.Parse('{"resourceUrl": "http://a/", "ips": ["1.2.3.4"], "ports": [7], "isShenHe": true}')
        note(g.resourceUrl, g.ips[1], g.ports[1], g.isShenHe, Base.GatewayConfig.Parse("{"))
        local p = Base.PatchConfig.Parse('{"newVersion": "3.0", "channels": [{"sdk": "s", "patchs": [{"size_all": 7}]}]}')
        note(p.newVersion, p.channels[1].sdk, p.channels[1].patchs[1].size_all)
    )");
    EXPECT_EQ(Notes(), (std::vector<std::string>{"2.6 -1.0", "http://a/ 1.2.3.4 7 true nil", "3.0 s 7"}));
}

}  // namespace
