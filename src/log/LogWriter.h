#pragma once
// LogWriter: appends records to one file on a thread of its own.
//
// Invariant: records of one file reach it in the order they were enqueued. Logging threads only
// link a record into a lock-free queue (one atomic exchange); the writer thread does all file
// work and flushes after every pass over the queued records. Record buffers are reused per
// logging thread, so a warm writer costs no allocation per record.
#include <memory>
#include <string>
#include <string_view>

class LogWriter {
public:
    // Deletes the file if it exists (each run starts empty), creates its folder, starts the thread.
    explicit LogWriter(std::string fileName);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void Log(std::string_view record);
    void LogAssertion(std::string_view record);
    void LogError(std::string_view record);
    void LogException(std::string_view record);
    void LogWarning(std::string_view record);

    // Queues a record. The caller's string is exchanged for a reused buffer (its old contents are
    // unspecified), so a caller that formats into the same string every time allocates nothing
    // once warm.
    void writeLogToFile(std::string& str);
    void writeLogToFile(std::string&& str) { writeLogToFile(str); }

    // Returns once every record queued before the call is in the file.
    void Flush();
    // Writes what is queued, closes the file and stops the thread; later records are dropped.
    void Release();

    const std::string& writeFile() const;

private:
    void writeLog();
    struct State;
    std::unique_ptr<State> state_;
};
