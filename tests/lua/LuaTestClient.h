#pragma once
// A client for the Lua host tests: a data folder with a current resource list that names the two
// packed archives, the archives written where the resource manager finds downloaded copies, the
// logging facade wired to the watchdog as the boot wires it, and every log record captured.
//
// Archives are made by the content packer's own archive code (zip, LZMA container, RC4), or
// built layer by layer to break one layer. Scripts report through the global note(...).
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/pack/ArchivePacker.h"
#include "base/LzmaContainer.h"
#include "log/Debugger.h"
#include "lua/LuaManager.h"
#include "net/Rc4.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/luabind/Environment.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace luatest {

using Files = std::map<std::string, std::string>;

inline std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
inline std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }
inline std::string Text(const std::optional<std::vector<uint8_t>>& b) { return b ? Text(*b) : "<nothing>"; }

inline std::vector<ZipEntry> Entries(const Files& files) {
    std::vector<ZipEntry> out;
    for (const auto& [name, text] : files) out.push_back({name, Bytes(text)});
    return out;
}
inline std::vector<uint8_t> Packed(const Files& files) { return ArchivePacker::PackArchive(Entries(files)); }
// The last layer of a packed archive, over any bytes.
inline std::vector<uint8_t> Enciphered(std::vector<uint8_t> bytes) {
    Rc4::ApplyDefaultKey(bytes.data(), bytes.size());
    return bytes;
}
inline std::vector<uint8_t> Container(const std::vector<uint8_t>& bytes) {
    auto out = Base::LzmaContainer::Encode(bytes);
    EXPECT_TRUE(out.has_value());
    return out ? *out : std::vector<uint8_t>{};
}

// Every record the facade was given since the suite began, from any thread; made once, after the
// facade is set up, and kept for the life of the process.
inline testsupport::LogCapture& Records() {
    static auto* all = new testsupport::LogCapture;
    return *all;
}

inline std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}

inline int Note(lua_State* L) {
    std::string line;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (i > 1) line += " ";
        line += luaL_tolstring(L, i, nullptr);
        lua_pop(L, 1);
    }
    Notes().push_back(line);
    return 0;
}

class LuaClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool once = [] {
            engine::MarkMainThread();
            engine::Console::SetEcho(false);
            engine::Clock::Instance().SetManual(true);
            // The facade is set up once per process, as the boot does it.
            static testsupport::TempDir logs;
            Debugger::Init(logs.str(), [] { LuaManager::Instance().OnErrorLog(); });
            Records();
            LuaManager::Instance().AddEnvironmentSetup([](luabind::Environment& env) {
                lua_register(env.state(), "note", &Note);
            });
            return true;
        }();
        (void)once;
    }

    void SetUp() override {
        engine::Application::SetPersistentDataPath((dir_ / "persistent").string());
        engine::Application::SetPackagePath((dir_ / "no-package.zpk").string());
        engine::StoredSettings::Instance().Open((dir_ / "persistent").string());
        engine::StoredSettings::Instance().DeleteAll();
        Base::ResourceManager::Language.clear();
        auto& manager = Base::ResourceManager::Instance();
        manager.LoadPackageSettings();

        Base::NewResourceDatas list;
        for (const std::string_view name : {LuaManager::kScriptArchive, LuaManager::kDataArchive}) {
            Base::NewResourceData& d = (*list.mutable_resources())[Base::ResourceManager::ResourceKeyOf(std::string(name))];
            d.set_path("Assets/GameResources/" + std::string(name));
            d.set_type(Base::Unpackage);
            d.set_suffix(".bin");
        }
        std::string bytes;
        ASSERT_TRUE(list.SerializeToString(&bytes));
        std::filesystem::create_directories(Base::ResourceManager::DataPath);
        testsupport::WriteFile(Base::ResourceManager::DataPath + "NewResourceList.ab", bytes);
        manager.LoadResourceList();
        Records().Clear();
        Notes().clear();
    }

    void TearDown() override {
        LuaManager& lua = LuaManager::Instance();
        lua.Release();
        lua.StartUpdate();
        lua.SetLaunchRestarter({});
        lua.SetGameRestarter({});
        engine::MainThreadQueue::Instance().Drain();
        Debugger::Flush();
        engine::StoredSettings::Instance().Close();
    }

    // Writes a packed archive where the resource manager finds the downloaded copy.
    static std::string ArchivePath(std::string_view name) {
        return Base::ResourceManager::DataPath +
               Base::ResourceManager::GetResourceFileName(Base::ResourceManager::ResourceKeyOf(std::string(name)), ".bin");
    }
    static void WriteArchive(std::string_view name, const std::vector<uint8_t>& bytes) {
        const std::string file = ArchivePath(name);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        testsupport::WriteFile(file, Text(bytes));
    }
    static void Scripts(const Files& files) { WriteArchive(LuaManager::kScriptArchive, Packed(files)); }
    static void Data(const Files& files) { WriteArchive(LuaManager::kDataArchive, Packed(files)); }

    static int Stored(const std::string& key) { return engine::StoredSettings::Instance().GetInt(key, -1); }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::FrameLoop::Instance().RunFrame(0.02);
    }

    testsupport::TempDir dir_;
};

}  // namespace luatest
