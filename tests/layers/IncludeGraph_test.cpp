// The layers of src/, as the build is meant to keep them: every quoted include of a source file is
// checked against the folder ranks below, the private headers of each library, and the rule that
// only the script host and the binding layer see the Lua C API.
//
// A folder may include its own files and those of folders of a lower rank; folders of the same
// rank do not include each other. A header whose first comment begins "// Inside the" is private
// to its library (for src/platform/<library>/..., that library; elsewhere, its folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZORV_SOURCE_DIR;

// Lowest first. The engine's rooms: core below scene and io, assets above scene, ui above assets,
// and the engine's own top (its composition root) above its rooms. Inside update, the downloads
// sit below the self-update flow; inside lua, what scripts see of the host (bindings) sits above
// the environment; inside launch, the device layer sits below the boot.
const std::map<std::string, int> kRanks = {
    {"platform/sys", 0},
    {"platform/engine/core", 1},
    {"platform/codec", 1},
    {"effects/spectrum", 1},  // the transform and the spectrum of a block: plain numbers, no host
    {"platform/pitch", 1},    // the pitch detector: samples in, MIDI notes and cents out
    {"platform/engine/scene", 2},
    {"platform/engine/io", 2},
    {"platform/engine/text", 2},  // text layout: shaping, line and cluster breaks, directions
    {"platform/engine/assets", 3},
    {"platform/engine/camera", 3},
    {"platform/engine/physics", 3},
    {"platform/engine/web", 3},
    {"platform/engine/ui", 4},
    {"platform/engine/animation", 4},  // animators, clip sampling
    {"platform/engine/lighting", 4},   // the baked lightmaps
    {"platform/engine/timeline", 4},   // the cutscene sequencer
    {"platform/engine/renderers", 4},  // draws sprites and particles with the assets' materials
    {"platform/engine/video", 4},      // the video player: files decoded into textures
    {"platform/engine/render", 5},  // pictures of the screen
    {"platform/engine/input", 5},   // pointer input: hit tests and event delivery
    {"platform/engine", 5},
    {"platform/luabind", 6},
    {"platform/mixer", 6},
    {"platform/voice", 7},  // the voice service's client SDK: its wire format, rooms and voice messages
    {"platform/aac", 7},  // the AAC library and the mixer's plug-ins: on the mixer's plug-in interface
    {"launch/natives", 7},  // the Linux device layer: it stands on the platform alone
    {"log", 8},
    {"base", 9},
    {"net", 10},
    {"resources", 11},
    {"update/download", 12},
    {"audio", 13},
    {"update", 13},
    {"device", 13},
    {"world", 13},  // walk maps, path finding and wall meshes: game-side, below the script host
    {"rooms/judge", 13},  // the relay singing judgement: pitch records against the song's notes
    {"effects/music", 14},  // decorations driven by the music that plays: above the sounds
    {"effects/visual", 14},  // bloom, outlines, scrolling materials, billboards, effect switching
    {"lua", 14},
    {"ui/widgets", 14},   // the game's small UI components and the sprite atlas
    {"rooms/chat", 14},   // the UDP voice room and its members' jitter-buffered players
    {"rooms/voice", 14},  // the voice service's front for scripts
    {"ui/language", 15},  // UI objects adapted to the player's language, on the atlas
    {"ui/text", 15},      // rich text with emoji and links, letter spacing, gradients: on the atlas
    {"rooms/sing", 15},   // the sing rooms, on the chat room and the judgement
    {"lua/bindings", 16},
    {"editors", 17},  // the editor hosts: beside the boot, above what scripts see of the host
    {"launch", 17},
    {"app/serve", 18},
    {"app/pack", 18},
    {"app", 19},
};

// Folders that may include the Lua C API headers.
const std::set<std::string> kLuaApiFolders = {"lua", "lua/bindings", "platform/luabind"};
const std::set<std::string> kLuaApiHeaders = {"lua.h", "lua.hpp", "lauxlib.h", "lualib.h", "luaconf.h"};

// The ranked folder a file (relative to src/) belongs to: the longest listed prefix.
std::optional<std::string> UnitOf(const fs::path& relative) {
    std::string folder = relative.parent_path().generic_string();
    while (!folder.empty()) {
        if (kRanks.count(folder)) return folder;
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    }
    return std::nullopt;
}

// The library a private header belongs to.
std::string LibraryOf(const fs::path& relative) {
    const std::string path = relative.generic_string();
    if (path.starts_with("platform/")) {
        const size_t second = path.find('/', std::string("platform/").size());
        return path.substr(0, second);
    }
    return relative.parent_path().generic_string();
}

bool IsPrivateHeader(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.starts_with("#pragma")) continue;
        return line.starts_with("// Inside the");
    }
    return false;
}

