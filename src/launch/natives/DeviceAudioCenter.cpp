/*
 * Plays short sound effects through a mixer system that is created on the first load that needs
 * it. A load checks its input, has the mixer decode the file and stores the sound under a new id,
 * which plays and unloads then look up; a packaged asset first passes through a temporary file.
 * The public calls that touch shared state take the lock, and the helpers ending in Locked expect
 * it to be held already, since the mutex is not recursive. Failures are logged and come back as 0,
 * false or an empty channel.
 */
#include "launch/natives/DeviceAudioCenter.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "launch/natives/DeviceMessages.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/ZipArchive.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"

namespace natives {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxStreams = 4096;  // the mixer's channel limit
// Effects are short; a bigger entry is a mistake and must not be read whole into memory.
constexpr uint64_t kMaxAssetBytes = uint64_t{64} << 20;

// Joins the parts into one log line, such as "LoadSound: a.ogg: " followed by the mixer's own text
// for the result.
std::string Failure(const char* operation, const std::string& what, mixer::Result result) {
    return std::string(operation) + ": " + what + ": " + mixer::ErrorString(result);
}

// The name's extension, letters and digits only, so that the decoder may use it as a hint and
// nothing odd ends up in a file name.
std::string SafeExtension(const std::string& name) {
    const std::string ext = fs::path(name).extension().string();
    // The size counts the dot, so one to seven characters may follow it: ".ogg" passes, while a
    // lone "." or a longer ending gives no extension. The load then goes on without the hint.
    if (ext.size() < 2 || ext.size() > 8) return {};
    for (size_t i = 1; i < ext.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(ext[i]))) return {};
    return ext;
}

// A new private file in the temporary folder holding bytes; empty with *error otherwise.
std::string WriteTempFile(const std::vector<uint8_t>& bytes, const std::string& extension, std::string* error) {
    // The error_code overload reports failure in ec instead of throwing, which keeps the loads
    // free of exceptions.
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string pattern = (folder / "zorv-effect-XXXXXX").string() + extension;
    // mkstemps rewrites the six X's in place, so pattern is the real file name from here on. It
    // needs the suffix length to find the X's, because the extension stands after them.
    const int fd = mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        *error = "cannot create a temporary file in " + folder.string() + ": " + std::strerror(errno);
        return {};
    }
    size_t done = 0;
    // write may take fewer bytes than asked. If it takes 60 of 100, done becomes 60 and the next
    // call offers the remaining 40.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal interrupted the call before anything was written, so the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = "cannot write " + pattern + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(pattern.c_str());
            return {};
        }
        done += static_cast<size_t>(n);
    }
    // close can report a write error that was held back until now, so the file counts as complete
    // only once it succeeds.
    if (::close(fd) != 0) {
        *error = "cannot write " + pattern + ": " + std::strerror(errno);
        ::unlink(pattern.c_str());
        return {};
    }
    return pattern;
}

}  // namespace

AudioCenter::AudioCenter(int maxStreams, AudioCenterOutput output)
    : maxStreams_(std::clamp(maxStreams, 1, kMaxStreams)), output_(std::move(output)) {
    // Compares the clamped number with the one asked for: 0 becomes 1 and 5000 becomes 4096, and
    // both are logged.
    if (maxStreams_ != maxStreams)
        DeviceMessages::LogError("AudioCenter: " + std::to_string(maxStreams) + " streams is out of range, using " +
                                 std::to_string(maxStreams_));
}

AudioCenter::~AudioCenter() {
    std::lock_guard<std::mutex> guard(lock_);
    ReleaseLocked();
}

// Call with lock_ held. Each step runs only while r is still Ok, so r ends up holding the first
// failure. system_ is set only after all steps succeed, so other methods never see a
// half-configured system.
bool AudioCenter::EnsureSystemLocked() {
    if (system_) return true;
    mixer::System* system = nullptr;
    mixer::Result r = mixer::System::Create(&system);
    if (r == mixer::Result::Ok) r = system->SetOutput(output_.output);
    if (r == mixer::Result::Ok && !output_.file.empty()) r = system->SetOutputFile(output_.file);
    if (r == mixer::Result::Ok) r = system->Init(maxStreams_);
    if (r == mixer::Result::Ok && output_.framesPerUpdate > 0) r = system->SetUpdateFrames(output_.framesPerUpdate);
    if (r != mixer::Result::Ok) {
        // Not kept: the next load tries again (a device may come back).
        if (system) system->Release();
        DeviceMessages::LogError(Failure("AudioCenter", "cannot start the mixer", r));
        return false;
    }
    // From here the center owns the system, and ReleaseLocked gives it back.
    system_ = system;
    return true;
}

