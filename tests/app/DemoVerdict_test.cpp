// The demo's verdict rests on the state the run ended in: a rerun over a current folder, a run that
// repair mode recovered and a run that tried failed steps again are done; every way the end state
// is wrong is a reason of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DemoVerdict.h"

namespace {

using Lines = std::vector<std::string>;

// The scripts' lines of a first run: v1 updates to v2, restarts, and goes through the exchange.
const Lines kUpdated = {"[demo] StartLuaGame: demo 2.5.0", "[demo] update: DownloadServerResource: downloading resources",
                        "[demo] update downloaded 13 KiB", "[demo] update: RestartClient: restarting",
                        "[demo] StartLuaGame: demo 2.5.1", "[demo] update finished",
                        "[demo] exchange done: 6 answers from the game server", "[demo] quitting"};
// A rerun over the folder that run left: nothing to download, no restart.
const Lines kCurrent = {"[demo] StartLuaGame: demo 2.5.1", "[demo] update: ComparServerVersion: comparing versions",
                        "[demo] update finished", "[demo] exchange done: 6 answers from the game server"};

DataFolderReport Matching() {
    DataFolderReport data;
    data.listMatches = true;
    data.listed = 21;
    data.downloaded = 4;
    data.packaged = 17;
    return data;
}

DemoRunRecord Record(Lines said) {
    DemoRunRecord run;
    run.said = std::move(said);
    run.serverVersion = "2.5.1";
    run.data = Matching();
    return run;
}

TEST(DemoVerdict, HowTheClientGotThereDoesNotCount) {
    DemoRunRecord repaired = Record(kUpdated);
    repaired.repairMode = true;
    repaired.errors = {"03:11:02.900-00000002 [ERROR]     Run to fix game client!!"};

    Lines retriedSaid = kUpdated;
    retriedSaid.insert(retriedSaid.begin() + 1, {"[demo] update failed with code 1: the gateway is unreadable",
                                                 "[demo] update: trying again (1 of 3)"});
    DemoRunRecord retried = Record(retriedSaid);
    retried.errors = {"03:11:02.900-00000012 [ERROR]     gateway configuration: not JSON"};

    struct Case {
        const char* name;
        DemoRunRecord run;
        std::string update;
        bool restarted;
        int retries;
    };
    for (const Case& c : {Case{"first run", Record(kUpdated), "downloaded what changed and restarted", true, 0},
                          Case{"rerun over a current folder", Record(kCurrent), "already current, no restart", false, 0},
                          Case{"recovered by repair mode", repaired, "repair mode checked every file, then restarted", true, 0},
                          Case{"a fault retried through", retried, "downloaded what changed and restarted", true, 1}}) {
        const DemoVerdict verdict = JudgeDemo(c.run);
        EXPECT_TRUE(verdict.ok()) << c.name << ": " << (verdict.reasons.empty() ? "" : verdict.reasons.front());
        EXPECT_EQ(verdict.update, c.update) << c.name;
        EXPECT_EQ(verdict.restarted, c.restarted) << c.name;
        EXPECT_EQ(verdict.retries, c.retries) << c.name;
    }
}

TEST(DemoVerdict, EveryWrongEndStateIsNamed) {
    struct Case {
        const char* name;
        DemoRunRecord run;
        std::vector<std::string> reasons;
    };
    DemoRunRecord stale = Record(kCurrent);
    stale.data.listMatches = false;
    stale.data.problems = {"the data folder's current list is not the server's", "b5eade74: size or CRC differs"};
    DemoRunRecord oldVersion = Record(kCurrent);
    oldVersion.serverVersion = "2.6.0";
    DemoRunRecord givenUp = Record({"[demo] StartLuaGame: demo 2.5.0", "[demo] update failed with code 0: a download failed",
                                    "[demo] update given up"});
    givenUp.runFailure = "the update failed at DownloadGateway";
    DemoRunRecord unsaved = Record(kCurrent);
    unsaved.settingsSaved = false;
    DemoRunRecord silent = Record({});
    for (const Case& c : {
             Case{"a stale data folder", stale,
                  {"the data folder does not match the server's list: the data folder's current list is not the "
                   "server's (and 1 more)"}},
             Case{"an old version", oldVersion, {"the scripts run version 2.5.1, the server offers 2.6.0"}},
             Case{"an update given up", givenUp,
                  {"the client run failed: the update failed at DownloadGateway",
                   "the update did not finish (the scripts' last line: \"update given up\")",
                   "the scripts run version 2.5.0, the server offers 2.5.1",
                   "the exchange with the game server was not done (the scripts' last line: \"update given up\")"}},
             Case{"settings not saved", unsaved, {"the stored settings could not be saved"}},
             Case{"scripts that never ran", silent,
                  {"the update did not finish (the scripts said nothing)", "the scripts never started",
                   "the exchange with the game server was not done (the scripts said nothing)"}},
         }) {
        const DemoVerdict verdict = JudgeDemo(c.run);
        EXPECT_FALSE(verdict.ok()) << c.name;
        EXPECT_EQ(verdict.reasons, c.reasons) << c.name;
    }
}

}  // namespace
