#pragma once
// The demo's screens: `zorv demo` taps through the game's windows from an input file (the demo
// content's taps.jsonl: the login window's sign-in button, then the main window's first song) and
// reports the pictures the game's scripts save of the windows they were tapped in
// (login_window.png, main_window.png in the data folder), and the main window once more with its
// words in German (main_window_de.png).
//
// Prepare reads the input file before the run (a file that does not read fails the demo at once;
// its bad lines are printed and skipped) and removes pictures an earlier run left in the data
// folder, so that the summary names only this run's. Start forgets an earlier sign-in (the
// scripts sign in by themselves after one, and the demo taps through the first time) and plays
// the file from the first frame (it goes into ClientRunOptions::onStarted). Main thread.
#include <memory>
#include <string>
#include <vector>

#include "app/RunScreenTools.h"

class DemoScreens {
public:
    struct Shot {
        const char* window;  // "login window"
        const char* file;    // in the data folder
    };
    static const std::vector<Shot>& Shots();

    // False with `error` saying why.
    bool Prepare(const std::string& dataDir, std::string& error);
    void Start();

    // "  screenshots:    login window PATH, main window PATH" (or what is missing).
    void PrintSummary() const;
    // Why the screens part failed; empty when every tap was played and every picture saved.
    std::vector<std::string> Problems(const std::vector<std::string>& said) const;

private:
    std::string dataDir_;
    std::unique_ptr<RunScreenTools> tools_;
};
