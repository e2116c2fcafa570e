// `zorv run --mic`: the microphone files a run takes, and the one line and usage status for one
// the file driver cannot play.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ZorvCommand.h"
#include "platform/mixer/WavFile.h"
#include "support/TempDir.h"

using zorvcommand::Quoted;
using zorvcommand::RunZorv;

// Builds small WAV files, then starts the real command once per table row with a different
// microphone argument. Each row pairs that argument with the exit status and a piece of text
// expected in the captured output. The rows share one data folder and one output file, so they run
// strictly in turn.
TEST(RunMic, TakesAPlayableFileOrNoneAndRefusesTheRestWithAReason) {
    testsupport::TempDir dir;
    ASSERT_TRUE(mixer::WriteWav16((dir / "ok.wav").string(), 16000, 1, std::vector<int16_t>(1600, 0)));
    ASSERT_TRUE(mixer::WriteWav16((dir / "six.wav").string(), 16000, 6, std::vector<int16_t>(6 * 1600, 0)));
    ASSERT_TRUE(mixer::WriteWav16((dir / "cut.wav").string(), 16000, 1, std::vector<int16_t>(1600, 0)));
    // 1600 16-bit samples take 3200 bytes, so cutting the file to 1000 leaves a header that
    // promises more audio than follows.
    std::filesystem::resize_file(dir / "cut.wav", 1000);
    struct Case {
        // Pasted unquoted after --mic, so a row quotes its own path and can append further
        // options.
        std::string mic;
        int status;
        std::string says;
    } cases[] = {
        {"none", 0, ""},
        {Quoted(dir / "ok.wav") + " --mic-delay 50 --mic-end loop", 0, ""},
        {Quoted(dir / "six.wav"), 2, "mono or stereo"},
        {Quoted(dir / "cut.wav"), 2, "truncated"},
        {Quoted(dir / "absent.wav"), 2, "no such file"},
        {Quoted(dir / "ok.wav") + " --mic-end sometimes", 2, "--mic-end"},
    };
    for (const Case& c : cases) {
        const int rc = RunZorv("run --frames 2 --data " + Quoted(dir / "data") + " --mic " + c.mic, dir / "out.txt");
        const std::string out = testsupport::ReadFile(dir / "out.txt");
        // EXPECT rather than ASSERT, so one failing row does not hide the results of the rest.
        EXPECT_EQ(rc, c.status) << c.mic << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.mic << "\n" << out;
    }
}
