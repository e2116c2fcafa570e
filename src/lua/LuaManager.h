#pragma once
// LuaManager: owns the client's one Lua environment and the script and data archives.
//
// Init opens the script archive (see PackedArchive.h), creates the environment with the "pbc"
// module and a loader that serves `require` from the archive, runs the main module and binds
// the script functions the host calls (HostCallLuaFunctions). Scripts are read only from the
// archive the resource manager found: the interpreter's own file searchers are removed, and a
// module name only ever becomes a lookup key inside the archive.
//
// Archive lookups ignore letter case and treat "\" as "/": an entry stored as "ui\login.LUA"
// is the module UI.Login.
//
// The start-up watchdog: Start arms it, Init, StartUpdate and its own first firing disarm it.
// OnErrorLog (the logging facade's error callback) fires it at most once per arming, from any
// thread; the work of a firing (repair mode, restart) always runs on the main thread.
//
// Call flow of a watchdog restart: OnErrorLog -> (main thread) store repair mode ->
//   a "Launch" object: the launch restarter runs RestartGameLaunch on its boot component
//   otherwise the game restarter (the host object's RestartGame)
//   otherwise clear bundles, load the scene "Launch", unload unused assets.
//
// Main thread only, except OnErrorLog.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Singleton.h"

namespace engine {
class Routine;
class SceneObject;
}  // namespace engine

namespace luabind {
class Environment;
}

namespace Zorv::Lua {
class PackedArchive;
}

class LuaManager : public Base::Singleton<LuaManager> {
public:
    static constexpr std::string_view kScriptArchive = "Install/Unpackage/Lua.bin";
    static constexpr std::string_view kDataArchive = "Install/Unpackage/Data.bin";
    // Entries are handed to scripts as one byte array.
    static constexpr uint64_t kMaxEntrySize = 0x7fffffff;

    // luamain is a quoted Lua string literal ("'Lua.Main'"). False (logged, repair mode stored)
    // when the archive is missing or undecodable or the main module fails; no environment then.
    bool Init(std::string_view luamain);
    // Arms the watchdog and calls "StartLuaGame". Throws luabind::ScriptError when there is no
    // environment, no such global, or the script fails: the caller's log of it reaches the watchdog.
    void Start();
    // Calls "EndGame" when defined (its errors are logged), closes both archives, disposes the
    // environment. Nothing without an environment.
    void Release();

    // The loader behind `require`: "UI.Login" -> the entry "UI/Login.lua". Nothing (logged) when
    // the archive lacks it or the name is not a plain relative name. Throws std::overflow_error
    // for an entry over kMaxEntrySize and std::runtime_error for an entry that cannot be read;
    // the binding hands both to the requiring script as its error.
    std::optional<std::vector<uint8_t>> LuaLoader(std::string& filepath);
    // A file of the script archive by its path ("Proto/Game.proto"); reads as LuaLoader does.
    std::optional<std::vector<uint8_t>> LoadPbFile(std::string_view path);

    // (Re)opens the data archive; a failure is logged and leaves no data archive open.
    void LoadConfigBinFile();
    // "Data/<filename>.bytes"; nothing (warning) when missing or the data archive is not open.
    std::optional<std::vector<uint8_t>> LoadConfigFile(std::string_view filename);
    // The table of ResourceManager::Language when there is one, else the common table.
    std::optional<std::vector<uint8_t>> LoadLanguageConfigFile(std::string_view filename);

    // Disarms the watchdog: the update flow has begun.
    void StartUpdate();
    // The watchdog; any thread.
    void OnErrorLog();
    // Waits a frame, then deactivates `launch`, releases the environment, clears loaded bundles,
    // unloads unused assets and activates `launch` again, which starts the boot anew.
    engine::Routine RestartGameLaunch(std::shared_ptr<engine::SceneObject> launch);

    bool IsLuaRunning() const { return luaenv != nullptr; }
    // Null when no environment runs.
    luabind::Environment* LuaEnv() const { return luaenv.get(); }
    bool IsLuaStarting() const { return _isLuaStarting.load(); }

    // ---- Hooks for the components above this one (main thread, set at start-up) ----
    // Run on every new environment, in the order added, after the loader and "pbc" and before the
    // main module: host classes and modules register here. A throw fails that Init.
    using EnvironmentSetup = std::function<void(luabind::Environment&)>;
    void AddEnvironmentSetup(EnvironmentSetup setup);
    // Starts RestartGameLaunch(launch) on the boot component of the "Launch" object; false when
    // it has none (the restart then goes on as if there were no "Launch" object).
    using LaunchRestarter = std::function<bool(const std::shared_ptr<engine::SceneObject>& launch)>;
    void SetLaunchRestarter(LaunchRestarter restarter) { launchRestarter_ = std::move(restarter); }
    // The host object's RestartGame; false when no host object exists.
    using GameRestarter = std::function<bool()>;
    void SetGameRestarter(GameRestarter restarter) { gameRestarter_ = std::move(restarter); }

    LuaManager(const LuaManager&) = delete;
    LuaManager& operator=(const LuaManager&) = delete;

private:
    friend class Base::Singleton<LuaManager>;
    LuaManager();
    ~LuaManager();

    using EntryIndex = std::unordered_map<std::string, int64_t>;

    // Reads, decodes and indexes a packed archive; throws std::runtime_error naming the layer.
    static void OpenArchive(std::string_view resource, std::unique_ptr<Zorv::Lua::PackedArchive>& file,
                            EntryIndex& entries);
    static std::optional<std::vector<uint8_t>> ReadEntry(const Zorv::Lua::PackedArchive* file,
                                                         const EntryIndex& entries, const std::string& name);
    // ReadEntry for a name from outside: refused (and logged) unless plain; a missing entry is
    // logged as an error, or as a warning for data tables that may fall back.
    static std::optional<std::vector<uint8_t>> ReadNamedEntry(const Zorv::Lua::PackedArchive* file,
                                                              const EntryIndex& entries, const std::string& name,
                                                              bool missingIsWarning);
    void CloseArchives();
    // Steps of a watchdog firing that touch the engine: main thread.
    void RestartAfterStartError();

    std::unique_ptr<luabind::Environment> luaenv;
    std::unique_ptr<Zorv::Lua::PackedArchive> _zipFile;
    EntryIndex _zipEntrys;
    std::unique_ptr<Zorv::Lua::PackedArchive> _dataFile;
    EntryIndex _dataEntrys;
    std::atomic<bool> _isLuaStarting{false};
    bool releasing_ = false;

    std::vector<EnvironmentSetup> setups_;
    LaunchRestarter launchRestarter_;
    GameRestarter gameRestarter_;
};
