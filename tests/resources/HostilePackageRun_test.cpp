// `zorv run` on hostile copies of the demo package, as a child process: a resource list that
// inflates to 1.9 GiB, the same list declaring 2,549 bytes, and a script archive of 1.9 GiB. Each
// is refused within a second of the start, at a peak under 100 MB, with nothing big left in the
// data folder and a failed exit long before the run's time is up.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Sanitizers.h"
#include "support/HostileZip.h"
#include "resources/ResourceManager.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// build/tests/<this test> -> build/
fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

constexpr uint64_t kBomb = uint64_t{1900} << 20;

// 1.9 GiB of deflated zeros (about 2 MB), made once for every case.
const fs::path& Bomb() {
    static testsupport::TempDir dir;
    static const fs::path path = [] {
        const fs::path p = dir / "bomb.zip";
        testsupport::WriteZeros(p, "zeros", kBomb);
        return p;
    }();
    return path;
}

struct ChildRun {
    int status = -1;
    double seconds = 0;
    long peakKiB = 0;
};

ChildRun RunZorv(const std::vector<std::string>& args, const fs::path& output) {
    const std::string zorv = (BuildDir() / "bin" / "zorv").string();
    const auto started = std::chrono::steady_clock::now();
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(zorv.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen(output.c_str(), "w", stdout) || !freopen(output.c_str(), "a", stderr)) _exit(126);
        ::execv(zorv.c_str(), argv.data());
        _exit(127);
    }
    ChildRun run;
    int status = 0;
    struct rusage usage {};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakKiB = usage.ru_maxrss;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return run;
}

uintmax_t LargestFile(const fs::path& folder) {
    uintmax_t largest = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) largest = std::max(largest, e.file_size(ec));
    return largest;
}

struct Case {
    const char* what;
    std::string entry;
    uint32_t declares;  // 0: what it holds
    const char* reason;
};

TEST(HostilePackageRun, IsRefusedAtOnceAtASmallPeakAndFails) {
    const fs::path demo = BuildDir() / "demo" / "v1" / "package.zpk";
    ASSERT_TRUE(fs::exists(demo)) << demo;
    const std::string list = "assets/GameResources/NewResourceList.ab";
    const std::string key = Base::ResourceManager::ResourceKeyOf("Install/Unpackage/Lua.bin");
    const std::string scripts = "assets/GameResources/" + key.substr(0, 2) + "/" + key + ".bin";
    const std::vector<Case> cases = {
        {"a list of 1.9 GiB", list, 0, "it declares 1992294400 bytes, more than the 268435456 allowed for it"},
        {"the list declaring 2,549 bytes", list, 2549, "it inflates past its declared 2549 bytes"},
        {"a script archive of 1.9 GiB", scripts, 0, "it declares 1992294400 bytes, more than the 268435456 allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path package = dir / "hostile.zpk";
        testsupport::CopyReplacing(demo, package, {{c.entry, Bomb()}});
        if (c.declares != 0) testsupport::ForgeDeclaredSize(package, c.entry, c.declares);
        ASSERT_LT(fs::file_size(package), uintmax_t{4} << 20);

        const fs::path data = dir / "data";
        const ChildRun run = RunZorv({"run", "--package", package.string(), "--data", data.string(), "--seconds", "5",
                                 "--network", "none", "--dialog", "cancel"},
                                dir / "out.txt");
        const std::string log = testsupport::ReadFile(data / "log.txt");
        EXPECT_NE(run.status, 0) << testsupport::ReadFile(dir / "out.txt");
        // Refused at once: well before the run's own 5 s are up (it used to run minutes past them).
        EXPECT_LT(run.seconds, 1.0 * testsupport::kSanitizerSlowdown);
        EXPECT_LT(run.peakKiB, 100 * 1024 * testsupport::kSanitizerMemory);
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_LT(LargestFile(data), uintmax_t{1} << 20);
        std::printf("[ measured ] %s: %.2f s, peak %ld KiB, exit %d\n", c.what, run.seconds, run.peakKiB, run.status);
    }
}

}  // namespace