struct Include {
    std::string target;
    bool angled = false;
    int line = 0;
};

std::vector<Include> IncludesOf(const fs::path& file) {
    std::vector<Include> out;
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] != '#') continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || line.compare(i, 7, "include") != 0) continue;
        i = line.find_first_of("\"<", i + 7);
        if (i == std::string::npos) continue;
        const char close = line[i] == '"' ? '"' : '>';
        const size_t end = line.find(close, i + 1);
        if (end == std::string::npos) continue;
        out.push_back({line.substr(i + 1, end - i - 1), close == '>', number});
    }
    return out;
}

std::vector<fs::path> SourceFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Where(const fs::path& relative, const Include& include) {
    return relative.generic_string() + ":" + std::to_string(include.line) + " includes " + include.target;
}

TEST(IncludeGraph, EveryFolderIsRanked) {
    const auto files = SourceFiles();
    ASSERT_GT(files.size(), 100u) << "no sources found below " << kSource;
    for (const fs::path& file : files) {
        const fs::path relative = fs::relative(file, kSource);
        if (relative.parent_path().empty()) continue;  // src/CMakeLists.txt and the like
        EXPECT_TRUE(UnitOf(relative).has_value()) << relative << " is in a folder without a rank";
    }
}

TEST(IncludeGraph, IncludesRunDownwardAndStayOutOfPrivateHeaders) {
    std::vector<std::string> faults;
    for (const fs::path& file : SourceFiles()) {
        const fs::path relative = fs::relative(file, kSource);
        const auto unit = UnitOf(relative);
        if (!unit) continue;
        for (const Include& include : IncludesOf(file)) {
            if (include.angled) continue;
            const fs::path target = kSource / include.target;
            if (!fs::exists(target)) continue;  // generated headers and the like
            const auto targetUnit = UnitOf(include.target);
            if (!targetUnit || *targetUnit == *unit) continue;
            const int from = kRanks.at(*unit), to = kRanks.at(*targetUnit);
            if (to >= from)
                faults.push_back(Where(relative, include) + ": " + *unit + " (rank " + std::to_string(from) +
                                 ") may not include " + *targetUnit + " (rank " + std::to_string(to) + ")");
            const std::string library = LibraryOf(include.target);
            if (IsPrivateHeader(target) && !relative.generic_string().starts_with(library + "/"))
                faults.push_back(Where(relative, include) + ": a header private to " + library);
        }
    }
    EXPECT_TRUE(faults.empty()) << [&] {
        std::string all;
        for (const auto& f : faults) all += f + "\n";
        return all;
    }();
}

TEST(IncludeGraph, OnlyTheScriptHostAndTheBindingLayerSeeTheLuaApi) {
    std::vector<std::string> faults;
    for (const fs::path& file : SourceFiles()) {
        const fs::path relative = fs::relative(file, kSource);
        const auto unit = UnitOf(relative);
        if (!unit || kLuaApiFolders.count(*unit)) continue;
        for (const Include& include : IncludesOf(file)) {
            if (kLuaApiHeaders.count(fs::path(include.target).filename().string()))
                faults.push_back(Where(relative, include));
        }
    }
    EXPECT_TRUE(faults.empty()) << [&] {
        std::string all;
        for (const auto& f : faults) all += f + "\n";
        return all;
    }();
}

// The checks themselves: a file that breaks each rule is found.
TEST(IncludeGraph, RulesRecogniseTheirFaults) {
    EXPECT_EQ(UnitOf("platform/engine/scene/Transform.h"), "platform/engine/scene");
    EXPECT_EQ(UnitOf("platform/engine/BuiltinComponentTypes.cpp"), "platform/engine");
    EXPECT_EQ(UnitOf("app/pack/Packer.cpp"), "app/pack");
    EXPECT_EQ(UnitOf("nowhere/File.h"), std::nullopt);
    EXPECT_EQ(LibraryOf("platform/engine/assets/BundleData.h"), "platform/engine");
    EXPECT_EQ(LibraryOf("update/SelfUpdateHelpers.h"), "update");
    EXPECT_TRUE(IsPrivateHeader(kSource / "platform/engine/assets/BundleData.h"));
    EXPECT_FALSE(IsPrivateHeader(kSource / "platform/engine/assets/Package.h"));
    EXPECT_LT(kRanks.at("platform/engine/scene"), kRanks.at("platform/engine/assets"));
    EXPECT_LT(kRanks.at("log"), kRanks.at("base"));
    EXPECT_EQ(UnitOf("update/download/Downloader.h"), "update/download");
    EXPECT_EQ(UnitOf("update/SelfUpdateManager.h"), "update");
}

}  // namespace
