/*
 * Reads the stage's results back from two places: the lines the scripts logged and the picture
 * file in the data folder. PrepareDemoMusic must run before the scripts do, because ReadDemoMusic
 * takes any picture it finds for this run's. The report it fills then feeds both the printed
 * summary and the list of problems.
 */
#include "app/demo/DemoMusic.h"

#include <cstdio>
#include <filesystem>
#include <set>

namespace {

constexpr const char* kBands = "[demo] music bands ";
constexpr const char* kLit = "[demo] music bars lit: ";
constexpr const char* kPicture = "music_bars.png";
constexpr size_t kShownNotes = 4;

// Gives the rest of the line after the marker, wherever the marker stands. A missing marker and
// one with nothing after it both give an empty string, and the reader skips both.
std::string After(const std::string& line, const std::string& marker) {
    const size_t at = line.find(marker);
    return at == std::string::npos ? std::string() : line.substr(at + marker.size());
}

}  // namespace

void PrepareDemoMusic(const std::string& dataDir) {
    std::error_code ec;
    // A picture that is not there is the normal case, so the error code is ignored.
    std::filesystem::remove(std::filesystem::path(dataDir) / kPicture, ec);
}

DemoMusicReport ReadDemoMusic(const std::vector<std::string>& said, const std::string& dataDir) {
    DemoMusicReport report;
    for (const std::string& line : said) {
        if (std::string bands = After(line, kBands); !bands.empty()) report.bands.push_back(bands);
        // Only the first lit note is kept; later ones do not replace it.
        if (std::string lit = After(line, kLit); !lit.empty() && report.lit.empty()) report.lit = lit;
    }
    const std::filesystem::path picture = std::filesystem::path(dataDir) / kPicture;
    std::error_code ec;
    if (std::filesystem::is_regular_file(picture, ec)) report.picture = picture.string();
    return report;
}

void PrintDemoMusic(const DemoMusicReport& report) {
    std::printf("  music bands:    %zu notes of the stage's 8 bands (40 Hz to 5.35 kHz, level 0-100)%s\n", report.bands.size(),
                report.bands.empty() ? "" : ", the first ones:");
    for (size_t i = 0; i < report.bands.size() && i < kShownNotes; ++i)
        std::printf("    %s\n", report.bands[i].c_str());
    // The picture decides what is shown: without one, a lit note is left out.
    std::printf("  lit bars:       %s\n", report.picture.empty() ? "no picture saved"
                                                                : (report.lit + ", picture " + report.picture).c_str());
}

std::vector<std::string> DemoMusicProblems(const DemoMusicReport& report) {
    std::vector<std::string> problems;
    if (report.bands.size() < 2) problems.push_back("the stage noted fewer than two sets of band values");
    // Music moves: the notes must not all be the same.
    const std::set<std::string> distinct(report.bands.begin(), report.bands.end());
    if (report.bands.size() >= 2 && distinct.size() < 2) problems.push_back("the band values never changed with the music");
    if (report.picture.empty()) problems.push_back("no picture of the lit bars was saved");
    return problems;
}
