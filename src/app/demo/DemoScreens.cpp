/*
 * Plays the demo's taps through RunScreenTools and judges the outcome by two traces: marker lines
 * in the scripts' log and picture files in the data folder. Prepare comes first, since it stores
 * the folder and creates the tools the other methods rely on; Start belongs to the beginning of
 * the run, the summary and the problems to its end.
 */
#include "app/demo/DemoScreens.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/engine/io/StoredSettings.h"

namespace {

namespace fs = std::filesystem;

fs::path InputFile() { return fs::path(ZORV_DEMO_CONTENT_DIR) / "taps.jsonl"; }

// The scripts sign in by themselves once they have signed in; the demo taps through the first time.
constexpr const char* kSignedInSetting = "demo.signedIn";

// Matches anywhere in a line, so text the log puts before the marker does no harm.
bool Said(const std::vector<std::string>& said, const std::string& part) {
    for (const std::string& line : said)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// One list serves the clean-up, the summary and the check. The file names must be those the
// scripts save under, or a picture is reported as missing.
const std::vector<DemoScreens::Shot>& DemoScreens::Shots() {
    static const std::vector<Shot> shots = {{"login window", "login_window.png"},
                                            {"main window", "main_window.png"},
                                            {"main window in German", "main_window_de.png"}};
    return shots;
}

bool DemoScreens::Prepare(const std::string& dataDir, std::string& error) {
    dataDir_ = dataDir;
    // No screenshots are requested here, because the scripts save the pictures themselves.
    ScreenToolOptions options;
    options.inputFile = InputFile().string();
    auto tools = RunScreenTools::Prepare(options);
    if (!tools) {
        error = tools.message();
        return false;
    }
    tools_ = std::move(*tools);
    for (const std::string& problem : tools_->InputProblems()) std::printf("zorv demo: %s\n", problem.c_str());
    for (const Shot& shot : Shots()) {
        // A missing picture is normal on a first run, so the error is ignored.
        std::error_code ec;
        fs::remove(fs::path(dataDir) / shot.file, ec);
    }
    return true;
}

void DemoScreens::Start() {
    engine::StoredSettings::Instance().DeleteKey(kSignedInSetting);
    // Without a successful Prepare there are no tools, and no taps are played.
    if (tools_) tools_->Start();
}

void DemoScreens::PrintSummary() const {
    std::string text;
    for (const Shot& shot : Shots()) {
        const fs::path path = fs::path(dataDir_) / shot.file;
        text += (text.empty() ? "" : ", ") + std::string(shot.window) + " " +
                (fs::exists(path) ? path.string() : std::string("not saved"));
    }
    std::printf("  screenshots:    %s\n", text.c_str());
}

std::vector<std::string> DemoScreens::Problems(const std::vector<std::string>& said) const {
    std::vector<std::string> problems;
    // These texts must match the scripts' log lines word for word.
    if (!Said(said, "[demo] tapped the sign-in button")) problems.push_back("the input did not tap the sign-in button");
    if (!Said(said, "[demo] tapped the song")) problems.push_back("the input did not tap a song");
    if (!Said(said, "[demo] main window title in de: Lieder"))
        problems.push_back("the main window's title was not taken from the German table");
    for (const Shot& shot : Shots())
        if (!fs::exists(fs::path(dataDir_) / shot.file))
            problems.push_back(std::string("no screenshot of the ") + shot.window + " was saved");
    return problems;
}
