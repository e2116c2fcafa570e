#pragma once
// GameClient: the host object of the running game, on a scene object of the game scene.
//
// It exists once (Instance), owns the TCP client with its message channel and the UDP client,
// drives the per-frame services and forwards every engine event to the script-side game object
// (a table of the scripts' class "Game"). It also keeps the gateway's values for the scripts and
// reads the package's build settings.
//
// Per frame, in this order: the sound manager, timers, the TCP pump, the logging facade's frame
// counter, then the script "Update". A script function is called only when the scripts defined it
// and the Lua environment runs; script errors are logged and go no further. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "launch/ClientBuildSettings.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/scene/WaitThenCall.h"

namespace engine {
class AsyncOperation;
}

namespace Zorv::Lua {
class ScriptObject;
}

namespace Base {
class LuaPBChannel;
class TCPClient;
class UDPClient;
}  // namespace Base

class GameClient : public engine::Behaviour {
public:
    GameClient();
    ~GameClient() override;

    // The live host object; null before creation and after destruction.
    static GameClient* Instance() { return _instance; }
    Base::TCPClient* TcpClient() const { return _tcpClient.get(); }
    Base::UDPClient* UdpClient() const { return _udpClient.get(); }
    Base::LuaPBChannel* PbChannel() const { return _pbChannel.get(); }
    // "setting.txt" of the package, read on first use. When it cannot be read the error is
    // logged and an empty record returned; the next use tries again.
    static const ClientBuildSettings& BuildSettings();

    // What a script can wait on: another routine (run to its end), an engine operation, a wait of
    // seconds, or nothing (one frame).
    using YieldTarget = engine::WaitTarget;
    engine::RoutineHandle YieldAndCallback(YieldTarget toYield, std::function<void()> callback);

    // Closes the network, clears loaded bundles and loads the scene "Launch" afresh.
    void RestartGame();
    // Repair dialog: OK removes the downloaded server files, stores repair mode and quits.
    static void ShowFixClient();
    // Quit dialog, one at a time.
    static void ShowQuitGame();

    // Values from the gateway, for the scripts.
    std::string versionStr;
    std::string bugUploadUrl;
    std::string gonggaoUrl;
    std::string gonggaoUrl2;
    std::vector<std::string> ips;
    std::vector<int> ports;
    bool isShenHe = false;

    // The script-side game object (a table of the scripts' class "Game") and its event handles.
    Zorv::Lua::ScriptObject& Script() const { return *_script; }

    // A quit dialog is open.
    static inline bool isShowing = false;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationQuit() override;

private:
    void StopUdp();

    static inline GameClient* _instance = nullptr;
    std::unique_ptr<Base::TCPClient> _tcpClient;
    std::unique_ptr<Base::LuaPBChannel> _pbChannel;
    std::unique_ptr<Base::UDPClient> _udpClient;
    std::unique_ptr<Zorv::Lua::ScriptObject> _script;
};
