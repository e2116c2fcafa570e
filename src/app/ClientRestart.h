#pragma once
// Starting the client again once an installation has replaced its package: the same program
// (/proc/self/exe, which still names this binary if its file was replaced meanwhile) with the same
// arguments, in place of this process. The new image opens the installed package from the start,
// so nothing of the old run survives: no scripts, bundles or threads, and no open descriptor
// (every one is closed by the exec).
//
// A package that asks for an installation at every start would restart the client forever. The
// environment variable ZORV_CLIENT_RESTARTS counts restarts that follow quick runs (under a
// minute of frames); after three in a row the client stops instead of starting again.
#include <string>

class ClientRestart {
public:
    ClientRestart() = delete;

    static constexpr const char* kCountVariable = "ZORV_CLIENT_RESTARTS";
    static constexpr int kMaxQuickRestarts = 3;
    static constexpr double kQuickRunSeconds = 60;

    // argv as main() got it; runSeconds is how long this run's frame loop ran. Does not return
    // when the client starts again; otherwise returns why it did not.
    static std::string Exec(char** argv, double runSeconds);
};
