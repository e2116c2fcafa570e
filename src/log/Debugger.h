#pragma once
// Debugger: the logging facade all host code uses.
//
// Until Init succeeds (and for good inside the editor or for a drive-letter log path) the facade
// is in console mode and passes messages to the engine's console. After Init it formats each
// message as one record and hands it to two background writers: "log.txt" gets every record,
// "error.txt" errors and exceptions as well. The calling thread never touches a file.
//
// Record: "HH:mm:ss.fff-" frame number (at least 8 digits) " " 11-character tag " " text "\n".
// A record is always one line of valid UTF-8: inside the text, line breaks are written as "\n" and
// "\r", and other control bytes and bytes that are not well-formed UTF-8 as "\xDD".
//
// Listeners run on the thread that logged: the log callback for every message, the error
// callback (no arguments) for every error and exception, also those reported by the engine.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

class LogWriter;

class Debugger {
public:
    Debugger() = delete;

    using LogCallbackFn = std::function<void(const std::string& message, const std::string& stackTrace, int type)>;
    using ErrorCallbackFn = std::function<void()>;

    // Frame number printed in every record; the start-up component and the host object add 1 per
    // frame on the main thread. Other threads read it.
    static std::atomic<int64_t> frameCount;

    static void Init(const std::string& logPath, ErrorCallbackFn onError);
    // Returns the callback it replaced (empty when there was none), for whoever puts it back.
    static LogCallbackFn SetLogCallback(LogCallbackFn callback);
    static bool HasInit();
    static bool IsConsoleMode();
    // Returns once every record queued so far is in its file (used before quitting and uploading).
    static void Flush();

    static void Log(std::string_view message, bool write, bool isCallback);
    static void Log(std::string_view message, bool write = true) { Log(message, write, false); }
    // A missing text logs as "null".
    static void Log(const char* message, bool write = true);

    static void LogAssertion(std::string_view message, bool isCallback);
    static void LogAssertion(std::string_view message) { LogAssertion(message, false); }
    static void LogWarning(std::string_view message, bool isCallback);
    static void LogWarning(std::string_view message) { LogWarning(message, false); }
    static void LogError(std::string_view message, bool isCallback);
    static void LogError(std::string_view message) { LogError(message, false); }
    static void LogException(std::string_view message, bool isCallback);
    static void LogException(std::string_view message) { LogException(message, false); }
    static void LogException(const std::exception& e) { LogException(e.what(), false); }

    // A Log message shown in the given colour in console mode ("RRGGBBAA"; callers use "FF0000FF").
    static void LogColor(std::string_view color, std::string_view message, bool write = true);

    static std::string AddColor(std::string_view message, std::string_view color);
    static std::string GetLogFormat(int logType, std::string_view str);
    static const char* GetTypeStr(int logType);

    // Subscriber to the engine's threaded log event.
    static void LogCallback(const std::string& condition, const std::string& stackTrace, int type);

private:
    static void Enqueue(LogWriter* writer, int logType, std::string_view message);
};
