// Loading the current resource list (read, parse, entry filter, reverse dependency map) against
// the bare protobuf parse of the same 100,000-entry file.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "Bench.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/Console.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"

namespace {

constexpr int kEntries = 100000;

// Records shaped like a real list: a project path, a CRC and size, and up to three dependencies
// on earlier entries.
Base::NewResourceDatas MakeList() {
    Base::NewResourceDatas list;
    std::vector<std::string> keys;
    keys.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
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

}  // namespace

ZORV_BENCH(resource_list) {
    engine::Console::SetEcho(false);
    const auto folder = std::filesystem::temp_directory_path() / ("zorv-bench-list-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "files");
    engine::Application::SetPersistentDataPath(folder.string());
    const std::string path = (folder / "files" / "NewResourceList.ab").string();
    if (!Base::ResourceManager::SaveResourceDatas(path, MakeList())) throw std::runtime_error("cannot write the list");

    auto& manager = Base::ResourceManager::Instance();
    manager.LoadPackageSettings();
    const double ours = bench::TimePerCall([&] { manager.LoadResourceList(); }, 0.5, 5);
    if (!manager.ResourceList() || manager.ResourceList()->resources_size() != kEntries) {
        throw std::runtime_error("the list did not load whole");
    }
    const double anchor = bench::TimePerCall(
        [&] {
            Base::NewResourceDatas parsed;
            std::ifstream in(path, std::ios::binary);
            if (!parsed.ParseFromIstream(&in)) throw std::runtime_error("parse failed");
        },
        0.5, 5);
    // The list file operation alone (read, parse, entry filter), without the reverse dependency map.
    const double datas = bench::TimePerCall([&] { auto list = Base::ResourceManager::LoadResourceDatas(path); }, 0.5, 5);
    bench::Report("ResourceManager.LoadResourceList 100k entries", ours * 1e3, "protobuf ParseFromIstream", anchor * 1e3,
                  "ms", bench::Kind::Cost);
    bench::Report("ResourceManager.LoadResourceDatas 100k entries", datas * 1e3, "protobuf ParseFromIstream",
                  anchor * 1e3, "ms", bench::Kind::Cost);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (ours / bare parse)", ours / anchor);
    bench::Note("LoadResourceList cost ratio", text);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
