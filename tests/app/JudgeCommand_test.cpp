// zorv judge as content authors run it: the demo's take scores the same sung in another octave,
// the last line is "score: VALUE", the plot is written, and bad notes or takes get one clear line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ZorvCommand.h"
#include "platform/mixer/WavFile.h"
#include "support/DemoSingTake.h"
#include "support/TempDir.h"

namespace {

using zorvcommand::Quoted;

struct JudgeRun {
    int status;
    std::vector<std::string> lines;  // standard output
    std::string errors;
};

JudgeRun Judge(const testsupport::TempDir& dir, const std::string& args) {
    const auto out = dir / "out.txt", err = dir / "err.txt";
    const std::string command = Quoted(zorvcommand::ZorvBinary()) + " judge " + args + " >" + Quoted(out) + " 2>" + Quoted(err);
    const int status = std::system(command.c_str());
    JudgeRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}, testsupport::ReadFile(err)};
    std::istringstream in(testsupport::ReadFile(out));
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
}

// The score of the last line, which must be exactly "score: VALUE".
double Score(const JudgeRun& run) {
    EXPECT_EQ(run.status, 0) << run.errors;
    if (run.lines.empty() || run.lines.back().rfind("score: ", 0) != 0) {
        ADD_FAILURE() << "no score line";
        return -2;
    }
    return std::stod(run.lines.back().substr(7));
}

const std::string kDemo = ZORV_DEMO_SING_DIR;

std::string Args(const std::string& notes, const std::string& voice) {
    return "--notes " + Quoted(notes) + " --voice " + Quoted(voice);
}

TEST(JudgeCommand, DemoTakeScoresTheSameAnOctaveUpOrDown) {
    testsupport::TempDir dir;
    const std::string notes = kDemo + "/notes.json";
    const JudgeRun atPitch = Judge(dir, Args(notes, kDemo + "/take.wav") + " --plot " + Quoted(dir / "plot.svg"));
    const double score = Score(atPitch);
    EXPECT_GE(score, 0.9);
    EXPECT_GE(atPitch.lines.size(), 10u) << "the sung notes come first";
    EXPECT_EQ(atPitch.lines.front().rfind("sung note: ", 0), 0u);
    const std::string svg = testsupport::ReadFile(dir / "plot.svg");
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    EXPECT_NE(svg.find("<circle"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    for (double octave : {12.0, -12.0}) {
        testsupport::TakeOptions o = testsupport::DemoTakeOptions();
        o.transpose = octave;
        const testsupport::Take take = testsupport::SingTake(testsupport::DemoSong(), o);
        const std::string wav = (dir / "moved.wav").string();
        ASSERT_TRUE(mixer::WriteWav16(wav, take.rate, 1, take.samples));
        EXPECT_NEAR(Score(Judge(dir, Args(notes, wav))), score, 0.01) << octave << " semitones";
    }
}

// A stereo take is judged on its first channel, as the room sends a stereo microphone's.
TEST(JudgeCommand, StereoTakeIsJudgedOnItsFirstChannel) {
    testsupport::TempDir dir;
    const testsupport::Take take = testsupport::SingTake(testsupport::DemoSong(), testsupport::DemoTakeOptions());
    const testsupport::Take noise = testsupport::NoiseTake(take.rate, 30, 0.2, 4);
    std::vector<int16_t> stereo;
    for (size_t i = 0; i < take.samples.size(); ++i) {
        stereo.push_back(take.samples[i]);
        stereo.push_back(noise.samples[i]);
    }
    ASSERT_TRUE(mixer::WriteWav16((dir / "stereo.wav").string(), take.rate, 2, stereo));
    EXPECT_GE(Score(Judge(dir, Args(kDemo + "/notes.json", (dir / "stereo.wav").string()))), 0.9);
}

TEST(JudgeCommand, BadNotesAndTakesGetOneClearLine) {
    testsupport::TempDir dir;
    const std::string take = kDemo + "/take.wav";
    struct Case {
        const char* name;
        std::string notes;  // the notes file's content
        std::string voice;  // the take's content; empty: the demo's take
        std::string says;
    };
    const Case cases[] = {
        {"not JSON", "[{\"start\": 1,", "", "is not JSON"},
        {"not an array", "{\"start\": 1}", "", "expected an array"},
        {"a note without its end", "[{\"start\": 1, \"level\": 60}]", "", "note 0 has no number \"end\""},
        {"a level given as text", "[{\"start\": 1, \"end\": 2, \"level\": \"C4\"}]", "", "has no number \"level\""},
        {"a time past float's range", "[{\"start\": 1e300, \"end\": 2, \"level\": 60}]", "", "out of range"},
        {"nesting too deep", std::string(100000, '[') + std::string(100000, ']'), "", "nests too deep"},
        {"a take that is not a WAV file", "[]", "RIFF....garbage", "is not a WAV file"},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(dir / "notes.json", c.notes);
        std::string voice = take;
        if (!c.voice.empty()) {
            voice = (dir / "voice.wav").string();
            testsupport::WriteFile(voice, c.voice);
        }
        const JudgeRun run = Judge(dir, Args((dir / "notes.json").string(), voice));
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.errors.find("zorv judge: "), std::string::npos) << c.name << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << c.name << ": " << run.errors;
        EXPECT_TRUE(run.lines.empty()) << c.name;
    }
    EXPECT_EQ(Judge(dir, "--voice " + Quoted(take)).status, 2) << "--notes is required";
}

// No notes at all: the song has no phrase, and the score is -1.
TEST(JudgeCommand, EmptySongScoresMinusOne) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "notes.json", "[]");
    EXPECT_EQ(Score(Judge(dir, Args((dir / "notes.json").string(), kDemo + "/take.wav"))), -1);
}

}  // namespace
