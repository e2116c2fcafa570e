// LuaCallHostFunctions: type names, resources, script-path checks and the small helpers.
#include "lua/LuaCallHostFunctions.h"

#include <lua.hpp>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "lua/GuardedScriptCall.h"
#include "lua/HostCallLuaFunctions.h"
#include "lua/LuaManager.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/core/Object.h"
#include "platform/luabind/Arrays.h"
#include "platform/luabind/Environment.h"
#include "platform/luabind/Stack.h"
#include "resources/ResourceLoader.h"

namespace Zorv::Lua {
namespace {

namespace fs = std::filesystem;

// What bundles hold, by the names the asset loaders match ("Texture" and the scene object names
// are the loaders' own aliases).
constexpr std::array<std::string_view, 14> kAssetTypes = {
    "Object",        "TextAsset",  "Font",     "Material",  "Sprite",
    "Texture2D",     "Texture",    "Mesh",     "AnimationClip",
    "RuntimeAnimatorController",   "AnimatorOverrideController",
    "GameObject",    "GameObjectTemplate",     "SceneObject"};

constexpr std::string_view kEngineNamespace = "engine.";
constexpr std::string_view kEngineUiNamespace = "engine.UI.";

bool IsAssetType(std::string_view name) {
    for (std::string_view t : kAssetTypes)
        if (t == name) return true;
    return false;
}

bool IsComponentType(std::string_view name) { return engine::ComponentRegistry::Find(name) != nullptr; }

// The short name behind a namespace: the name itself when it carries the namespace already,
// else the name as the namespace's member.
std::string_view InNamespace(std::string_view name, std::string_view ns) {
    // The result is a view into the caller's text and equals name when there was no prefix;
    // GetType relies on that equality to tell whether something was cut.
    return name.starts_with(ns) ? name.substr(ns.size()) : name;
}

luabind::Ref par2;  // a two-element host array of the environment that made it; remade for a new one

}  // namespace

std::optional<std::string> LuaCallHostFunctions::GetType(std::string_view typeName) {
    if (typeName.empty()) return std::nullopt;
    if (IsComponentType(typeName)) return std::string(typeName);
    if (IsAssetType(typeName)) return std::string(typeName);
    // UI names are tried first when the name says so: "engine.UI.Image" is no core name.
    if (typeName.starts_with(kEngineUiNamespace)) {
        // "engine.UI.Image" is looked up as "Image", and just among the components: an asset name
        // behind this prefix, such as "engine.UI.Font", resolves to nothing unless a component is
        // registered under it.
        const std::string_view shortName = InNamespace(typeName, kEngineUiNamespace);
        if (IsComponentType(shortName)) return std::string(shortName);
        return std::nullopt;
    }
    const std::string_view core = InNamespace(typeName, kEngineNamespace);
    if (core != typeName && (IsAssetType(core) || IsComponentType(core))) return std::string(core);
    return std::nullopt;
}

void LuaCallHostFunctions::LoadResourceAtPath(const std::string&, const std::string&) {}

LuaCallHostFunctions::ObjectPtr LuaCallHostFunctions::LoadResource(const std::string& path, const std::string& typeName) {
    const std::optional<std::string> type = GetType(typeName);
    if (!type) return nullptr;
    return Base::ResourceLoader::Load(path, *type);
}

void LuaCallHostFunctions::LoadResourceAsync(const std::string& path, const std::string& typeName, int id) {
    // Capturing path by reference works because LoadWithAnswer runs this lambda, if at all, before
    // it returns; the answer handed on to the loader does not refer to path.
    LoadWithAnswer(typeName, id, [&path](const std::string& type, AssetAnswer answer) {
        Base::ResourceLoader::LoadAsync(path, type, std::move(answer));
    });
}

void LuaCallHostFunctions::LoadWithAnswer(const std::string& typeName, int id,
                                          const std::function<void(const std::string&, AssetAnswer)>& load) {
    const std::optional<std::string> type = GetType(typeName);
    if (!type) {
        // Runs within the script's own call, so the script hears of the failure before
        // LoadResourceAsync returns and must already have noted its id.
        FinishLoad(id, nullptr);
        return;
    }
    load(*type, [id](ObjectPtr asset) {
        RunWhileScriptsRun("LoadResourceFinished", [&] { FinishLoad(id, asset); });
    });
}

void LuaCallHostFunctions::FinishLoad(int id, const ObjectPtr& asset) {
    luabind::Environment* env = LuaManager::Instance().LuaEnv();
    if (env == nullptr) return;
    lua_State* L = env->state();
    if (L == nullptr) return;

    const int top = lua_gettop(L);
    try {
        if (!par2.valid()) {
            luabind::detail::PushObjectArray(L, {luabind::Value(), luabind::Value()});  // [-1] par2
            par2 = luabind::detail::MakeRef(L, -1);
            lua_settop(L, top);
        }
        luabind::detail::PushRef(L, par2);  // [-1] par2
        // The elements live in a Lua table from index 1, so the script's [0] is raw slot 1. Each
        // lua_rawseti pops the value pushed before it, which leaves the table at -2 for the next
        // one too.
        lua_getiuservalue(L, -1, 1);        // [-1] its elements, from 1
        lua_pushinteger(L, id);
        lua_rawseti(L, -2, 1);
        luabind::Convert<ObjectPtr>::Push(L, asset);
        lua_rawseti(L, -2, 2);
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    lua_settop(L, top);
    // If the handler asks for a load whose type does not resolve, FinishLoad runs again inside
    // this call and refills the same array, so the handler has to read both elements first.
    HostCallLuaFunctions::LoadResourceFinished(luabind::Value(par2));
}

// ---- Helpers ----

luabind::ByteArray LuaCallHostFunctions::NewByteArray(int length) {
    // Checked before the cast, since -1 would turn into a huge size_t. Zero is allowed and gives
    // an empty array.
    if (length < 0 || length > kMaxArrayLength)
        throw std::invalid_argument("NewByteArray: length " + std::to_string(length) + " out of range");
    return {std::vector<uint8_t>(static_cast<size_t>(length), 0)};
}

luabind::IntArray LuaCallHostFunctions::NewIntArray(int length) {
    if (length < 0 || length > kMaxArrayLength)
        throw std::invalid_argument("NewIntArray: length " + std::to_string(length) + " out of range");
    return {std::vector<int32_t>(static_cast<size_t>(length), 0)};
}

luabind::Value LuaCallHostFunctions::TryGetValue(const luabind::Table& table, const luabind::Value& key) {
    if (!table.valid()) throw std::invalid_argument("TryGetValue: table expected");
    switch (key.kind()) {
        case luabind::Value::Kind::String:
            return table.Get(key.AsString());
        case luabind::Value::Kind::Integer:
            return table.Get(key.AsInteger());
        case luabind::Value::Kind::Number:
            // A float key with a whole value, such as 3.0, finds the entry of integer 3. A key
            // like 2.5 equals no integer and ends at the throw below.
            if (static_cast<double>(key.AsInteger()) == key.AsNumber()) return table.Get(key.AsInteger());
            break;
        default:
            break;
    }
    throw std::invalid_argument("TryGetValue: key must be a string or an integer");
}

std::string LuaCallHostFunctions::FixString(const std::string& str) {
    if (str.empty()) throw std::invalid_argument("FixString: empty string");
    // The first byte goes whatever it is, then the bytes that continue it. For "é1" (C3 A9 31) n
    // stops at 2 and "1" is left; a text of one character gives an empty string.
    size_t n = 1;
    // Continuation bytes of a UTF-8 sequence belong to the first character.
    while (n < str.size() && (static_cast<unsigned char>(str[n]) & 0xC0) == 0x80) ++n;
    return str.substr(n);
}

int LuaCallHostFunctions::StringFind(const std::string& strSoruce, const std::string& strFind) {
    if (strSoruce.empty() || strFind.empty()) return -1;
    const size_t at = strSoruce.find(strFind);
    // The result is at + 1, so an offset of INT32_MAX or more would not fit an int and counts as
    // not found. "l" in "hello" has offset 2 and gives 3.
    if (at == std::string::npos || at >= static_cast<size_t>(INT32_MAX)) return -1;
    return static_cast<int>(at) + 1;
}

std::string LuaCallHostFunctions::StringSub(const std::string& strSource, const std::string& strKey,
                                            const std::string& strNew) {
    // An empty key would match without moving from forward, and the loop would never end.
    if (strKey.empty()) throw std::invalid_argument("StringSub: empty key");
    std::string out;
    out.reserve(strSource.size());
    size_t from = 0;
    for (size_t at = strSource.find(strKey); at != std::string::npos; at = strSource.find(strKey, from)) {
        out.append(strSource, from, at - from);
        out += strNew;
        // The search goes on behind the match in the source, so inserted text is not searched
        // again and matches do not overlap: "aaa" with key "aa" and new text "b" gives "ba".
        from = at + strKey.size();
    }
    out.append(strSource, from, std::string::npos);
    return out;
}

// ---- Script paths ----

std::string LuaCallHostFunctions::ScriptPath(std::string_view path) {
    if (path.empty()) throw std::invalid_argument("empty path");
    // Calls that take a C string would stop at the NUL and open another path than the one checked
    // here.
    if (path.find('\0') != std::string_view::npos) throw std::invalid_argument("path holds a NUL character");
    const fs::path given{std::string(path)};
    for (const fs::path& part : given) {
        // Compares whole components, so a name like "a..b" passes, while "a/../b" is refused even
        // though it would stay inside the folder.
        if (part == "..") throw std::invalid_argument("path may not name '..': " + std::string(path));
    }
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::path(engine::Application::persistentDataPath()), ec);
    if (ec) throw std::invalid_argument("no persistent data folder for " + std::string(path));
    // Links are resolved on both sides before the comparison, so a link that leads out of the
    // folder is compared by its destination. The weak form accepts a tail that does not exist yet,
    // which files about to be written need.
    const fs::path full = fs::weakly_canonical(given.is_absolute() ? given : root / given, ec);
    if (ec) throw std::invalid_argument("bad path: " + std::string(path));
    // Component-wise prefix test: "/data2" is not inside "/data".
    auto r = root.begin();
    auto f = full.begin();
    for (; r != root.end(); ++r, ++f) {
        if (r->empty()) continue;  // a trailing separator
        if (f == full.end() || *r != *f) {
            throw std::invalid_argument("path outside the persistent data folder: " + std::string(path));
        }
    }
    return full.string();
}

}  // namespace Zorv::Lua
