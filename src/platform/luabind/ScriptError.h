#pragma once
// The one exception type of the binding layer: a script failed while the host was calling it
// (or the call could not be made). It carries the script's message and the Lua traceback taken
// where the error was raised, so that the logging facade can record both.
#include <stdexcept>
#include <string>

namespace luabind {

class ScriptError : public std::runtime_error {
public:
    explicit ScriptError(std::string message, std::string traceback = {});

    // The script's error value as text ("chunk:3: attempt to index a nil value").
    const std::string& message() const { return message_; }
    // "stack traceback:\n\t..." as Lua writes it; empty when no script was running.
    const std::string& traceback() const { return traceback_; }

private:
    std::string message_;
    std::string traceback_;
};

}  // namespace luabind
