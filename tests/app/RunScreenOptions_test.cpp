// zorv run's screen options on the real command: screenshots saved at their times, refused
// before the run for a folder that is missing, missed ones failing the run, an --at for each
// --screenshot, and an input file's bad lines reported by number while the run goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ZorvCommand.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using zorvcommand::Quoted;

struct RunOutcome {
    int status;
    std::string out;
};

RunOutcome Zorv(const testsupport::TempDir& dir, const std::string& args) {
    const fs::path output = dir / "out.txt";
    const int status = zorvcommand::RunZorv("run --data " + Quoted(dir / "data") + " --frames 6 " + args, output);
    return {status, testsupport::ReadFile(output)};
}

bool Has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

TEST(RunScreenOptions, ScreenshotsAreSavedOrTheRunSaysWhyNot) {
    testsupport::TempDir dir;
    const fs::path shot = dir / "first.png";
    struct Case {
        const char* name;
        std::string args;
        int status;
        std::string said;
        bool saved;
    };
    const Case cases[] = {
        {"saved", "--screenshot " + Quoted(shot) + " --at 0.05", 0, "saved the screenshot " + shot.string(), true},
        {"a folder that does not exist",
         "--screenshot " + Quoted(dir / "missing" / "x.png") + " --at 0", 1, "does not exist", false},
        {"a time the run never reaches", "--screenshot " + Quoted(shot) + " --at 60", 1, "was not taken", false},
        {"no --at", "--screenshot " + Quoted(shot), 2, "each --screenshot needs its own --at", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(shot);
        const RunOutcome run = Zorv(dir, c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_TRUE(Has(run.out, c.said)) << run.out;
        EXPECT_EQ(fs::exists(shot), c.saved);
        EXPECT_FALSE(fs::exists(dir / "missing"));
    }
    // What was saved is a PNG of the screen's size.
    ASSERT_EQ(Zorv(dir, "--screenshot " + Quoted(shot) + " --at 0").status, 0);
    const std::string png = testsupport::ReadFile(shot);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<unsigned char>(png[18]) << 8 | static_cast<unsigned char>(png[19]), 1280);
}

TEST(RunScreenOptions, BadInputLinesAreReportedAndTheRunGoesOn) {
    testsupport::TempDir dir;
    const fs::path input = dir / "taps.jsonl";
    testsupport::WriteFile(input,
                           "{\"time\": 0.1, \"type\": \"tap\", \"x\": 10, \"y\": 10}\n"
                           "{\"time\": 0.1, \"type\": \"tap\", \"x\": 5000, \"y\": 10}\n"
                           "{oops\n"
                           "{\"time\": 0, \"type\": \"tap\", \"x\": 1, \"y\": 1}\n");
    const RunOutcome run = Zorv(dir, "--input " + Quoted(input));
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* line : {"line 2: off the screen", "line 3: not a JSON object", "line 4: out of time order"})
        EXPECT_TRUE(Has(run.out, line)) << line << "\n" << run.out;
    EXPECT_FALSE(Has(run.out, "line 1:")) << run.out;

    const RunOutcome missing = Zorv(dir, "--input " + Quoted(dir / "none.jsonl"));
    EXPECT_EQ(missing.status, 2) << missing.out;  // the command line checks that the file exists
}

}  // namespace
