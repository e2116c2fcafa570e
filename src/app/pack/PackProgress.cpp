/*
 * Draws a progress bar fed by several threads. Step counts and Reached converts a fraction, and
 * both end in Draw, where the atomic drawn_ admits only a percent above the last one and the mutex
 * keeps the printing in turn. Step reads total_ without the lock, so Stage belongs between runs of
 * steps, not during them.
 */
#include "app/pack/PackProgress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kWidth = 30;

}  // namespace

PackProgress::PackProgress() : shown_(isatty(STDOUT_FILENO) == 1) {}

PackProgress::~PackProgress() { Done(); }

void PackProgress::Stage(const std::string& name, uint64_t total) {
    std::lock_guard<std::mutex> guard(drawing_);
    stage_ = name;
    total_ = total;
    done_.store(0);
    drawn_.store(-1);
}

void PackProgress::Step() {
    const uint64_t done = done_.fetch_add(1) + 1;
    if (total_ > 0) Draw(static_cast<int>(done * 100 / total_));
}

void PackProgress::Reached(double fraction) { Draw(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100)); }

void PackProgress::Draw(int percent) {
    if (!shown_) return;
    int drawn = drawn_.load();
    // Only the step that moves the percent draws it.
    do {
        // A failed exchange reloads `drawn`, so the test is repeated against the newest value.
        // With 1000 steps, steps 10 to 19 all give 1 percent and one of them draws it.
        if (percent <= drawn) return;
    } while (!drawn_.compare_exchange_weak(drawn, percent));
    std::lock_guard<std::mutex> guard(drawing_);
    if (percent < drawn_.load()) return;  // a later percent was drawn meanwhile
    const int filled = percent * kWidth / 100;
    std::printf("\rzorv pack: %-9s [%s%s] %3d%%", stage_.c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent);
    std::fflush(stdout);
}

void PackProgress::Done() {
    if (!shown_) return;
    std::lock_guard<std::mutex> guard(drawing_);
    if (drawn_.exchange(-1) < 0 && stage_.empty()) return;
    stage_.clear();
    std::printf("\r\033[K");
    std::fflush(stdout);
}
