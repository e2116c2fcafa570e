#pragma once
// A small game on disk for the resource tests: a package zip (files below "assets/"), an optional
// expansion zip, a data folder and a stored-settings store, all in one temporary folder, wired into
// the application's paths and the resource manager.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "base/FileHelper.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/AssetBundleBuilder.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/io/StoredSettings.h"
#include "resources/GoogleObbPath.h"
#include "resources/ObbAssetLoad.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "resources/StreamingAssetLoad.h"
#include "support/TempDir.h"

namespace testsupport {

struct ZipEntry {
    std::string name;
    std::string data;
    bool stored = false;  // no compression
};

// Entry data outlives zip_close, which is when the library reads it.
inline void BuildZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    std::filesystem::create_directories(path.parent_path());
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << code;
    for (const ZipEntry& e : entries) {
        zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                           e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0),
                  0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

inline std::string Key(const std::string& name) { return Base::ResourceManager::ResourceKeyOf(name); }
inline std::string FileName(const std::string& name, const std::string& suffix = {}) {
    return Base::ResourceManager::GetResourceFileName(Key(name), suffix);
}

// A bundle file holding text assets (full names below "Assets/GameResources/") and materials
// (names ending ".mat").
inline std::string Bundle(const std::string& bundleName, const std::vector<std::pair<std::string, std::string>>& assets) {
    engine::AssetBundleBuilder builder(bundleName);
    for (const auto& [name, content] : assets) {
        const std::string full = "Assets/GameResources/" + name;
        const bool ok = name.ends_with(".mat") ? builder.Add(full, "Material", R"({"shader": ")" + content + R"("})")
                                               : builder.AddTextAsset(full, content);
        EXPECT_TRUE(ok) << builder.error();
    }
    const std::vector<uint8_t> bytes = builder.Build();
    EXPECT_FALSE(bytes.empty()) << builder.error();
    return {bytes.begin(), bytes.end()};
}

// One frame of 20 ms game time; bundle workers need a little real time too.
inline void Frame() {
    engine::FrameLoop::Instance().RunFrame(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
// Frames until the condition holds; false after maxFrames.
inline bool FramesUntil(const std::function<bool()>& done, int maxFrames = 3000) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        Frame();
    }
    return done();
}

struct Resource {
    std::string name;             // asset name, e.g. "UI/Install/LaunchWindow.tpl"
    std::string bytes;            // the file's content
    std::vector<std::string> deps;  // asset names
    int type = 0;
    std::string suffix;
};

inline void AddRecord(Base::NewResourceDatas& list, const Resource& r, uint32_t crc) {
    Base::NewResourceData& d = (*list.mutable_resources())[Key(r.name)];
    d.set_path("Assets/GameResources/" + r.name);
    d.set_type(static_cast<Base::ResourceType>(r.type));
    d.set_crc(crc);
    d.set_size(static_cast<int>(r.bytes.size() / 1024 + 1));
    d.set_suffix(r.suffix);
    for (const std::string& dep : r.deps) d.add_depends(Key(dep));
}

inline std::string Serialize(const Base::NewResourceDatas& list) {
    std::string bytes;
    EXPECT_TRUE(list.SerializeToString(&bytes));
    return bytes;
}

class TestGame {
public:
    TestGame() {
        engine::Console::SetEcho(false);
        engine::Clock::Instance().SetManual(true);
        engine::Application::SetPersistentDataPath((dir_ / "persistent").string());
        engine::Application::SetPackagePath((dir_ / "game.zpk").string());
        engine::Application::SetVersionCode(7);
        GoogleObbPath::SetExternalStorage((dir_ / "sd").string());
        engine::StoredSettings::Instance().Open((dir_ / "persistent").string());
        engine::StoredSettings::Instance().DeleteAll();
        // Installed as the current client, so Init leaves the data folder's list alone.
        engine::StoredSettings::Instance().SetFloat("CLIENT_CODE_VERSION", Base::ResourceManager::CodeVersion);
        engine::StoredSettings::Instance().SetInt("NATIVE_VERSION_CODE", 7);
    }
    ~TestGame() {
        Base::ResourceManager::Instance().ClearLoadedAssetBundles();
        engine::AssetBundle::UnloadAllAssetBundles(true);
        StreamingAssetLoad::Release();
        ObbAssetLoad::Release();
        GoogleObbPath::SetExternalStorage("");
        engine::StoredSettings::Instance().Close();
    }
    TestGame(const TestGame&) = delete;
    TestGame& operator=(const TestGame&) = delete;

    std::string dataPath() const { return (dir_ / "persistent" / "files").string() + "/"; }
    std::filesystem::path obbPath() const { return GoogleObbPath::GetMainObbPath(); }

    // Files of the package below the streaming root, e.g. "NewResourceList.ab".
    std::map<std::string, ZipEntry> package;
    std::map<std::string, ZipEntry> expansion;
    std::string root = "GameResources/";
    bool writeRootText = false;

    void PackageFile(const std::string& name, std::string bytes, bool stored = false) {
        package[name] = {name, std::move(bytes), stored};
    }
    void ExpansionFile(const std::string& name, std::string bytes, bool stored = false) {
        expansion[name] = {name, std::move(bytes), stored};
    }
    // Writes the resource's file into the data folder (as downloaded).
    void Download(const Resource& r) {
        const auto path = std::filesystem::path(dataPath()) / FileName(r.name, r.suffix);
        std::filesystem::create_directories(path.parent_path());
        WriteFile(path, r.bytes);
    }
    void SetCurrentList(const Base::NewResourceDatas& list) {
        std::filesystem::create_directories(dataPath());
        WriteFile(std::filesystem::path(dataPath()) / "NewResourceList.ab", Serialize(list));
    }

    // Writes the archives and has the resource manager read the package settings again.
    void Install() {
        std::vector<ZipEntry> entries;
        if (writeRootText) entries.push_back({"assets/root.txt", "/" + root});
        for (const auto& [name, e] : package) entries.push_back({"assets/" + root + name, e.data, e.stored});
        entries.push_back({"AndroidManifest.xml", "<manifest/>"});
        BuildZip(dir_ / "game.zpk", entries);
        std::filesystem::remove(obbPath());
        if (!expansion.empty()) {
            std::vector<ZipEntry> obb;
            for (const auto& [name, e] : expansion) obb.push_back({root + name, e.data, e.stored});
            BuildZip(obbPath(), obb);
        }
        StreamingAssetLoad::Release();
        ObbAssetLoad::Release();
        Base::ResourceManager::Instance().ClearLoadedAssetBundles();
        Base::ResourceManager::Instance().LoadPackageSettings();
    }

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

}  // namespace testsupport
