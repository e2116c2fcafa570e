#pragma once
// What zorv run does with the screen besides running: it replays an input file into the pointer
// and saves pictures of the screen at given game times.
//
// Prepare checks everything it can before the run: the input file is read (each bad line is
// kept, with its number, for the caller to report; the replay skips it), and every screenshot's
// folder must exist and be writable. Start attaches the replay and the camera to an object that
// is kept across scene loads; times count from the first frame after it. A screenshot is taken
// at the end of the first frame whose game time reaches its time, and written whole (no partial
// PNG on failure). Finish tells what was saved and turns a run that succeeded into a failure
// when a screenshot could not be saved or its time was never reached. Main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/input/InputScript.h"
#include "platform/sys/Result.h"

namespace engine {
class SceneObject;
}

struct ClientRunOptions;

struct ScreenshotRequest {
    std::string path;
    double at = 0;  // game seconds since the run started
};

struct ScreenToolOptions {
    std::string inputFile;  // empty: no input
    std::vector<ScreenshotRequest> screenshots;
};

struct SavedScreenshot {
    std::string path;
    double at = 0;  // the game time it was taken at
};

class RunScreenTools {
public:
    static sys::Result<std::unique_ptr<RunScreenTools>> Prepare(const ScreenToolOptions& options);
    ~RunScreenTools();

    // The input file's bad lines, as "input FILE line N: why; skipped".
    std::vector<std::string> InputProblems() const;

    void Start();
    // Takes the screenshots that are due (called at the end of each frame once started).
    void CaptureDue(double gameSeconds);

    const std::vector<SavedScreenshot>& saved() const { return saved_; }
    // Why the screenshots failed; empty when every one was saved.
    std::string Failure() const;

private:
    explicit RunScreenTools(ScreenToolOptions options) : options_(std::move(options)) {}

    ScreenToolOptions options_;
    engine::InputScript input_;
    bool hasInput_ = false;
    std::shared_ptr<engine::SceneObject> holder_;
    size_t next_ = 0;  // the next screenshot, in time order
    double reached_ = 0;
    std::vector<SavedScreenshot> saved_;
    std::vector<std::string> failures_;
};

// zorv run with its screen options: prepares them (a failure: one line on stderr, status 1), hooks
// their start into run.onStarted after what is there, runs `runCommand`, then prints each saved
// screenshot and gives 1 for a run that succeeded but missed a screenshot (saying why).
int RunWithScreenTools(ClientRunOptions& run, const ScreenToolOptions& screen, const std::function<int()>& runCommand);
