/*
 * Judges a finished run from the lines its scripts logged and a few recorded end states, without
 * reading files itself. JudgeDemo makes its checks one after another with no early exit, so a
 * verdict can hold several reasons. Most facts come from substring searches, so the marker texts
 * here must match the scripts' wording exactly.
 */
#include "app/DemoVerdict.h"

#include <algorithm>

namespace {

// Counts lines, not occurrences: a line that holds the part twice counts once.
int CountWith(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

bool Said(const std::vector<std::string>& said, const std::string& part) { return CountWith(said, part) > 0; }

// The scripts' last line, to show how far the run came.
std::string LastStep(const std::vector<std::string>& said) {
    if (said.empty()) return "the scripts said nothing";
    const std::string& last = said.back();
    const size_t at = last.find("[demo] ");
    // The marker with its space is 7 characters, so a line ending in "[demo] update finished" is
    // shown as "update finished", without whatever stood before the marker.
    return "the scripts' last line: \"" + (at == std::string::npos ? last : last.substr(at + 7)) + "\"";
}

std::string UpdateText(const DemoRunRecord& run, bool restarted) {
    // The order of the tests matters: an unfinished update is reported as such even after a
    // restart, and repair mode is told apart before the plain restart text can apply.
    if (!Said(run.said, "[demo] update finished")) return "did not finish";
    if (run.repairMode) return restarted ? "repair mode checked every file, then restarted" : "repair mode checked every file";
    if (restarted) return "downloaded what changed and restarted";
    if (!Said(run.said, "[demo] update: DownloadServerResource")) return "already current, no restart";
    return "downloaded what changed, no restart";
}

}  // namespace

std::string LastAfter(const std::vector<std::string>& lines, const std::string& part) {
    // Searches from the end so that the latest line wins. A part that ends its line gives an empty
    // text, the same as no match.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const size_t at = it->find(part);
        if (at != std::string::npos) return it->substr(at + part.size());
    }
    return {};
}

DemoVerdict JudgeDemo(const DemoRunRecord& run) {
    DemoVerdict verdict;
    verdict.restarted = Said(run.said, "[demo] update: RestartClient");
    verdict.retries = CountWith(run.said, "[demo] update: trying again");
    verdict.update = UpdateText(run, verdict.restarted);

    if (!run.runFailure.empty()) verdict.reasons.push_back("the client run failed: " + run.runFailure);
    if (!Said(run.said, "[demo] update finished")) {
        verdict.reasons.push_back("the update did not finish (" + LastStep(run.said) + ")");
    }
    if (!run.data.problems.empty()) {
        // The list is not empty here, so the subtraction cannot wrap; 3 problems show the first
        // one and "(and 2 more)".
        const size_t more = run.data.problems.size() - 1;
        verdict.reasons.push_back("the data folder does not match the server's list: " + run.data.problems.front() +
                                  (more ? " (and " + std::to_string(more) + " more)" : ""));
    }
    // Scripts that started more than once are judged by their last start, so an older version
    // logged before a restart does not count.
    const std::string version = LastAfter(run.said, "[demo] StartLuaGame: demo ");
    if (version.empty()) {
        verdict.reasons.push_back("the scripts never started");
    } else if (version != run.serverVersion) {
        // An unreadable server version also ends up here, since an empty text differs from the
        // version found.
        verdict.reasons.push_back("the scripts run version " + version + ", the server offers " +
                                  (run.serverVersion.empty() ? "no readable version" : run.serverVersion));
    }
    if (!Said(run.said, "[demo] exchange done")) {
        verdict.reasons.push_back("the exchange with the game server was not done (" + LastStep(run.said) + ")");
    }
    if (!run.settingsSaved) verdict.reasons.push_back("the stored settings could not be saved");
    return verdict;
}
