// The update flow's per-entry check (repair mode: every file's real CRC) of a 100,000-entry list
// whose small files are all in the data folder and current, from the step's start until it shows
// its next step, against the bare CRCs of the same files on the same 50 traversal workers: the
// check should cost little more than the CRCs it has to compute.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "base/FileHelper.h"
#include "base/TimerManager.h"
#include "base/TraverseInThread.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/io/StoredSettings.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "resources/StreamingAssetLoad.h"
#include "update/SelfUpdateManager.h"

namespace {

constexpr int kEntries = 100'000;
constexpr size_t kFileSize = 200;

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Timer passes until done; the completions of both sides arrive through them.
void PumpUntil(const std::function<bool()>& done) {
    while (!done()) {
        Base::TimerManager::Instance().Update();
        std::this_thread::yield();
    }
}

}  // namespace

ZORV_BENCH(update_check) {
    using Base::ResourceManager;
    using Base::SelfUpdateManager;
    using Base::UpdateState;
    engine::MarkMainThread();
    engine::Console::SetEcho(false);
    const auto folder = std::filesystem::temp_directory_path() / ("zorv-bench-update-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    engine::Application::SetPersistentDataPath(folder.string());
    engine::Application::SetPackagePath("");
    engine::StoredSettings::Instance().Open(folder.string());
    StreamingAssetLoad::Release();
    auto& manager = ResourceManager::Instance();
    manager.LoadPackageSettings();
    manager.LoadStreamingResourceList();

    Base::NewResourceDatas list;
    std::vector<std::string> files;
    files.reserve(kEntries);
    std::string bytes(kFileSize, '\0');
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "Items/Item_" + std::to_string(i) + ".prefab";
        const std::string key = ResourceManager::ResourceKeyOf(name);
        for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>((b * 131 + static_cast<size_t>(i)) & 0xFF);
        const auto path = std::filesystem::path(ResourceManager::DataPath) / ResourceManager::GetResourceFileName(key);
        std::filesystem::create_directories(path.parent_path());
        WriteBytes(path, bytes);
        files.push_back(path.string());
        Base::NewResourceData& d = (*list.mutable_resources())[key];
        d.set_path("Assets/GameResources/" + name);
        d.set_crc(FileHelper::GetCrc(bytes));
        d.set_size(1);
    }
    if (!ResourceManager::SaveResourceDatas(ResourceManager::DataPath + "NewResourceList.ab", list)) {
        throw std::runtime_error("cannot write the list");
    }
    manager.LoadResourceList();
    if (!manager.ResourceList() || manager.ResourceList()->resources_size() != kEntries) {
        throw std::runtime_error("the list did not load");
    }
    engine::StoredSettings::Instance().SetInt("FIX_GAME_CLIENT", 1);

    auto& flow = SelfUpdateManager::Instance();
    flow.SetHost({});
    // Repair mode with every file current ends the check in RestartClient, which waits.
    const double ours = bench::TimePerCall(
        [&] {
            flow.ChangeCurrentUpdateState(UpdateState::CheckLoacalResource, true);
            PumpUntil([&] { return flow.CurrentStep().State == UpdateState::RestartClient; });
        },
        0.5, 3);
    if (flow.NeedUpdateCount() != 0) throw std::runtime_error("current files were listed for download");

    std::atomic<uint32_t> sum{0};
    const double anchor = bench::TimePerCall(
        [&] {
            std::atomic<bool> done{false};
            TraverseInThread<std::string>(
                files, kEntries, [&](const std::string& file) { sum += FileHelper::GetFileCrc(file); },
                [&] { done = true; });
            PumpUntil([&] { return done.load(); });
        },
        0.5, 3);

    bench::Report("update check, 100,000 current files (repair mode)", ours * 1e3,
                  "GetFileCrc of the files on 50 workers", anchor * 1e3, "ms", bench::Kind::Cost);
    char text[96];
    std::snprintf(text, sizeof text, "ours/anchor %.2f (%u hardware threads), CRC sum %u", ours / anchor,
                  std::thread::hardware_concurrency(), sum.load());
    bench::Note("update check, 100,000 current files (repair mode)", text);
    engine::StoredSettings::Instance().Close();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
