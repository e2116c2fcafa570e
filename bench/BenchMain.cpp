/*
 * Gathers the benchmarks, whose registrars run before main, into one list that main walks, running
 * them all or just those named in its arguments. The bodies time work with TimePerCall and print
 * through Report or Note. An exception ends only its own benchmark, but makes the exit status 1.
 */
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "Bench.h"

namespace bench {
namespace {

struct Entry {
    const char* name;
    void (*fn)();
};

// A function-local static is built on first use, so registrars in other source files can add to it
// whatever the order of static initialisation.
std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}

}  // namespace

Registrar::Registrar(const char* name, void (*fn)()) { Entries().push_back({name, fn}); }

std::filesystem::path BuildDir() {
    // If the link cannot be read, the result is an empty path, not an exception.
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}

double TimePerCall(const std::function<void()>& body, double minSeconds, int rounds) {
    using clock = std::chrono::steady_clock;
    body();  // warm
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        long calls = 0;
        const auto start = clock::now();
        double elapsed = 0;
        // The body runs before the time check, so minSeconds 0 with 3 rounds means 4 calls: one
        // warm-up and three timed singly.
        do {
            body();
            ++calls;
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        } while (elapsed < minSeconds);
        best = std::min(best, elapsed / static_cast<double>(calls));
    }
    return best;
}

void Report(const std::string& name, double ours, const std::string& anchorName, double anchor,
            const std::string& unit, Kind kind) {
    // Cost of 2 s against an anchor of 3 s gives 1.5.
    const double ratio = kind == Kind::Cost ? anchor / ours : ours / anchor;
    std::printf("%-44s ours %12.4g %-10s anchor (%s) %12.4g %-10s ratio %.3f\n", name.c_str(), ours, unit.c_str(),
                anchorName.c_str(), anchor, unit.c_str(), ratio);
    std::fflush(stdout);
}

void Note(const std::string& name, const std::string& text) {
    std::printf("%-44s %s\n", name.c_str(), text.c_str());
    std::fflush(stdout);
}

}  // namespace bench

// zorv_bench [NAME...]: runs the named benchmarks, or all of them.
int main(int argc, char** argv) {
    int failures = 0;
    for (const auto& e : bench::Entries()) {
        bool selected = argc < 2;
        for (int i = 1; i < argc; ++i) selected = selected || std::strcmp(argv[i], e.name) == 0;
        if (!selected) continue;
        std::printf("== %s\n", e.name);
        try {
            e.fn();
        } catch (const std::exception& ex) {
            std::printf("benchmark %s failed: %s\n", e.name, ex.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
