/*
 * Start launches a worker that first lists the whole folder tree, then searches one listed folder
 * at a time for MP3 files, filters them by size and playing length, and appends the matches to a
 * shared list. The caller polls GetProgress, which joins the worker once it sees the scan
 * complete, and can copy the matches so far with GetResult. The result list, the folder list
 * behind the percentage and the completion flag are guarded by threadLock, while the folder count
 * and the run flag are atomics.
 */
#include "audio/ScanSongThread.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "log/Debugger.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"

namespace fs = std::filesystem;

std::mutex ScanSongThread::threadLock;

namespace {

bool IsMp3(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".mp3";
}

// The folder, then each child folder followed by the child's own subfolders.
void AddTree(const fs::path& folder, std::vector<std::string>& out) {
    out.push_back(folder.string());
    std::error_code ec;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeError;
        // is_directory follows links, so the link test keeps a link to a parent folder from making
        // the recursion endless.
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) children.push_back(it->path());
    }
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) AddTree(child, out);
}

// A mixer system of the scan's own, opened once per scan and only when lengths are needed.
class LengthReader {
public:
    ~LengthReader() {
        if (system_) system_->Release();
    }
    uint32_t Milliseconds(const std::string& path) {
        if (!system_) {
            mixer::System::Create(&system_);
            system_->SetOutput(mixer::OutputType::NoSoundNrt);
            if (system_->Init(1) != mixer::Result::Ok) throw std::runtime_error("no mixer system to read lengths with");
        }
        mixer::Sound* sound = nullptr;
        const mixer::Result opened = system_->CreateStream(path, mixer::mode::CreateCompressed, nullptr, &sound);
        uint32_t ms = 0;
        const mixer::Result read = sound ? sound->GetLength(ms, mixer::TimeUnit::Ms) : opened;
        // Released before the result is checked, so the throw below leaves no open sound behind.
        if (sound) sound->Release();
        if (read != mixer::Result::Ok)
            throw std::runtime_error("cannot read the length of " + path + ": " + mixer::ErrorString(read));
        return ms;
    }

private:
    mixer::System* system_ = nullptr;
};

}  // namespace

ScanSongThread::~ScanSongThread() { Stop(); }

void ScanSongThread::Start(const std::vector<std::string>& folders, bool only60s, bool only100k) {
    // Joining the earlier worker first makes the plain fields below free to write without the
    // lock. Assigning to mThread while it is still joinable would terminate the program.
    Stop();
    mListDirs = folders;
    mB60s = only60s;
    mB100k = only100k;
    mScanCount = 0;
    {
        std::lock_guard<std::mutex> lock(threadLock);
        mBComplete = false;
    }
    mBWork = true;
    mThread = std::thread([this] { Scan(); });
}

void ScanSongThread::Scan() {
    std::string at;
    try {
        {
            std::lock_guard<std::mutex> lock(threadLock);
            mListResult.clear();
            mListScanDirs.clear();
        }
        mScanCount = 0;
        std::vector<std::string> dirs;
        for (const std::string& folder : mListDirs) AddTree(folder, dirs);
        {
            std::lock_guard<std::mutex> lock(threadLock);
            mListScanDirs = dirs;
        }
        LengthReader lengths;
        for (const std::string& dir : dirs) {
            if (!mBWork) break;
            std::error_code ec;
            std::vector<fs::path> files;
            for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec)) {
                std::error_code typeError;
                if (it->is_regular_file(typeError) && IsMp3(it->path())) files.push_back(it->path());
            }
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files) {
                if (!mBWork) break;
                at = file.string();
                std::error_code sizeError;
                const uint64_t size = fs::file_size(file, sizeError);
                // The size test comes first because it is cheap: a file it rejects is not opened
                // by the mixer. A file whose size cannot be read counts as too small, but only
                // with this filter on.
                if (mB100k && (sizeError || size < kMinBytes)) continue;
                if (mB60s && lengths.Milliseconds(at) < kMinMilliseconds) continue;
                std::lock_guard<std::mutex> lock(threadLock);
                mListResult.push_back(at);
            }
            ++mScanCount;
        }
    } catch (const std::exception& e) {
        // The name is that of the last file begun, or empty if listing the folders failed.
        // Completion is still set below, so a caller polling for 100 gets it after an error too.
        Debugger::LogError(std::string("ScanSong error!") + e.what() + ",StackTrace:ScanSongThread scanning " + at);
    }
    std::lock_guard<std::mutex> lock(threadLock);
    mBComplete = true;
}

int ScanSongThread::GetProgress() {
    bool complete = false;
    int progress = 0;
    {
        std::lock_guard<std::mutex> lock(threadLock);
        if (mBComplete) {
            mBComplete = false;
            complete = true;
        } else if (!mListScanDirs.empty()) {
            // 64-bit arithmetic keeps the product from overflowing; 3 of 8 folders searched gives
            // 300 / 8 = 37. Until the folders are listed, progress stays 0.
            progress = static_cast<int>(static_cast<int64_t>(mScanCount.load()) * 100 /
                                        static_cast<int64_t>(mListScanDirs.size()));
        }
    }
    if (!complete) return progress;
    Join();
    return 100;
}

std::vector<std::string> ScanSongThread::GetResult() const {
    std::lock_guard<std::mutex> lock(threadLock);
    return mListResult;
}

void ScanSongThread::Stop() {
    // Cleared before the join, since the worker tests it before each folder and file; joining
    // first would wait for the whole scan.
    mBWork = false;
    Join();
    // A stopped scan does not complete, even though its worker ended the way a scan does.
    std::lock_guard<std::mutex> lock(threadLock);
    mBComplete = false;
}

void ScanSongThread::Join() {
    // Without the lock: the worker takes it to publish.
    if (mThread.joinable()) mThread.join();
}
