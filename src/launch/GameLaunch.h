#pragma once
// GameLaunch: the component on the first scene's object "Launch" that boots the client.
//
// Enabling it starts the boot routine StartGame, one step per frame:
//   1 (while enabling)  launch picture, target frame rate; wait a frame
//   2  once per process: device-message receiver, upload of the previous run's log when that run
//      ended with errors, the logging facade wired to the script host's watchdog;
//      then up to five initialisations of the resource manager and the Lua environment within
//      this frame (failure dialog -> repair mode and quit), the restart guard (skipped in repair
//      mode) and the stored start count and time; wait a frame
//   3  "StartLuaGame": the scripts run the client from here.
// Every restart (the watchdog re-enabling "Launch", the host object reloading the scene "Launch")
// runs StartGame again; the once-per-process part is then skipped.
//
// The log upload runs beside the boot on a kept object of its own, so a scene change of the
// scripts does not cut it off. Main thread only.
#include <memory>
#include <string>

#include "base/StoredSettingKeys.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Routine.h"

namespace engine {
class Texture2D;
}

class GameLaunch : public engine::Behaviour {
public:
    static constexpr const char* kFixGameClient = Base::StoredSettingKeys::kFixGameClient;
    static constexpr const char* kRestartTimes = Base::StoredSettingKeys::kRestartTimes;
    static constexpr const char* kLastStartTime = Base::StoredSettingKeys::kLastStartTime;
    static constexpr const char* kBugUploadUrl = Base::StoredSettingKeys::kBugUploadUrl;
    static constexpr const char* kLaunchImage = "LaunchImg.png";
    static constexpr const char* kLuaMain = "'Lua.Main'";
    static constexpr int kMaxInitAttempts = 5;
    static constexpr int kRestartWarningCount = 3;
    static constexpr int kRestartWindowSeconds = 5 * 60;
    static constexpr int kFrameRate = 30;

    // The once-per-process part of the boot has run.
    static inline bool _hasInit = false;

    // Why the latest boot's initialisations failed, all five of them; empty while none has failed.
    static const std::string& bootFailure() { return _bootFailure; }

    GameLaunch() = default;

    // Stores repair mode and quits, so that the next start repairs the client.
    static void OnClickRepair();
    // Moves a log that ended in errors to "temp.txt" and starts its upload. Must run before the
    // logging facade starts, which empties the log files.
    void CheackErrorLog();
    // Waits for a network connection, writes the upload file over "temp.txt", uploads and deletes it.
    static engine::Routine ReadyFileDataAndCheckNetwork();
    // Multipart POST of the file as "upfile" (name saveName, text/plain) with "country"; the
    // answer is not examined.
    static engine::Routine UploadFile(std::string file, std::string saveName);

    // The scene-template name of this component, and of the other launch components.
    static void RegisterComponents();

    // The launch picture: "LaunchImg.png" in the persistent data folder when it is there, else the
    // one among the current package's files; null when neither decodes (the scene's picture stays).
    static std::shared_ptr<engine::Texture2D> LoadLaunchPicture();

protected:
    void OnEnable() override;
    void Update() override;
    void OnApplicationQuit() override;

private:
    engine::Routine StartGame();
    void ShowLaunchPicture();
    void RunOncePerProcess();
    // The five attempts; empty when one succeeded, otherwise what failed on the last.
    static std::string InitSystems();

    static inline std::string _bootFailure;
};
