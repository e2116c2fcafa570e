// The editor scenes opened the way an author opens them, `zorv run --package P --scene NAME` on
// the demo's editor package: its editor scripts run their sessions to the end. The packer takes a
// content of editor scenes and their script set, and refuses editor scenes without it; a scene the
// package lacks fails the run with a line saying why.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/ZorvCommand.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using zorvcommand::BuildDir;
using zorvcommand::Quoted;
using zorvcommand::RunZorv;

// The demo's editor scenes and their script set, packed over the game's content.
fs::path DemoPackage() { return BuildDir() / "demo" / "editors" / "package.zpk"; }

// The log lines the editor scripts printed ("editor: ..."), text only, in order.
std::vector<std::string> SessionLines(const fs::path& log) {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadFile(log));
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("editor: ");
        if (at != std::string::npos) lines.push_back(line.substr(at + 8));
    }
    return lines;
}

// Sessions end themselves by quitting; `frames` only bounds a run that would not.
int RunScene(const fs::path& package, const std::string& scene, const testsupport::TempDir& data, int frames = 200) {
    return RunZorv("run --package " + Quoted(package) + " --data " + Quoted(data.path()) + " --scene " + scene +
                       " --frames " + std::to_string(frames) + " --network none --dialog cancel",
                   data / "out.txt");
}

TEST(EditorSessions, TheChartSessionLoadsTheSongLaysOutSectionsPlaysAtDoubleSpeedAndSaves) {
    testsupport::TempDir data;
    ASSERT_EQ(RunScene(DemoPackage(), "ChartEditor", data), 0) << testsupport::ReadFile(data / "out.txt");
    const std::vector<std::string> lines = SessionLines(data / "log.txt");
    const std::vector<std::string> expected = {
        "chart Init true",
        "chart Awake",
        "chart Start wutai_010",
        "chart OnSceneLoaded wutai_010",
        "chart SetMusic id 7 length 6.000 bpm 120.0 prebeat 4 sections 3.000",
        "chart LoadMusic true",
        "chart Play",
        "chart playing true",
        "chart SetTime 1.000",
    };
    ASSERT_GE(lines.size(), expected.size() + 6) << testsupport::ReadFile(data / "log.txt");
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    // After the play: paused, saved, and the two seeks outside the song kept inside it.
    const std::vector<std::string> end(lines.end() - 5, lines.end());
    EXPECT_EQ(end, (std::vector<std::string>{"chart Stop", "chart playing false", "chart saved 3 sections",
                                             "chart SetTime 0.000", "chart SetTime 6.000"}));
    EXPECT_EQ(testsupport::ReadFile(data / "chart_7.txt"), "4 120.0 8\n6 120.0 8\n4 1000.0 32\n");
    EXPECT_EQ(testsupport::ReadFile(data / "log.txt").find("[ERROR]"), std::string::npos)
        << testsupport::ReadFile(data / "log.txt");
}

TEST(EditorSessions, TheAvatarEditorForwardsItsFramesToItsScriptObject) {
    testsupport::TempDir data;
    ASSERT_EQ(RunScene(DemoPackage(), "AvatarEditor", data), 0) << testsupport::ReadFile(data / "out.txt");
    EXPECT_EQ(SessionLines(data / "log.txt"),
              (std::vector<std::string>{"avatar Init true", "avatar Awake", "avatar Start", "avatar frames 3"}));
}

TEST(EditorSessions, TheSceneStateSessionSwitchesTheLampOffAtNightAndSavesEveryState) {
    testsupport::TempDir data;
    ASSERT_EQ(RunScene(DemoPackage(), "SceneEditor", data), 0) << testsupport::ReadFile(data / "out.txt");
    EXPECT_EQ(SessionLines(data / "log.txt"),
              (std::vector<std::string>{"scene loaded wutai_010 day", "scene dancer Idle 0", "scene night lamp false",
                                        "scene day lamp true", "scene saved 12 records"}));
    // The pasted state shares the night's records, so they are written twice under "night".
    const std::string night = "night|Stage|true|\nnight|Stage/Lamp|false|\nnight|Stage/Dancer|true|Spin\n"
                              "night|Stage/Curtain|false|\n";
    EXPECT_EQ(testsupport::ReadFile(data / "Assets_GameResources_Scene_wutai_010.bytes"),
              "day|Stage|true|\nday|Stage/Lamp|true|\nday|Stage/Dancer|true|Idle\nday|Stage/Curtain|false|\n" + night +
                  night);
}

TEST(EditorSessions, TheStandAloneStorySceneStartsItsDialogueAndEndsWhenTheCutsceneHasFinished) {
    testsupport::TempDir data;
    ASSERT_EQ(RunScene(DemoPackage(), "StoryScene", data), 0) << testsupport::ReadFile(data / "out.txt");
    EXPECT_EQ(SessionLines(data / "log.txt"),
              (std::vector<std::string>{"story Init true", "story Start 1.5", "story CallFunc finish true"}));
}

TEST(EditorSessions, ThePackerTakesAnEditorScriptSetAndRefusesEditorScenesWithoutIt) {
    testsupport::TempDir work;
    const fs::path content = work / "content";
    testsupport::WriteFile(content / "content.json", R"({"identifier": "com.zorv.editors", "versionName": "1.0",
        "versionCode": 1, "clientVersion": "1.0",
        "bundles": [{"name": "ChartEditor.scene", "assets": ["Editors/ChartEditor.scene"], "type": ["Install"]}]})");
    testsupport::WriteFile(content / "Assets" / "GameResources" / "Editors" / "ChartEditor.scene",
                           R"({"roots": [{"name": "Chart", "components": [{"type": "DancingEditor"}]}]})");
    testsupport::WriteFile(content / "Lua" / "EditMain.lua", "function NewLuaObject() end\n");
    ASSERT_EQ(RunZorv("pack " + Quoted(content) + " --out " + Quoted(work / "out"), work / "pack.txt"), 0)
        << testsupport::ReadFile(work / "pack.txt");

    // Without the set's main module the editor scene is refused, naming its host.
    fs::remove(content / "Lua" / "EditMain.lua");
    testsupport::WriteFile(content / "Lua" / "Main.lua", "function StartLuaGame() end\n");
    EXPECT_EQ(RunZorv("pack " + Quoted(content) + " --out " + Quoted(work / "out2"), work / "pack2.txt"), 1);
    EXPECT_NE(testsupport::ReadFile(work / "pack2.txt")
                  .find("ChartEditor.scene: the editor scene's host DancingEditor needs the editor script set"),
              std::string::npos)
        << testsupport::ReadFile(work / "pack2.txt");
    EXPECT_FALSE(fs::exists(work / "out2"));
}

TEST(EditorSessions, AnEditorSceneThePackageLacksFailsWithAReason) {
    testsupport::TempDir data;
    EXPECT_EQ(RunScene(DemoPackage(), "NoSuchEditor", data), 1);
    EXPECT_NE(testsupport::ReadFile(data / "out.txt").find("for the scene \"NoSuchEditor\""), std::string::npos)
        << testsupport::ReadFile(data / "out.txt");
}

}  // namespace
