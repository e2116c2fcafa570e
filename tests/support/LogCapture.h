#pragma once
// LogCapture: the messages logged while it lives, from any thread, with the console's printing off.
//
// It listens at one of two places:
// - the logging facade (the default), which has a single callback slot: the capture takes the slot
//   and puts back what it found there when it ends;
// - the engine's console, which keeps a list of listeners: the capture adds itself and leaves the
//   others alone. The console hears the engine's own messages, and the facade's while the facade
//   writes no log files.
// The console's printing is put back as the capture found it, too. A message that is still being
// reported as the capture ends goes to storage the capture's listener shares, never to freed memory.
//
// Types are the log type numbers, the same at both places (kError ... kException).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

enum class LogSource { Facade, Console };

class LogCapture {
public:
    static constexpr int kAnyType = -1;
    static constexpr int kError = 0;
    static constexpr int kAssert = 1;
    static constexpr int kWarning = 2;
    static constexpr int kLog = 3;
    static constexpr int kException = 4;

    explicit LogCapture(LogSource source = LogSource::Facade);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts of one type (or of any) that hold `part`, oldest first.
    std::vector<std::string> Texts(int type = kAnyType, std::string_view part = {}) const;
    size_t Count(int type = kAnyType, std::string_view part = {}) const;
    size_t Count(std::string_view part) const { return Count(kAnyType, part); }
    bool Has(int type, std::string_view part) const { return Count(type, part) > 0; }
    bool Has(std::string_view part) const { return Count(kAnyType, part) > 0; }
    // The newest text of that type; empty when there is none.
    std::string Last(int type = kAnyType) const;

    // Everything captured so far as (type, text), oldest first; the capture is empty after it.
    std::vector<std::pair<int, std::string>> Take();
    // The texts of one type, taken out; messages of other types are dropped with them.
    std::vector<std::string> Take(int type);
    void Clear();

private:
    struct Lines;
    using Callback = std::function<void(const std::string& message, const std::string& stackTrace, int type)>;

    std::shared_ptr<Lines> lines_;
    LogSource source_;
    Callback replaced_;  // the facade's callback before this capture took the slot
    int listener_ = 0;   // the console listener's id
    bool echoed_ = true;
};

}  // namespace testsupport
