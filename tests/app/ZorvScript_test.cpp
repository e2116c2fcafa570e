// The `zorv` shell script: a verb it passes on to the program builds first, and the build's output
// goes to stderr, so that stdout carries only what the program says (`zorv serve`'s ports, which
// scripts read from it). Run on a copy of the script beside a tiny project of its own whose build
// prints and whose programs are stand-ins, with every package reported present.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The source tree this test was built from, as its build folder's cache names it
// (build/tests/<this test> -> build/CMakeCache.txt).
fs::path SourceDir() {
    std::ifstream cache(fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);) {
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    return {};
}

void WriteProgram(const fs::path& path, const std::string& text) {
    WriteFile(path, "#!/bin/sh\n" + text);
    chmod(path.c_str(), 0755);
}

TEST(ZorvScript, BuildOutputGoesToStderrForEveryVerbThatRunsAProgram) {
    testsupport::TempDir dir;
    const fs::path source = SourceDir();
    ASSERT_TRUE(fs::exists(source / "zorv")) << "no source tree in the build folder's cache";
    fs::copy_file(source / "zorv", dir / "zorv");
    // Programs that say who they are and what they were given.
    WriteProgram(dir / "stand-in", "echo \"$(basename \"$0\") $*\"\n");
    WriteFile(dir / "CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.16)\nproject(standin NONE)\n"
              "add_custom_target(noisy ALL\n"
              "  COMMAND ${CMAKE_COMMAND} -E echo \"the build speaks\"\n"
              "  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin\n"
              "  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/stand-in ${CMAKE_BINARY_DIR}/bin/zorv\n"
              "  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/stand-in ${CMAKE_BINARY_DIR}/bin/zorv_bench)\n");
    // The set-up step finds every package installed and installs nothing.
    WriteProgram(dir / "stubs" / "dpkg-query",
                 "for p in \"$@\"; do case \"$p\" in -*) ;; *) echo \"$p install ok installed\" ;; esac; done\n");

    struct Case {
        const char* args;
        const char* out;
    };
    const Case cases[] = {
        {"serve --seconds 0", "zorv serve --seconds 0\n"},
        {"pack in --out x", "zorv pack in --out x\n"},
        {"demo --data d", "zorv demo --data d\n"},
        {"bench", "zorv_bench \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string command = "PATH=" + Quoted(dir / "stubs") + ":\"$PATH\" " + Quoted(dir / "zorv") + " " + c.args +
                                    " >" + Quoted(dir / "out") + " 2>" + Quoted(dir / "err");
        const int status = std::system(command.c_str());
        const std::string err = ReadFile(dir / "err");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
        EXPECT_EQ(ReadFile(dir / "out"), c.out);
        EXPECT_NE(err.find("the build speaks"), std::string::npos) << err;
    }
}

}  // namespace
