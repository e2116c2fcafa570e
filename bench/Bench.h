#pragma once
// Benchmarks compare our code with an anchor measured in the same run and print the ratio.
//
// A benchmark registers itself with ZORV_BENCH(name) { ... } and reports one or more figures
// through Report. Timing helpers repeat a body until a minimum time has passed and return the
// best seconds per repetition, which keeps one noisy pass from deciding the figure.
#include <filesystem>
#include <functional>
#include <string>

namespace bench {

// Seconds per call of body: the best of `rounds` rounds, each at least minSeconds long.
double TimePerCall(const std::function<void()>& body, double minSeconds = 0.2, int rounds = 5);

// Prints: name, our figure, the anchor's figure, unit, and ratio (anchor/ours for costs, ours/anchor
// for rates) so that a ratio of 1.0 or more always means "as good as the anchor or better".
enum class Kind { Cost, Rate };
void Report(const std::string& name, double ours, const std::string& anchorName, double anchor,
            const std::string& unit, Kind kind);
// A figure without an anchor (a count, an observation).
void Note(const std::string& name, const std::string& text);

// The build folder this benchmark runs from (build/bin/zorv_bench -> build/).
std::filesystem::path BuildDir();

struct Registrar {
    Registrar(const char* name, void (*fn)());
};

}  // namespace bench

#define ZORV_BENCH(name)                                            \
    static void bench_##name();                                     \
    static ::bench::Registrar bench_registrar_##name(#name, bench_##name); \
    static void bench_##name()
