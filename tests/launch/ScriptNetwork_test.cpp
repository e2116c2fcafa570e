// A script talks to the development game server through the host object: connect, send, the
// answer in "DispatchServerMsg", a key change agreed with the server, and a reconnect that goes
// back to the default key.
#include <chrono>
#include <thread>

#include "BootTestSupport.h"
#include "app/serve/GameServer.h"
#include "launch/GameClient.h"
#include "launch/GameClientLua.h"
#include "support/WaitUntil.h"

namespace {

using boottest::BootTest;

class ScriptNetwork : public BootTest {
protected:
    void SetUp() override {
        BootTest::SetUp();
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(Base::ResourceManager::Instance().Init());
        InstallGameClientApi();
        ASSERT_TRUE(LuaManager::Instance().Init(GameLaunch::kLuaMain));
        object = engine::SceneObject::Create("GameClient");
        object->AddComponent<GameClient>();
        ASSERT_NE(GameClient::Instance(), nullptr);
        Frame();
    }
    void TearDown() override {
        if (object && !object->IsDestroyed()) engine::Object::DestroyImmediate(object);
        object.reset();
        server.Stop();
        BootTest::TearDown();
    }
    luabind::Environment& Env() { return *LuaManager::Instance().LuaEnv(); }
    std::string Run(const std::string& chunk) {
        const auto results = Env().DoString(chunk, "test");
        return results.empty() ? std::string() : results[0].AsString();
    }
    // Frames until the script has `count` answers; the receive thread is real, so real time passes.
    bool WaitForAnswers(int count) {
        return testsupport::WaitUntil([&] { return Env().DoString("return #net.got", "test")[0].AsInteger() >= count; },
                                      [this] { Frame(); });
    }

    serve::GameServer server;
    std::shared_ptr<engine::SceneObject> object;
};

TEST_F(ScriptNetwork, ScriptSendsReceivesChangesKeyAndReconnects) {
    const std::string port = std::to_string(server.port());
    Run(R"(
        net = { got = {} }
        require("Lua.Game").OnServerMessage = function(payload) net.got[#net.got + 1] = payload end
        net.tcp = GameClient.Instance.TcpClient
        net.tcp:Connect("127.0.0.1", )" + port + R"()
        assert(net.tcp.Connected)
        Zorv.Lua.LuaCallHostFunctions.SendMsg("hello server")
    )");
    ASSERT_TRUE(WaitForAnswers(1));
    EXPECT_EQ(Run("return net.got[1]"), "hello server");

    // The server answers under the old key, then both sides switch.
    Run(R"(Zorv.Lua.LuaCallHostFunctions.SendMsg("zorv:change-key 0a0b0c0d0e0f1011"))");
    ASSERT_TRUE(WaitForAnswers(2));
    EXPECT_EQ(Run("return net.got[2]"), "key 0a0b0c0d0e0f1011");
    Run(R"(
        Zorv.Lua.LuaCallHostFunctions.SetRc4Key({10, 11, 12, 13, 14, 15, 16, 17})
        Zorv.Lua.LuaCallHostFunctions.SendMsg("under the new key")
    )");
    ASSERT_TRUE(WaitForAnswers(3));
    EXPECT_EQ(Run("return net.got[3]"), "under the new key");

    // A new connection starts from the default key on both sides.
    Run(R"(
        net.tcp:Close()
        assert(not net.tcp.Connected)
        net.tcp:Connect("127.0.0.1", )" + port + R"()
        Zorv.Lua.LuaCallHostFunctions.SendMsg("again with the default key")
    )");
    ASSERT_TRUE(WaitForAnswers(4));
    EXPECT_EQ(Run("return net.got[4]"), "again with the default key");
    EXPECT_EQ(server.stats().badLength, 0u);
    EXPECT_EQ(server.stats().badIndex, 0u);
    EXPECT_EQ(server.stats().connections, 2u);
}

TEST_F(ScriptNetwork, AFailedConnectIsAScriptError) {
    serve::GameServer closed;
    ASSERT_TRUE(closed.Start());
    const std::string port = std::to_string(closed.port());
    closed.Stop();
    const std::string answer = Run(R"(
        local ok, err = pcall(function() GameClient.Instance.TcpClient:Connect("127.0.0.1", )" + port + R"() end)
        return ok and "connected" or tostring(err)
    )");
    EXPECT_NE(answer.find("Connect 127.0.0.1:" + port), std::string::npos) << answer;
    EXPECT_EQ(Run("return tostring(GameClient.Instance.TcpClient.Connected)"), "false");
}

}  // namespace
