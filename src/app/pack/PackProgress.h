#pragma once
// PackProgress: a progress bar for `zorv pack`, drawn on one line of stdout and only when stdout
// is a terminal, so that what other tools read from the pack stays the same. A step is drawn
// when its whole percent changes; Done clears the line before the pack's own output.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class PackProgress {
public:
    PackProgress();
    ~PackProgress();
    PackProgress(const PackProgress&) = delete;
    PackProgress& operator=(const PackProgress&) = delete;

    // A new stage of `total` steps, named in the bar.
    void Stage(const std::string& name, uint64_t total);
    // One step of the stage done; safe from any thread.
    void Step();
    // The stage done to this fraction (0 to 1); safe from any thread.
    void Reached(double fraction);
    void Done();

    // For callbacks that take a plain function and a context.
    static void ReachedOf(double fraction, void* progress) { static_cast<PackProgress*>(progress)->Reached(fraction); }

private:
    void Draw(int percent);

    const bool shown_;
    std::mutex drawing_;
    std::string stage_;
    uint64_t total_ = 0;
    std::atomic<uint64_t> done_{0};
    std::atomic<int> drawn_{-1};
};