// The shared end of both loads; call with lock_ held. source is the name shown in the log and file
// is what the mixer opens, which differ for an asset because the mixer gets the temporary copy.
int AudioCenter::AddSoundLocked(const std::string& source, const std::string& file, const char* operation) {
    if (!EnsureSystemLocked()) return 0;
    mixer::Sound* sound = nullptr;
    const mixer::Result r =
        system_->CreateSound(file, mixer::mode::LoopOff | mixer::mode::CreateSample, nullptr, &sound);
    if (r != mixer::Result::Ok || !sound) {
        // An Ok result without a sound is logged as ErrInternal, as the line would otherwise
        // report success as the error.
        DeviceMessages::LogError(Failure(operation, source, r == mixer::Result::Ok ? mixer::Result::ErrInternal : r));
        return 0;
    }
    // An id is used up only by a successful load, and Release leaves the counter alone: after ids
    // 1 and 2 and a Release, the next sound is 3.
    const int id = nextId_++;
    sounds_.emplace(id, sound);
    return id;
}

int AudioCenter::LoadSound(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    if (path.empty()) {
        DeviceMessages::LogError("LoadSound: no file name");
        return 0;
    }
    std::error_code ec;
    // A folder or a missing path is turned away here, before the mixer system is created for it.
    if (!fs::is_regular_file(path, ec)) {
        DeviceMessages::LogError(Failure("LoadSound", path, mixer::Result::ErrFileNotFound));
        return 0;
    }
    return AddSoundLocked(path, path, "LoadSound");
}

int AudioCenter::LoadAssetSound(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string package = engine::Application::packagePath();
    if (name.empty() || package.empty()) {
        DeviceMessages::LogError(name.empty() ? "LoadAssetSound: no asset name"
                                              : "LoadAssetSound: " + name + ": no package is open");
        return 0;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    // The path names the package, then the entry after "!": "hit.ogg" is read from
    // "<package>!assets/hit.ogg".
    if (!engine::ZipArchive::ReadPath(package + "!assets/" + name, 0, kMaxAssetBytes, bytes, &error)) {
        DeviceMessages::LogError("LoadAssetSound: " + name + ": " + error);
        return 0;
    }
    // The sound is decoded whole while loading, so the temporary copy is gone before we return.
    const std::string file = WriteTempFile(bytes, SafeExtension(name), &error);
    if (file.empty()) {
        DeviceMessages::LogError("LoadAssetSound: " + name + ": " + error);
        return 0;
    }
    const int id = AddSoundLocked(name, file, "LoadAssetSound");
    ::unlink(file.c_str());
    return id;
}

mixer::Channel AudioCenter::PlaySound(int soundId, float volume) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = sounds_.find(soundId);
    if (it == sounds_.end() || !system_) {
        DeviceMessages::LogError("PlaySound: no sound with id " + std::to_string(soundId));
        return {};
    }
    // NaN plays silent rather than at full volume.
    const float level = std::isnan(volume) ? 0.f : std::clamp(volume, 0.f, 1.f);
    mixer::Channel channel;
    // Started paused so that a real-time mix never hears it at the default volume first.
    mixer::Result r = system_->PlaySound(it->second, nullptr, true, &channel);
    if (r == mixer::Result::Ok) r = channel.SetVolume(level);
    if (r == mixer::Result::Ok) r = channel.SetPaused(false);
    if (r != mixer::Result::Ok) {
        // If the volume or the unpausing failed, the play already exists in its paused state, so
        // it is ended rather than left behind.
        channel.Stop();
        DeviceMessages::LogError(Failure("PlaySound", "sound " + std::to_string(soundId), r));
        return {};
    }
    return channel;
}

void AudioCenter::UnloadSound(int soundId) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = sounds_.find(soundId);
    if (it == sounds_.end()) {
        DeviceMessages::LogError("UnloadSound: no sound with id " + std::to_string(soundId));
        return;
    }
    // The pointer is reached through the map entry, so the sound is released before the entry is
    // erased.
    it->second->Release();
    sounds_.erase(it);
}

void AudioCenter::Update() {
    std::lock_guard<std::mutex> guard(lock_);
    // No system exists before the first load or after Release, and a frame update does not create
    // one.
    if (!system_) return;
    const mixer::Result r = system_->Update();
    // Once per run of failures, not once per frame.
    if (r != mixer::Result::Ok && !mixFailing_) DeviceMessages::LogError(Failure("AudioCenter", "mixing failed", r));
    // A success rearms the log: failures in frames 10 to 12 give one line, and after a good frame
    // 13 a failure in frame 14 gives another.
    mixFailing_ = r != mixer::Result::Ok;
}

void AudioCenter::Release() {
    std::lock_guard<std::mutex> guard(lock_);
    ReleaseLocked();
}

// Call with lock_ held; it may run repeatedly, as with Release followed by the destructor. The map
// holds plain pointers that die with the system, so both are dropped together and no stored id can
// reach a freed sound.
void AudioCenter::ReleaseLocked() {
    sounds_.clear();  // the system frees its sounds
    if (system_) system_->Release();
    system_ = nullptr;
    mixFailing_ = false;
}

size_t AudioCenter::loadedCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sounds_.size();
}

}  // namespace natives
