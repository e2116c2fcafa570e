// Loading and freeing the current resource list (read, parse, entry filter) against protobuf's own
// parse of the same file onto an arena, freed with the arena: the cheapest way protobuf offers to
// get the same records into memory and let go of them. 100,000 entries (a real game's size) and
// 1,000,000. The reverse dependency map is built on the first question about dependents, not by
// the load: it is measured on its own, and with the load.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/arena.h>

#include "Bench.h"
#include "app/pack/ServerFolderWriter.h"
#include "base/LzmaContainer.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/Console.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/FileSizeLimits.h"
#include "resources/ResourceManager.h"

namespace {

// Records shaped like a real list: a project path, a CRC and size, and up to three dependencies
// on earlier entries.
Base::NewResourceDatas MakeList(int entries) {
    Base::NewResourceDatas list;
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const std::string name = "UI/Windows/Window_" + std::to_string(i) + ".tpl";
        keys.push_back(Base::ResourceManager::ResourceKeyOf(name));
        Base::NewResourceData& d = (*list.mutable_resources())[keys.back()];
        d.set_path("Assets/GameResources/" + name);
        d.set_type(i % 7 == 0 ? Base::Optional : Base::Install);
        d.set_crc(static_cast<uint32_t>(i) * 2654435761u);
        d.set_size(1 + i % 500);
        for (int k = 1; k <= i % 4 && k <= i; ++k) d.add_depends(keys[static_cast<size_t>(i - 1 - k * 17 % i)]);
        if (i % 10 == 0) d.set_suffix(".bin");
    }
    return list;
}

