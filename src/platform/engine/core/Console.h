#pragma once
// The engine's console and its threaded log event.
//
// Every message written to the console is printed to standard error and then reported, on the
// thread that wrote it, to every listener of the log event. Listeners may be added and removed
// from any thread; a message being reported while a listener is removed may still reach it.
// A listener that writes to the console does not raise the event again (no feedback loops).
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// The engine's log type numbers.
enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

class Console {
public:
    using LogListener = std::function<void(const std::string& condition, const std::string& stackTrace, int type)>;

    static void Log(std::string_view message);
    static void LogWarning(std::string_view message);
    static void LogError(std::string_view message);
    static void LogAssertion(std::string_view message);
    static void LogException(std::string_view message);
    static void Write(LogType type, std::string_view message);

    // Returns an id for RemoveLogListener.
    static int AddLogListener(LogListener listener);
    static void RemoveLogListener(int id);

    // Printing to standard error can be silenced (listeners still hear every message). Returns the
    // setting it replaced.
    static bool SetEcho(bool echo);
};

}  // namespace engine
