#include "log/LogWriter.h"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/engine/Console.h"

namespace {
constexpr size_t kMaxSpareBuffers = 1024;
constexpr size_t kMaxSpareCapacity = 4096;
}  // namespace

struct LogWriter::State {
    std::string writeFile;
    std::mutex lock;
    std::condition_variable haveDataEvent;
    bool signalled = false;      // the manual-reset event
    bool running = true;
    bool stopped = false;        // the writer thread has ended
    std::vector<std::string> logList;   // waiting, oldest first
    std::vector<std::string> spare;     // written buffers for reuse
    uint64_t enqueued = 0;              // records ever queued
    uint64_t written = 0;               // records ever taken off the list by the writer
    std::condition_variable progress;
    std::FILE* writer = nullptr;
    bool reportedOpenFailure = false;
    std::thread writeThread;
};

LogWriter::LogWriter(std::string fileName) : state_(std::make_unique<State>()) {
    state_->writeFile = std::move(fileName);
    std::error_code ec;
    const std::filesystem::path path(state_->writeFile);
    std::filesystem::remove(path, ec);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    state_->writeThread = std::thread([this] { writeLog(); });
}

LogWriter::~LogWriter() { Release(); }

const std::string& LogWriter::writeFile() const { return state_->writeFile; }

void LogWriter::Log(std::string_view record) { writeLogToFile(std::string(record)); }
void LogWriter::LogAssertion(std::string_view record) { writeLogToFile(std::string(record)); }
void LogWriter::LogError(std::string_view record) { writeLogToFile(std::string(record)); }
void LogWriter::LogException(std::string_view record) { writeLogToFile(std::string(record)); }
void LogWriter::LogWarning(std::string_view record) { writeLogToFile(std::string(record)); }

std::string LogWriter::TakeBuffer() {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->spare.empty()) return {};
    std::string buffer = std::move(state_->spare.back());
    state_->spare.pop_back();
    return buffer;
}

void LogWriter::writeLogToFile(std::string&& str) {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!state_->running) return;
        state_->logList.push_back(std::move(str));
        ++state_->enqueued;
        state_->signalled = true;
    }
    state_->haveDataEvent.notify_one();
}

void LogWriter::writeLog() {
    std::vector<std::string> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(state_->lock);
            state_->haveDataEvent.wait(guard, [this] { return state_->signalled || !state_->running; });
            state_->signalled = false;
            // The records queued now form this pass; later ones signal the next pass.
            batch.swap(state_->logList);
            if (batch.empty() && !state_->running) {
                state_->stopped = true;
                state_->progress.notify_all();
                return;
            }
        }
        for (std::string& record : batch) {
            if (!state_->writer) {
                state_->writer = std::fopen(state_->writeFile.c_str(), "ab");
                if (!state_->writer && !state_->reportedOpenFailure) {
                    state_->reportedOpenFailure = true;
                    engine::Console::LogError("LogWriter cannot open " + state_->writeFile);
                }
            }
            if (state_->writer) {
                std::fwrite(record.data(), 1, record.size(), state_->writer);
                std::fputc('\n', state_->writer);
                std::fflush(state_->writer);
            }
        }
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->written += batch.size();
            for (std::string& record : batch) {
                if (state_->spare.size() >= kMaxSpareBuffers || record.capacity() > kMaxSpareCapacity) continue;
                record.clear();
                state_->spare.push_back(std::move(record));
            }
        }
        batch.clear();
        state_->progress.notify_all();
    }
}

void LogWriter::Flush() {
    std::unique_lock<std::mutex> guard(state_->lock);
    const uint64_t target = state_->enqueued;
    state_->progress.wait(guard, [&] { return state_->written >= target || state_->stopped; });
}

void LogWriter::Release() {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!state_->running) return;
        state_->running = false;
    }
    state_->haveDataEvent.notify_one();
    if (state_->writeThread.joinable()) state_->writeThread.join();
    if (state_->writer) {
        std::fclose(state_->writer);
        state_->writer = nullptr;
    }
}
