// The update flow's per-entry check (repair mode: every file's real CRC) of a 100,000-entry list
// whose small files are all in the data folder and current, from the step's start until it shows
// its next step, against a plain pool of one thread per core doing open, read, zlib's crc32 and
// close on the same files: the fewest system calls and the least coordination that compute the
// CRCs the check must compute, so the ratio shows what our traversal and bookkeeping add. The same
// CRCs on our traversal are shown too, to split that figure between the traversal and the check.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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

// The anchor: threads take the next file from a shared counter until none is left.
uint32_t PlainPoolCrcs(const std::vector<std::string>& files) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<size_t> next{0};
    std::atomic<uint32_t> sum{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            std::vector<unsigned char> buffer(64 * 1024);
            uint32_t local = 0;
            for (size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
                const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                uLong crc = crc32(0, nullptr, 0);
                for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
                    crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
                ::close(fd);
                local += static_cast<uint32_t>(crc);
            }
            sum += local;
        });
    }
    for (std::thread& t : pool) t.join();
    return sum.load();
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
    const double traversal = bench::TimePerCall(
        [&] {
            std::atomic<bool> done{false};
            TraverseInThread<std::string>(
                files, kEntries, [&](const std::string& file) { sum += FileHelper::GetFileCrc(file); },
                [&] { done = true; });
            PumpUntil([&] { return done.load(); });
        },
        0.5, 3);
    uint32_t plainSum = 0;
    const double anchor = bench::TimePerCall([&] { plainSum = PlainPoolCrcs(files); }, 0.5, 3);

    const unsigned cores = std::thread::hardware_concurrency();
    const std::string anchorName = "open/read/crc32 on " + std::to_string(cores) + " plain threads";
    bench::Report("update check, 100,000 current files (repair mode)", ours * 1e3, anchorName, anchor * 1e3, "ms",
                  bench::Kind::Cost);
    bench::Report("  the same CRCs on the background traversal", traversal * 1e3, anchorName, anchor * 1e3, "ms",
                  bench::Kind::Cost);
    char text[128];
    std::snprintf(text, sizeof text, "ours/anchor %.2f (aim 1.2 or less), CRC sum of the anchor %u", ours / anchor,
                  plainSum);
    bench::Note("update check, 100,000 current files (repair mode)", text);
    engine::StoredSettings::Instance().Close();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
