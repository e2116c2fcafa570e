/*
 * Adds timed screenshots and replayed input to a client run. Prepare checks the options and loads
 * the input before the run begins; Start, called once the run is up, creates a kept object whose
 * components replay the input and call CaptureDue after each frame's updates. CaptureDue works
 * through the sorted requests and records what was saved or failed, and RunWithScreenTools reports
 * that after the run and folds it into the exit status.
 */
#include "app/RunScreenTools.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/ClientRun.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/input/InputReplay.h"
#include "platform/engine/render/ScreenRenderer.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/SceneObject.h"

namespace {

namespace fs = std::filesystem;

// Takes the due screenshots after every frame's updates.
class ScreenshotCamera : public engine::Behaviour {
public:
    // Not owned. The tools destroy the object holding this component in their destructor, so the
    // pointer does not outlast them.
    RunScreenTools* tools = nullptr;
    double start = -1;

protected:
    void LateUpdate() override {
        // Time counts from the first LateUpdate, so a screenshot asked for at 0 is taken in that
        // frame. A negative start marks that it has not happened yet.
        if (start < 0) start = engine::Time::time();
        if (tools) tools->CaptureDue(engine::Time::time() - start);
    }
};

sys::Result<> CheckFolder(const std::string& path) {
    const fs::path file(path);
    // A bare file name has no parent path and stands for the current folder.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return sys::Fail("cannot save the screenshot " + path + ": the folder " + folder.string() + " does not exist");
    // Creating a file in a folder takes both write and search permission on it.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return sys::Fail("cannot save the screenshot " + path + ": the folder " + folder.string() + " is not writable");
    if (fs::is_directory(file, ec)) return sys::Fail("cannot save the screenshot " + path + ": it is a folder");
    return {};
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

}  // namespace

sys::Result<std::unique_ptr<RunScreenTools>> RunScreenTools::Prepare(const ScreenToolOptions& options) {
    std::unique_ptr<RunScreenTools> tools(new RunScreenTools(options));
    for (const ScreenshotRequest& shot : options.screenshots) {
        // The negated test also refuses NaN, which would break the ordering used by the sort
        // below.
        if (!(shot.at >= 0)) return sys::Fail("the screenshot " + shot.path + " needs a time of at least 0 seconds");
        if (auto checked = CheckFolder(shot.path); !checked) return checked.error();
    }
    // CaptureDue looks only at the next request, so they must be in time order. The stable sort
    // keeps requests for the same time in the order given.
    std::stable_sort(tools->options_.screenshots.begin(), tools->options_.screenshots.end(),
                     [](const ScreenshotRequest& a, const ScreenshotRequest& b) { return a.at < b.at; });
    if (!options.inputFile.empty()) {
        auto input = engine::InputScript::Load(options.inputFile, engine::Screen::width(), engine::Screen::height());
        if (!input) return input.error();
        tools->input_ = std::move(*input);
        tools->hasInput_ = true;
    }
    return tools;
}

RunScreenTools::~RunScreenTools() {
    // Destroyed at once rather than later, because the screenshot component points back to this
    // object.
    if (holder_ && !holder_->IsDestroyed()) engine::Object::DestroyImmediate(holder_.get());
}

std::vector<std::string> RunScreenTools::InputProblems() const {
    std::vector<std::string> lines;
    for (const engine::InputLineError& error : input_.errors)
        lines.push_back("input " + options_.inputFile + " line " + std::to_string(error.line) + ": " + error.reason +
                        "; skipped");
    return lines;
}

void RunScreenTools::Start() {
    holder_ = engine::SceneObject::Create("RunScreenTools");
    engine::SceneObject::DontDestroyOnLoad(holder_.get());
    if (hasInput_) holder_->AddComponent<engine::InputReplay>()->Play(input_);
    if (!options_.screenshots.empty()) holder_->AddComponent<ScreenshotCamera>()->tools = this;
}

void RunScreenTools::CaptureDue(double gameSeconds) {
    reached_ = gameSeconds;
    // Several requests can fall due in one frame: with frames at 0.99 and 1.02, shots for 1.00 and
    // 1.01 are both taken at 1.02.
    while (next_ < options_.screenshots.size() && options_.screenshots[next_].at <= gameSeconds) {
        // The index moves on before the write, so a failed screenshot is recorded once and not
        // tried again in the next frame.
        const ScreenshotRequest& shot = options_.screenshots[next_++];
        const auto written = engine::SaveFramePng(engine::ScreenRenderer::Render(), shot.path);
        if (written) {
            saved_.push_back({shot.path, gameSeconds});
        } else {
            failures_.push_back(written.message());
        }
    }
}

std::string RunScreenTools::Failure() const {
    std::string text;
    for (const std::string& failure : failures_) text += (text.empty() ? "" : "; ") + failure;
    // Requests from next_ on never fell due, which happens when the run ends before their time;
    // they count as failures too.
    for (size_t i = next_; i < options_.screenshots.size(); ++i)
        text += (text.empty() ? "" : "; ") + ("the screenshot " + options_.screenshots[i].path + " at " +
                                               Seconds(options_.screenshots[i].at) + " was not taken: the run ended at " +
                                               Seconds(reached_));
    return text;
}

int RunWithScreenTools(ClientRunOptions& run, const ScreenToolOptions& screen, const std::function<int()>& runCommand) {
    if (screen.inputFile.empty() && screen.screenshots.empty()) return runCommand();
    auto prepared = RunScreenTools::Prepare(screen);
    if (!prepared) {
        std::fprintf(stderr, "zorv run: %s\n", prepared.message().c_str());
        return 1;
    }
    RunScreenTools& tools = **prepared;
    for (const std::string& problem : tools.InputProblems()) std::fprintf(stderr, "zorv run: %s\n", problem.c_str());
    // Any hook already set is kept and runs before the tools start.
    run.onStarted = [&tools, before = run.onStarted] {
        if (before) before();
        tools.Start();
    };
    const int status = runCommand();
    for (const SavedScreenshot& shot : tools.saved())
        std::printf("zorv run: saved the screenshot %s at %s\n", shot.path.c_str(), Seconds(shot.at).c_str());
    const std::string failure = tools.Failure();
    if (failure.empty()) return status;
    std::fprintf(stderr, "zorv run: FAILED: %s\n", failure.c_str());
    // A missing screenshot turns success into 1, but a run that failed by itself keeps its own
    // status.
    return status == 0 ? 1 : status;
}
