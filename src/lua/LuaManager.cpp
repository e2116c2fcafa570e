/*
 * Runs the client's scripts from a packed archive and restarts the launch when start-up fails.
 * Init indexes the archive and builds the environment, Start calls the script entry point, and
 * Release tears both down. Named reads from either archive pass through ReadNamedEntry, which vets
 * the name, and ReadEntry, which finds it under the same normalised key used for indexing. A
 * failed Init stores a repair setting and returns false, while an error logged after Start goes
 * through OnErrorLog to RestartAfterStartError; the atomic start flag is what lets that happen
 * from any thread.
 */
#include "lua/LuaManager.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include "base/StoredSettingKeys.h"
#include "log/Debugger.h"
#include "lua/GuardedScriptCall.h"
#include "lua/HostCallLuaFunctions.h"
#include "lua/PackedArchive.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/luabind/Environment.h"
#include "platform/luabind/Pbc.h"
#include "platform/luabind/ScriptError.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceManager.h"
#include "resources/SceneLoader.h"

using Zorv::Lua::PackedArchive;

namespace {

// Archive keys: lower case, "/" only.
std::string KeyOf(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        // "UI\Login.LUA" becomes "ui/login.lua". The cast to unsigned char is needed because
        // std::tolower is undefined for negative values, which bytes above 127 can be in a plain
        // char.
        c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

// A name that can only mean an entry of the archive: relative, no empty, "." or ".." parts.
bool IsPlainName(std::string_view key) {
    if (key.empty() || key.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = key.find('/', start);
        // For the last part `end` is npos, and substr then takes the rest. "ui/../a" fails at its
        // second part, "/a" at an empty first part and "a/" at an empty last one.
        const std::string_view part = key.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

void LogRefused(std::string_view name) {
    Debugger::LogError("file: " + std::string(name) + " refused: not a plain relative name inside the archive");
}

int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Leaves `require` with the preloaded modules and the host loaders only: without the
// interpreter's file searchers a module name can never reach the file system, so downloaded code
// runs only from the archive.
void KeepRequireInsideArchive(luabind::Environment& env) {
    lua_State* L = env.state();
    lua_getglobal(L, "package");       // [-1] package
    lua_getfield(L, -1, "searchers");  // [-2] package [-1] searchers
    // Entries 1 and 2 stay; with five entries the loop clears 5, 4 and 3. Working from the end
    // leaves no hole in the list. The trimming goes by position, so Init adds its loader before
    // calling this.
    for (lua_Integer i = static_cast<lua_Integer>(lua_rawlen(L, -1)); i > 2; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    lua_pop(L, 1);                     // [-1] package
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pop(L, 1);
}

}  // namespace

LuaManager::LuaManager() = default;
LuaManager::~LuaManager() = default;

// ---- Environment ----

bool LuaManager::Init(std::string_view luamain) {
    // Disarmed first, so that errors logged during Init, including those in the catch block below,
    // do not set off a watchdog restart.
    _isLuaStarting.store(false);
    const auto started = std::chrono::steady_clock::now();
    _zipFile.reset();
    _zipEntrys.clear();
    try {
        OpenArchive(kScriptArchive, _zipFile, _zipEntrys);
        luaenv = std::make_unique<luabind::Environment>();
        luaenv->RegisterModule("pbc", &luabind::OpenPbc);
        luaenv->AddLoader([this](std::string& filepath) { return LuaLoader(filepath); });
        KeepRequireInsideArchive(*luaenv);
        for (const EnvironmentSetup& setup : setups_) setup(*luaenv);
        // The argument is pasted in with its own quotes: "'Lua.Main'" gives the chunk require
        // 'Lua.Main'.
        luaenv->DoString("require " + std::string(luamain), "chunk");
        // Binding comes after the main module has run, since the script functions to bind are
        // defined by scripts.
        Zorv::Lua::HostCallLuaFunctions::Init(*luaenv);
        Debugger::Log(std::to_string(MillisecondsSince(started)) + " ms");
        return true;
    } catch (const std::exception& e) {
        // Drops a half-built environment, so IsLuaRunning reports false after a failure.
        luaenv.reset();
        Debugger::LogError(std::to_string(MillisecondsSince(started)) + " ms");
        Debugger::LogException(e.what());
    }
    auto& settings = engine::StoredSettings::Instance();
    settings.SetInt(Base::StoredSettingKeys::kFixGameClient, 1);
    settings.Save();
    return false;
}

void LuaManager::Start() {
    // Armed before the checks below, so that the errors they throw, once logged by the caller,
    // also count as a failed start.
    _isLuaStarting.store(true);
    if (!luaenv) throw luabind::ScriptError("StartLuaGame: the Lua environment is not running");
    const luabind::Function start = luaenv->GetFunction("StartLuaGame");
    if (!start) throw luabind::ScriptError("attempt to call a nil value (global 'StartLuaGame')");
    start.Call();
}

void LuaManager::Release() {
    // A script that releases from inside "EndGame" must not run it again.
    if (!luaenv || releasing_) return;
    releasing_ = true;
    // The function handle is scoped to this if, so it is gone before the environment it belongs to
    // is destroyed.
    if (const luabind::Function endGame = luaenv->GetFunction("EndGame")) {
        Zorv::Lua::RunGuarded("EndGame", [&] { endGame.Call(); });
    }
    // The archives stay open until "EndGame" has returned, as it may still require modules or read
    // tables.
    CloseArchives();
    luaenv.reset();
    releasing_ = false;
}

void LuaManager::AddEnvironmentSetup(EnvironmentSetup setup) {
    // An empty function is dropped here because calling it would make every later Init throw.
    // Setups are kept across Release and so apply again after a restart.
    if (setup) setups_.push_back(std::move(setup));
}

// ---- Archives ----

void LuaManager::OpenArchive(std::string_view resource, std::unique_ptr<PackedArchive>& file, EntryIndex& entries) {
    // The old archive and index go first, so a failed reopening leaves nothing open instead of
    // stale entries.
    file.reset();
    entries.clear();
    auto bytes = Base::ResourceLoader::LoadUnpackageResBuffer(resource);
    if (!bytes) throw std::runtime_error(std::string(resource) + ": the archive is missing or cannot be read");
    std::string error;
    auto archive = PackedArchive::Open(std::move(*bytes), &error);
    if (!archive) throw std::runtime_error(std::string(resource) + ": " + error);
    for (const PackedArchive::Entry& entry : archive->files()) {
        entries[KeyOf(entry.name)] = static_cast<int64_t>(entry.index);  // a later duplicate wins
    }
    file = std::move(archive);
}

std::optional<std::vector<uint8_t>> LuaManager::ReadEntry(const PackedArchive* file, const EntryIndex& entries,
                                                          const std::string& name) {
    if (!file) return std::nullopt;
    const auto it = entries.find(KeyOf(name));
    if (it == entries.end()) return std::nullopt;
    const PackedArchive::Entry* entry = file->FileAt(static_cast<uint64_t>(it->second));
    if (!entry) return std::nullopt;
    // The recorded size is tested before anything is read, which avoids a huge allocation; Read is
    // given the same limit again for the data itself.
    if (entry->size > kMaxEntrySize) {
        throw std::overflow_error("\"" + entry->name + "\" is longer than " + std::to_string(kMaxEntrySize) + " bytes");
    }
    std::vector<uint8_t> out;
    std::string error;
    if (!file->Read(*entry, out, &error, kMaxEntrySize)) throw std::runtime_error(error);
    return out;
}

std::optional<std::vector<uint8_t>> LuaManager::ReadNamedEntry(const PackedArchive* file, const EntryIndex& entries,
                                                               const std::string& name, bool missingIsWarning) {
    // The name is normalised before it is vetted, so "..\a" is seen as "../a" and refused.
    if (!IsPlainName(KeyOf(name))) {
        LogRefused(name);
        return std::nullopt;
    }
    auto bytes = ReadEntry(file, entries, name);
    if (!bytes) {
        const std::string text = "file: " + name + " not find!";
        if (missingIsWarning) {
            Debugger::LogWarning(text);
        } else {
            Debugger::LogError(text);
        }
    }
    return bytes;
}

void LuaManager::CloseArchives() {
    _zipFile.reset();
    _zipEntrys.clear();
    _dataFile.reset();
    _dataEntrys.clear();
}

std::optional<std::vector<uint8_t>> LuaManager::LuaLoader(std::string& filepath) {
    std::string name = filepath;
    // Every dot turns into a slash, so "a..b" becomes "a//b.lua" and is refused for its empty
    // part. The work is done on a copy; the caller's string is not changed.
    std::replace(name.begin(), name.end(), '.', '/');
    name += ".lua";
    return ReadNamedEntry(_zipFile.get(), _zipEntrys, name, false);
}

// Unlike in LuaLoader, dots are kept and no extension is added: the path must name the entry in
// full.
std::optional<std::vector<uint8_t>> LuaManager::LoadPbFile(std::string_view path) {
    const std::string name(path);
    return ReadNamedEntry(_zipFile.get(), _zipEntrys, name, false);
}

void LuaManager::LoadConfigBinFile() {
    try {
        OpenArchive(kDataArchive, _dataFile, _dataEntrys);
    } catch (const std::exception& e) {
        Debugger::LogError(e.what());
    }
}

std::optional<std::vector<uint8_t>> LuaManager::LoadConfigFile(std::string_view filename) {
    const std::string name = "Data/" + std::string(filename) + ".bytes";
    return ReadNamedEntry(_dataFile.get(), _dataEntrys, name, true);
}

std::optional<std::vector<uint8_t>> LuaManager::LoadLanguageConfigFile(std::string_view filename) {
    const std::string& language = Base::ResourceManager::Language;
    if (language.empty()) return LoadConfigFile(filename);
    const std::string localized = "Data/Language_" + language + "/" + std::string(filename) + ".bytes";
    // Looked up beforehand so that a table without a translation falls back without a warning. For
    // language "en" and "Item" the key is "data/language_en/item.bytes"; the call below passes
    // "Language_en/Item", because LoadConfigFile adds the folder and extension itself.
    if (!_dataEntrys.contains(KeyOf(localized))) return LoadConfigFile(filename);
    return LoadConfigFile("Language_" + language + "/" + std::string(filename));
}

// ---- Watchdog ----

void LuaManager::StartUpdate() { _isLuaStarting.store(false); }

void LuaManager::OnErrorLog() {
    if (!_isLuaStarting.exchange(false)) return;  // one restart per arming, whichever thread is first
    if (engine::IsMainThread()) {
        RestartAfterStartError();
    } else {
        // The posted call holds a bare `this`, so the manager must still exist when the main
        // thread gets to it.
        engine::MainThreadQueue::Instance().Post([this] { RestartAfterStartError(); });
    }
}

void LuaManager::RestartAfterStartError() {
    auto& settings = engine::StoredSettings::Instance();
    settings.SetInt(Base::StoredSettingKeys::kRestartTimes, 0);
    settings.SetInt(Base::StoredSettingKeys::kFixGameClient, 1);
    // Saved before any restart is tried, so the repair setting is stored even if the restart
    // itself fails.
    settings.Save();

    if (const auto launch = engine::SceneObject::Find("Launch")) {
        // A missing restarter, or one that returns false, falls through to the next way of
        // restarting.
        if (launchRestarter_ && launchRestarter_(launch)) return;
    }
    if (gameRestarter_ && gameRestarter_()) return;
    Base::ResourceManager::Instance().ClearLoadedAssetBundles();
    Base::SceneLoader::LoadScene("Launch");
    Base::ResourceManager::UnloadUnusedAssets();
}

// The object is taken by value so that the coroutine keeps its own shared pointer across the wait;
// a reference could dangle by then.
engine::Routine LuaManager::RestartGameLaunch(std::shared_ptr<engine::SceneObject> launch) {
    // Release destroys the environment, so the wait lets a script call that led here return first.
    // The object may be destroyed during that frame, hence the check after it.
    co_await engine::NextFrame{};
    if (!launch || launch->IsDestroyed()) co_return;
    // Deactivating stops this routine, which still runs on to its end: it is running now.
    launch->SetActive(false);
    // Scripts end before the bundles are cleared, so "EndGame" still finds its assets loaded.
    Release();
    Base::ResourceManager::Instance().ClearLoadedAssetBundles();
    Base::ResourceManager::UnloadUnusedAssets();
    launch->SetActive(true);
}
