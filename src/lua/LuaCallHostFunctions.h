#pragma once
// Zorv::Lua::LuaCallHostFunctions: the plain host functions the game scripts call by name, as
// Zorv.Lua.LuaCallHostFunctions.<Name>(...) (registered in HostApiBindings.cpp).
//
// Conventions: every function is class-wide; out values come back to scripts as extra results;
// byte arrays travel as Lua strings; "nothing" is nil. A function that throws reaches the calling
// script as a script error with the exception's text, so bad arguments are refused by throwing
// std::invalid_argument here.
//
// Paths from scripts (LoadServerConfigFile, SaveServerConfigFile, CheckFileCRC, and every path the
// host classes take: FileHelper, ImageHelper, sound files, download targets) are confined to the
// persistent data folder: a relative path is taken below it, an absolute one must lie inside it,
// and no path may name "..". ScriptPath is the one check every host class shown to scripts uses
// for file paths.
//
// Asset callbacks ("LoadResourceFinished") reuse one two-element host array per environment,
// par2: [0] the request id, [1] the asset or nil. Scripts copy what they need before returning.
//
// Sources: LuaCallHostFunctions.cpp (types, resources, build questions, helpers),
// LuaCallHostFunctionsFiles.cpp (configuration files, machine description, messages),
// LuaCallHostFunctionsOptional.cpp (optional resources).
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/luabind/Arrays.h"
#include "platform/luabind/Value.h"

namespace engine {
class Object;
}

namespace Base {
class LuaPBChannel;
}

namespace Zorv::Lua {

class LuaCallHostFunctions {
public:
    LuaCallHostFunctions() = delete;

    using ObjectPtr = std::shared_ptr<engine::Object>;

    // ---- Type names ----
    // The engine type name the resource system and component lookups understand, or nothing.
    // First match wins: a registered component type by its full name; an asset type name; the
    // same after the engine's namespace "engine." (given or implied); a component type after
    // "engine.UI." (given or implied). Post-processing settings are found by their own type names
    // (GetSetting), so nothing after that.
    static std::optional<std::string> GetType(std::string_view typeName);

    // ---- Resources ----
    // Only meaningful inside an engine editor, which this engine has not: does nothing.
    static void LoadResourceAtPath(const std::string& path, const std::string& typeName);
    static ObjectPtr LoadResource(const std::string& path, const std::string& typeName);
    // An unresolved type name answers at once with [id, nil]; otherwise the loader's callback
    // answers with [id, asset] while the environment runs.
    static void LoadResourceAsync(const std::string& path, const std::string& typeName, int id);
    // The same over the optional loads, which download the resource first when needed.
    static void LoadOptionalResourceAsync(const std::string& path, const std::string& typeName, int id);
    static void LoadOptionalResource(const std::string& path, const std::string& typeName, int id);
    // "DownloadFileFinished" with id once the optional resource is current (at once when it is
    // already), while the environment runs.
    static void DownloadOptionalResource(const std::string& path, int id);

    // ---- Configuration and data files ----
    static void LoadConfigBinFile();
    static std::optional<std::vector<uint8_t>> LoadConfigFile(const std::string& filename);
    static std::optional<std::vector<uint8_t>> LoadLanguageConfigFile(const std::string& filename);
    static std::optional<std::vector<uint8_t>> LoadPbFile(const std::string& path);
    // The whole file; nothing with the error "LUA: can't find config file : <filename>" when it
    // does not exist.
    static std::optional<std::vector<uint8_t>> LoadServerConfigFile(const std::string& filename);
    // input: the raw LZMA stream and input2: the 5 property bytes, each as a Lua string or an array
    // of integers (low 8 bits taken). Decodes orglen bytes; writes them to path only when their
    // CRC-32 equals crc32 (compared as 32-bit values). A wrong CRC leaves the old file; an
    // undecodable input deletes it. False on any failure (logged).
    static bool SaveServerConfigFile(const luabind::Value& input, int64_t crc32, const luabind::Value& input2,
                                     int64_t orglen, const std::string& path);
    static bool CheckFileCRC(const std::string& filename, int64_t crc32);
    // json with the device's properties (all but "deviceName") added as text members; a key present
    // in both is refused. json unchanged when the device text cannot be made.
    static std::string AddMachineInfo(const std::string& json);

    // ---- Messages to the game server ----
    // The host object injects where its message channel is; null or unset: no host object.
    using ChannelSource = std::function<Base::LuaPBChannel*()>;
    static void SetMessageChannel(ChannelSource source);
    // Refused (script error) without a host object.
    static bool SendMsg(const std::vector<uint8_t>& buffer);
    // Element i of the array becomes key byte i - 1; values outside 0..255 or an empty array are
    // refused and the key in use stays.
    static void SetRc4Key(const std::vector<int64_t>& table);

    // ---- Build questions: this build presents itself as the Android client ----
    static bool IsResourceClient() { return false; }
    static bool IsEngineEditor() { return false; }
    static bool IsWindowsBuild() { return false; }
    static bool IsAndroidBuild() { return true; }
    static bool IsIphoneBuild() { return false; }
    static bool IsSelectServer() { return false; }
    static bool IsMiniBuild() { return false; }

    // ---- Helpers ----
    static constexpr int kMaxArrayLength = 64 * 1024 * 1024;
    // Host arrays: indexed from 0, writable, with Length.
    static luabind::ByteArray NewByteArray(int length);
    static luabind::IntArray NewIntArray(int length);
    // t[key] for a string or integer key; nil when absent.
    static luabind::Value TryGetValue(const luabind::Table& table, const luabind::Value& key);
    // str without its first character (a whole UTF-8 sequence); an empty str is refused.
    static std::string FixString(const std::string& str);
    // 1-based byte position of the first occurrence, as Lua's own string functions count; -1 when
    // either text is empty or it does not occur.
    static int StringFind(const std::string& strSoruce, const std::string& strFind);
    static std::string StringSub(const std::string& strSource, const std::string& strKey, const std::string& strNew);
    // File choosers exist only in an engine editor.
    static std::string OpenFilePanel(const std::string&, const std::string&, const std::string&) { return {}; }
    static std::string OpenFilePanelWithFilters(const std::string&, const std::string&, const std::vector<std::string>&) {
        return {};
    }

    // ---- Shared with the host classes shown to scripts ----
    // The path resolved inside the persistent data folder; throws std::invalid_argument for a
    // path that is empty, names "..", or lies (also through links) outside that folder.
    static std::string ScriptPath(std::string_view path);

private:
    using AssetAnswer = std::function<void(ObjectPtr)>;
    // The one path of the asynchronous loads: an unresolved type name answers at once; otherwise
    // `load` gets the type and the answer, which reaches the script while the environment runs.
    static void LoadWithAnswer(const std::string& typeName, int id,
                               const std::function<void(const std::string& type, AssetAnswer answer)>& load);
    static void FinishLoad(int id, const ObjectPtr& asset);
};

}  // namespace Zorv::Lua
