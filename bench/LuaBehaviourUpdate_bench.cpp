// Host -> script on real components: "Update" forwarded to 10,000 script-backed components on
// 10,000 scene objects, one engine frame per pass, against the same 10,000 calls made by hand on
// the raw Lua C API (registry references, a traceback handler, lua_pcall). Two more figures split
// the frame: the bound handles called directly (no engine), and the same frame over 10,000 plain
// behaviours (the engine's own walk over the objects).
#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Bench.h"
#include "app/pack/ArchivePacker.h"
#include "lua/LuaBehaviour.h"
#include "lua/bindings/LuaBehaviourBinding.h"
#include "lua/LuaManager.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/luabind/Environment.h"
#include "platform/luabind/Stack.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"

namespace {

namespace fs = std::filesystem;
constexpr int kObjects = 10'000;

const char* const kMain = R"(
    local Ticker = {}
    Ticker.__index = Ticker
    function Ticker:Update() self.n = self.n + 1 end
    function NewLuaObject(className, args) return setmetatable({ n = 0 }, Ticker) end
)";

// A behaviour with an empty Update: what the frame costs without any script.
class Plain : public engine::Behaviour {
protected:
    void Update() override {}
};

void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A data folder whose current list names the script archive, and the archive where the resource
// manager finds a downloaded copy: the environment starts as the boot starts it.
bool StartScripts(const fs::path& dir) {
    engine::Application::SetPersistentDataPath((dir / "persistent").string());
    engine::Application::SetPackagePath((dir / "no-package.zpk").string());
    engine::StoredSettings::Instance().Open((dir / "persistent").string());
    auto& manager = Base::ResourceManager::Instance();
    manager.LoadPackageSettings();
    const std::string name(LuaManager::kScriptArchive);
    const std::string key = Base::ResourceManager::ResourceKeyOf(name);
    Base::NewResourceDatas list;
    Base::NewResourceData& d = (*list.mutable_resources())[key];
    d.set_path("Assets/GameResources/" + name);
    d.set_type(Base::Unpackage);
    d.set_suffix(".bin");
    std::string bytes;
    if (!list.SerializeToString(&bytes)) return false;
    WriteFile(Base::ResourceManager::DataPath + "NewResourceList.ab", bytes);
    manager.LoadResourceList();
    const std::string main(kMain);
    const std::vector<uint8_t> packed =
        ArchivePacker::PackArchive({ZipEntry{"Lua/Main.lua", std::vector<uint8_t>(main.begin(), main.end())}});
    WriteFile(Base::ResourceManager::DataPath + Base::ResourceManager::GetResourceFileName(key, ".bin"),
              std::string(packed.begin(), packed.end()));
    return LuaManager::Instance().Init("'Lua.Main'");
}

int Traceback(lua_State* L) {
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

}  // namespace

ZORV_BENCH(lua_behaviour_update_frame) {
    engine::MarkMainThread();
    engine::Console::SetEcho(false);
    engine::Clock::Instance().SetManual(true);
    LuaBehaviourBinding::Install();
    std::string pattern = (fs::temp_directory_path() / "zorv-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return bench::Note("LuaBehaviour Update", "no temporary folder");
    const fs::path dir = pattern;
    if (!StartScripts(dir)) {
        fs::remove_all(dir);
        return bench::Note("LuaBehaviour Update", "the script environment did not start");
    }
    auto& loop = engine::FrameLoop::Instance();

    std::vector<std::shared_ptr<engine::SceneObject>> objects;
    std::vector<std::shared_ptr<LuaBehaviour>> components;
    for (int i = 0; i < kObjects; ++i) {
        auto go = engine::SceneObject::Create("Ticker" + std::to_string(i));
        LuaBehaviour::AddLuaComponent(go, "Ticker");
        components.push_back(go->GetComponent<LuaBehaviour>());
        objects.push_back(std::move(go));
    }
    loop.RunFrame(0.02);  // Start

    // The anchor: the same functions and tables, referenced from the registry by hand.
    lua_State* L = LuaManager::Instance().LuaEnv()->state();
    std::vector<int> tableRefs, fnRefs;
    for (const auto& c : components) {
        luabind::detail::PushRef(L, c->luaObj.ref());
        lua_getfield(L, -1, "Update");
        fnRefs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        tableRefs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    }

    const double frame = bench::TimePerCall([&] { loop.RunFrame(0.02); });
    const double handles = bench::TimePerCall([&] {
        for (const auto& c : components) c->luaUpdate(c->luaObj);
    });
    const double anchor = bench::TimePerCall([&] {
        for (size_t i = 0; i < fnRefs.size(); ++i) {
            lua_pushcfunction(L, &Traceback);
            lua_rawgeti(L, LUA_REGISTRYINDEX, fnRefs[i]);
            lua_rawgeti(L, LUA_REGISTRYINDEX, tableRefs[i]);
            if (lua_pcall(L, 1, 0, -3) != LUA_OK) lua_pop(L, 1);
            lua_pop(L, 1);
        }
    });
    // Every pass of all three reached every script object: their counts agree.
    const int64_t first = components.front()->luaObj.Get("n").AsInteger();
    bool even = first > 0;
    for (const auto& c : components) even = even && c->luaObj.Get("n").AsInteger() == first;
    for (size_t i = 0; i < fnRefs.size(); ++i) {
        luaL_unref(L, LUA_REGISTRYINDEX, fnRefs[i]);
        luaL_unref(L, LUA_REGISTRYINDEX, tableRefs[i]);
    }
    for (const auto& go : objects) engine::Object::DestroyImmediate(go);
    objects.clear();
    components.clear();

    for (int i = 0; i < kObjects; ++i) {
        auto go = engine::SceneObject::Create("Plain" + std::to_string(i));
        go->AddComponent<Plain>();
        objects.push_back(std::move(go));
    }
    loop.RunFrame(0.02);
    const double plainFrame = bench::TimePerCall([&] { loop.RunFrame(0.02); });
    for (const auto& go : objects) engine::Object::DestroyImmediate(go);
    objects.clear();

    LuaManager::Instance().Release();
    engine::MainThreadQueue::Instance().Drain();
    engine::StoredSettings::Instance().Close();
    fs::remove_all(dir);

    bench::Report("frame: Update on 10,000 LuaBehaviour components", frame * 1e3, "raw C API pcall x 10,000",
                  anchor * 1e3, "ms/frame", bench::Kind::Cost);
    bench::Report("  the bound handles alone (no frame)", handles * 1e3, "raw C API pcall x 10,000", anchor * 1e3,
                  "ms/pass", bench::Kind::Cost);
    bench::Note("  the same frame over 10,000 plain behaviours", std::to_string(plainFrame * 1e3) + " ms/frame");
    bench::Note("  every Update reached every script object", even ? "yes" : "NO");
}
