#pragma once
// DemoVerdict: whether the demo's run did what it shows, judged by the state it ended in.
//
// Done means: the client run did not fail, the update finished, the data folder holds what the
// content server lists (DemoCheck.h), the scripts run the version the server offers, the exchange
// with the game server went through and the stored settings were saved. How the client got there
// does not count: a rerun over a folder that is already current, a run that repair mode recovered
// and a run that tried failed steps again are all done when their end state is right. Records in
// error.txt are then faults the run went through, and reported as such. Every way the end state is
// wrong is one reason of the verdict.
#include <string>
#include <vector>

#include "app/DemoCheck.h"

// What the run left behind, read back once it ended.
struct DemoRunRecord {
    std::vector<std::string> said;    // the scripts' "[demo]" lines of the log, in order
    std::vector<std::string> errors;  // the records of error.txt
    std::string serverVersion;        // the version text the content server offers
    DataFolderReport data;
    bool repairMode = false;          // the run started in repair mode
    std::string runFailure;           // why the client run failed (ClientRunResult::failure)
    bool settingsSaved = true;
};

struct DemoVerdict {
    std::vector<std::string> reasons;  // why it failed, one line each; empty: done
    std::string update;                // how the client came up to date, in words
    bool restarted = false;            // the update restarted the client
    int retries = 0;                   // failed update steps the update screen tried again
    bool ok() const { return reasons.empty(); }
};

DemoVerdict JudgeDemo(const DemoRunRecord& run);

// The text after the last occurrence of `part` among the lines; empty when none has it.
std::string LastAfter(const std::vector<std::string>& lines, const std::string& part);