void MeasureList(int entries, const std::string& label) {
    const auto folder = std::filesystem::temp_directory_path() / ("zorv-bench-list-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "files");
    engine::Application::SetPersistentDataPath(folder.string());
    const std::string path = (folder / "files" / "NewResourceList.ab").string();
    if (!Base::ResourceManager::SaveResourceDatas(path, MakeList(entries))) throw std::runtime_error("cannot write the list");

    const uint64_t bytes = std::filesystem::file_size(path);
    if (bytes > Base::FileSizeLimits::kResourceList) {
        bench::Note("LoadResourceList + free, " + label,
                    "not measured: the list is " + std::to_string(bytes >> 20) + " MiB, over the client's limit of " +
                        std::to_string(Base::FileSizeLimits::kResourceList >> 20) + " MiB for a resource list");
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        return;
    }
    auto& manager = Base::ResourceManager::Instance();
    manager.LoadPackageSettings();
    const double seconds = entries > 200'000 ? 1.0 : 0.5;
    // Each load frees the list the one before it left. No packaged list is loaded, so the current
    // one is parsed every time rather than shared.
    const double ours = bench::TimePerCall([&] { manager.LoadResourceList(); }, seconds, 3);
    if (!manager.ResourceList() || manager.ResourceList()->resources_size() != entries) {
        throw std::runtime_error("the list did not load whole");
    }
    const std::string someKey = Base::ResourceManager::ResourceKeyOf("UI/Windows/Window_0.tpl");
    const double withMap = bench::TimePerCall(
        [&] {
            manager.LoadResourceList();
            if (!manager.HasDependents(someKey)) throw std::runtime_error("the reverse map lacks a dependency");
        },
        seconds, 3);
    // The map alone: the first question after a load, timed by itself, the best of three loads.
    double mapAlone = 1e300;
    for (int round = 0; round < 3; ++round) {
        manager.LoadResourceList();
        const auto start = std::chrono::steady_clock::now();
        if (!manager.HasDependents(someKey)) throw std::runtime_error("the reverse map lacks a dependency");
        mapAlone = std::min(mapAlone, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double anchor = bench::TimePerCall(
        [&] {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            google::protobuf::Arena arena;
            auto* parsed = google::protobuf::Arena::CreateMessage<Base::NewResourceDatas>(&arena);
            if (!parsed->ParseFromString(bytes)) throw std::runtime_error("parse failed");
        },
        seconds, 3);
    // The list file operation alone (read, parse, entry filter), without the reverse dependency map.
    const double datas =
        bench::TimePerCall([&] { auto list = Base::ResourceManager::LoadResourceDatas(path); }, seconds, 3);
    const std::string anchorName = "read + protobuf arena parse + free";
    bench::Report("LoadResourceList + free, " + label, ours * 1e3, anchorName, anchor * 1e3, "ms", bench::Kind::Cost);
    bench::Report("LoadResourceDatas + free, " + label, datas * 1e3, anchorName, anchor * 1e3, "ms", bench::Kind::Cost);
    bench::Report("LoadResourceList + reverse dependency map + free, " + label, withMap * 1e3, anchorName,
                  anchor * 1e3, "ms", bench::Kind::Cost);
    char text[192];
    std::snprintf(text, sizeof text,
                  "ours/anchor %.2f, %.2f and %.2f with the map (aim 1.3 or less); the map alone %.1f ms, "
                  "paid by the first question about dependents",
                  ours / anchor, datas / anchor, withMap / anchor, mapAlone * 1e3);
    bench::Note("  " + label, text);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace

// The served list is an LZMA container: what each encoder setting costs the pack (encode time),
// the wire (bytes) and every client's update (decode time), on the 100,000-entry list and on the
// demo's own list (when the build has packed the demo).
ZORV_BENCH(list_lzma_preset) {
    using Effort = Base::LzmaContainer::Effort;
    using Finder = Base::LzmaContainer::MatchFinder;
    std::string synthetic;
    if (!MakeList(100'000).SerializeToString(&synthetic)) throw std::runtime_error("cannot serialise the list");
    std::vector<std::pair<std::string, std::vector<uint8_t>>> lists;
    lists.emplace_back("100k list", std::vector<uint8_t>(synthetic.begin(), synthetic.end()));
    std::ifstream demoFile(bench::BuildDir() / "demo" / "v1" / "server" / "Android" / ServerFolderWriter::kListFile,
                           std::ios::binary);
    const std::vector<uint8_t> demoPacked((std::istreambuf_iterator<char>(demoFile)), std::istreambuf_iterator<char>());
    if (auto demo = Base::LzmaContainer::Decode(demoPacked)) lists.emplace_back("demo list", std::move(*demo));

    const std::vector<std::pair<std::string, Effort>> candidates = {
        {"preset 0", {.preset = 0}},
        {"preset 0, 1 MiB dictionary", {.preset = 0, .maxDictionary = 1u << 20}},
        {"preset 2", {.preset = 2}},
        {"preset 6", {.preset = 6}},
        {"optimal parse, hash chain 3, nice 32, depth 2, 1 MiB",
         {.preset = 6, .maxDictionary = 1u << 20, .matchFinder = Finder::HashChain3, .optimalParse = true,
          .niceLength = 32, .depth = 2}},
        {"optimal parse, hash chain 3, nice 64, depth 4, 1 MiB",
         {.preset = 6, .maxDictionary = 1u << 20, .matchFinder = Finder::HashChain3, .optimalParse = true,
          .niceLength = 64, .depth = 4}},
        {"the pack's (ServerFolderWriter::kListEffort)", ServerFolderWriter::kListEffort},
    };
    for (const auto& [listName, list] : lists) {
        double encodeAt6 = 0, encodeChosen = 0;
        for (const auto& [name, effort] : candidates) {
            std::optional<std::vector<uint8_t>> packed;
            const double encode =
                bench::TimePerCall([&] { packed = Base::LzmaContainer::Encode(list, nullptr, effort); }, 0.0, 1);
            if (!packed) throw std::runtime_error("encoding failed");
            const double decode = bench::TimePerCall([&] { Base::LzmaContainer::Decode(*packed); }, 0.2, 3);
            if (name == "preset 6") encodeAt6 = encode;
            encodeChosen = encode;  // the pack's own comes last
            char text[160];
            std::snprintf(text, sizeof text, "encode %.1f ms, %zu bytes (%.1f %% of %zu), decode %.2f ms", encode * 1e3,
                          packed->size(), 100.0 * static_cast<double>(packed->size()) / static_cast<double>(list.size()),
                          list.size(), decode * 1e3);
            bench::Note(listName + " LZMA " + name, text);
        }
        bench::Report(listName + " LZMA encode, the pack's setting", encodeChosen * 1e3, "preset 6", encodeAt6 * 1e3,
                      "ms", bench::Kind::Cost);
    }
}

ZORV_BENCH(resource_list) {
    engine::Console::SetEcho(false);
    MeasureList(100'000, "100k entries");
    MeasureList(1'000'000, "1M entries");
}
