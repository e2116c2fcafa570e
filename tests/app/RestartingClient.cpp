// The restart test's client: `zorv run`'s own run and restart code, plus what the command line has
// no way to do: install a package once the client has booted.
//
//   zorv_restarting_client DATA PACKAGE INSTALL VERSION
//
// Runs PACKAGE for 60 frames with DATA as its data folder; on frame 20, when the running package's
// version is VERSION, hands INSTALL to the update code's installer. Each start appends a line to
// DATA/boots.txt: the package version, the restart count from the environment ("-" for none) and
// the descriptors open when main() began. Exit: 0 after a run without restart, 2 for bad
// arguments or a failed boot, 3 when the restart was refused.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/ClientRestart.h"
#include "app/ClientRun.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/SceneObject.h"
#include "update/AndroidInstallApk.h"

namespace {

constexpr int kInstallFrame = 20;

std::string OpenDescriptors() {
    std::string list;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return "?";
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
        list += (list.empty() ? "" : ",") + std::string(entry->d_name);
    }
    ::closedir(dir);
    return list;
}

class InstallOnce : public engine::Behaviour {
public:
    std::string apk;
    std::string whenVersion;

protected:
    void Update() override {
        if (++frames_ == kInstallFrame && engine::Application::version() == whenVersion) {
            Base::AndroidInstallApk::InstallApk(apk);
        }
    }

private:
    int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string descriptors = OpenDescriptors();
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DATA PACKAGE INSTALL VERSION\n", argv[0]);
        return 2;
    }
    ClientRunOptions run;
    run.dataDir = argv[1];
    run.packagePath = argv[2];
    run.frames = 60;
    run.profile.dialog = natives::DialogAnswer::Cancel;
    run.profile.network = natives::NetworkType::None;
    run.onStarted = [&] {
        const char* restarts = std::getenv(ClientRestart::kCountVariable);
        std::ofstream(run.dataDir + "/boots.txt", std::ios::app)
            << engine::Application::version() << " " << (restarts ? restarts : "-") << " " << descriptors << "\n";
        auto object = engine::SceneObject::Create("InstallOnce");
        engine::SceneObject::DontDestroyOnLoad(object.get());
        auto installer = object->AddComponent<InstallOnce>();
        installer->apk = argv[3];
        installer->whenVersion = argv[4];
    };
    const ClientRunResult result = RunClient(run);
    if (!result.booted) {
        std::fprintf(stderr, "boot failed: %s\n", result.error.c_str());
        return 2;
    }
    if (result.restartRequested) {
        std::fprintf(stderr, "restart refused: %s\n", ClientRestart::Exec(argv, result.seconds).c_str());
        return 3;
    }
    return 0;
}
