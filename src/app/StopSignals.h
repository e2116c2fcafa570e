#pragma once
// Stop signals: SIGINT and SIGTERM ask `zorv run` and `zorv demo` to quit in order.
//
// The handler only records which signal came, in a lock-free atomic (async-signal-safe). The
// frame loop's guard (RunGuard.h) and the demo's own steps read it on the main thread and take
// the app's quit path: scripts ended, stored settings saved, the log flushed. The process then
// exits with the shell's status for that signal (ExitStatus).
//
// The handler serves one delivery (SA_RESETHAND): a second signal while the orderly quit still
// runs ends the process as the signal does by default, so a quit that hangs never needs kill -9.
// System calls interrupted by the handler are restarted (SA_RESTART).
class StopSignals {
public:
    StopSignals() = delete;

    // Installs the handler for SIGINT and SIGTERM. Once per process, before other threads start.
    static void Install();
    // The signal that came (SIGINT or SIGTERM); 0 while none has.
    static int Received();
    // 128 + the signal: 130 for SIGINT, 143 for SIGTERM.
    static int ExitStatus(int signal);
    // "SIGINT", "SIGTERM", or "a stop signal" for any other.
    static const char* Name(int signal);
};
