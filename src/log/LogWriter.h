#pragma once
// LogWriter: appends records to one file on a thread of its own.
//
// Invariant: records of one file reach it in the order they were enqueued; the calling thread
// only appends to the in-memory list, the writer thread does all file work and flushes after
// every record. Written records' buffers are handed back to producers (TakeBuffer), so a warm
// writer costs no allocation per record.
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

    // Queues a record; takes ownership of the buffer.
    void writeLogToFile(std::string&& str);
    // An empty buffer for a new record, reused from a written one when possible.
    std::string TakeBuffer();

    // Returns once every record queued before the call is in the file.
    void Flush();
    // Closes the file and stops the thread; later records are dropped.
    void Release();

    const std::string& writeFile() const;

private:
    void writeLog();
    struct State;
    std::unique_ptr<State> state_;
};
