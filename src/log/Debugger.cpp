/*
 * Routes each message either to the engine's console or, once Init has set up the writers, to log
 * files through them. A file-bound message is formatted into a buffer belonging to the calling
 * thread and then handed to a writer. Listeners are told afterwards on that same thread. Shared
 * state is held in atomics, so logging takes no lock here, and Init must publish the writers
 * before it leaves console mode. Messages arriving from the engine carry a flag that keeps them
 * from the log listener.
 */
#include "log/Debugger.h"

#include <cctype>
#include <mutex>
#include <utility>
#include <vector>

#include "log/LogWriter.h"
#include "log/StringBuilderCache.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/Utf8.h"

std::atomic<int64_t> Debugger::frameCount{0};

namespace {

std::atomic<bool> hasInit{false};
// True means console mode. It is cleared with release order after both writer pointers are stored,
// so a thread that reads false with acquire order also sees the writers.
std::atomic<bool> notWriteLog{true};
// Starts true, so colour tags are added until Init asks the engine.
std::atomic<bool> isEditor{true};
std::atomic<LogWriter*> normalLogWriter{nullptr};
std::atomic<LogWriter*> errorLogWriter{nullptr};

// Listeners are replaced rarely (once at start-up) and read on every message from any thread:
// a published pointer that is never freed while the process runs keeps the read lock-free.
std::atomic<const Debugger::LogCallbackFn*> logCallback{nullptr};
std::atomic<const Debugger::ErrorCallbackFn*> errorCallback{nullptr};

// Returns the listener it replaced, which stays valid for the life of the process.
template <class Fn>
const Fn* Publish(std::atomic<const Fn*>& slot, Fn fn) {
    // These statics exist once per listener type, so the log and error callbacks have separate
    // locks and lists.
    static std::mutex retiredLock;
    static std::vector<std::unique_ptr<const Fn>>* retired = new std::vector<std::unique_ptr<const Fn>>;
    // An empty function is stored as null, which the notify functions skip; calling an empty
    // std::function would throw.
    const Fn* next = fn ? new Fn(std::move(fn)) : nullptr;
    const Fn* previous = slot.exchange(next, std::memory_order_acq_rel);
    if (previous) {
        std::lock_guard<std::mutex> guard(retiredLock);
        retired->emplace_back(previous);  // a thread may still be calling it
    }
    return previous;
}

void NotifyLog(std::string_view message, int type) {
    if (const auto* cb = logCallback.load(std::memory_order_acquire)) (*cb)(std::string(message), std::string(), type);
}

void NotifyError() {
    if (const auto* cb = errorCallback.load(std::memory_order_acquire)) (*cb)();
}

bool ConsoleMode() { return notWriteLog.load(std::memory_order_acquire); }

// Pads with zeros but does not cut: 7 at width 3 gives "007", 1234 at width 2 gives "1234". A
// minus sign comes on top of the width, so -5 at width 3 gives "-005".
void AppendDigits(std::string& out, int64_t value, int width) {
    char digits[24];
    int n = 0;
    // Adding 1 before negating avoids overflow for the smallest int64_t, whose positive
    // counterpart does not fit the signed type.
    uint64_t v = value < 0 ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) out.push_back('-');
    for (int i = n; i < width; ++i) out.push_back('0');
    while (n > 0) out.push_back(digits[--n]);
}

// Appends a message so that the record stays valid UTF-8 on one line: line breaks become "\n"
// and "\r", other control bytes (tab excepted) and bytes that are not well-formed UTF-8 become
// "\xDD". Printable ASCII and valid sequences are copied as they are.
void AppendText(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Characters that need no change are copied in runs. For "a", a line break and "b", the run
    // "a" is appended, then the escape, and plain moves to index 2 so that "b" follows at the end.
    size_t plain = 0;  // start of the run not yet copied
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // A length of 0 means malformed, and the byte falls through to be escaped alone: 0xFF
            // becomes "\xFF". The scan resumes at the next byte, so a valid sequence after it
            // survives.
            if (const size_t n = engine::Utf8SequenceLength(text, i); n != 0) {
                i += n;
                continue;
            }
        }
        if (c == '\t') {
            ++i;
            continue;
        }
        out.append(text.substr(plain, i - plain));
        if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else {
            const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escaped, 4);
        }
        plain = ++i;
    }
    out.append(text.substr(plain));
}

// The record pieces in order: time of day, "-", frame, " ", tag, " ", text, "\n".
void AppendRecord(std::string& out, int logType, std::string_view str) {
    // The clock is read once so that the parts belong to the same instant. At 9:05:03 and 7 ms in
    // frame 42 the record starts "09:05:03.007-00000042".
    const engine::Clock::Parts now = engine::Clock::ToParts(engine::Clock::Instance().Now());
    AppendDigits(out, now.hour, 2);
    out.push_back(':');
    AppendDigits(out, now.minute, 2);
    out.push_back(':');
    AppendDigits(out, now.second, 2);
    out.push_back('.');
    AppendDigits(out, now.millisecond, 3);
    out.push_back('-');
    AppendDigits(out, Debugger::frameCount.load(std::memory_order_relaxed), 8);
    out.push_back(' ');
    out.append(Debugger::GetTypeStr(logType));
    out.push_back(' ');
    AppendText(out, str);
    out.push_back('\n');
}

}  // namespace

void Debugger::Enqueue(LogWriter* writer, int logType, std::string_view message) {
    if (!writer) return;
    // This thread's record buffer; the writer hands back a written one in exchange for it.
    thread_local std::string record;
    // Needed because the buffer may come back from the writer holding an old record; it may also
    // be a small one, hence the capacity check on each call.
    record.clear();
    if (record.capacity() < 256) record.reserve(256);
    AppendRecord(record, logType, message);
    writer->writeLogToFile(record);
}

void Debugger::Init(const std::string& logPath, ErrorCallbackFn onError) {
    // Only the first call has an effect. The flag is set even when the code below stays in console
    // mode, so HasInit() does not imply that files are written.
    if (hasInit.exchange(true)) return;
    isEditor.store(engine::Application::isEditor());
    Publish(errorCallback, std::move(onError));
    if (isEditor.load()) return;
    // A path such as "C:/logs" leaves the facade in console mode, with the error callback already
    // installed.
    if (logPath.size() >= 2 && std::isalpha(static_cast<unsigned char>(logPath[0])) && logPath[1] == ':') return;

    const std::string folder = logPath.empty() || logPath.back() == '/' ? logPath : logPath + "/";
    normalLogWriter.store(new LogWriter(folder + "log.txt"));
    errorLogWriter.store(new LogWriter(folder + "error.txt"));
    notWriteLog.store(false, std::memory_order_release);
    // Subscribed only after console mode ends; in that mode LogCallback would send a message back
    // to the console it came from.
    engine::Console::AddLogListener(&Debugger::LogCallback);
}

Debugger::LogCallbackFn Debugger::SetLogCallback(LogCallbackFn callback) {
    const LogCallbackFn* previous = Publish(logCallback, std::move(callback));
    // Copying is valid even while another thread calls the old listener, because Publish keeps it
    // alive.
    return previous ? *previous : LogCallbackFn();
}

bool Debugger::HasInit() { return hasInit.load(); }
bool Debugger::IsConsoleMode() { return ConsoleMode(); }

void Debugger::Flush() {
    // The writers are null until Init creates them, and then there is nothing to wait for.
    if (auto* w = normalLogWriter.load()) w->Flush();
    if (auto* w = errorLogWriter.load()) w->Flush();
}

// Building a string_view from a null pointer is undefined, hence the test. The three-argument call
// selects the string_view overload and so does not recurse.
void Debugger::Log(const char* message, bool write) { Log(message ? std::string_view(message) : "null", write, false); }

void Debugger::Log(std::string_view message, bool write, bool isCallback) {
    if (ConsoleMode()) {
        engine::Console::Log(AddColor(message, write ? "00FF00FF" : "FFFFFFFF"));
    } else if (write) {
        Enqueue(normalLogWriter.load(), 3, message);
    }
    // With write false the message skips the file but still reaches the listener.
    if (!isCallback) NotifyLog(message, 3);
}

void Debugger::LogAssertion(std::string_view message, bool isCallback) {
    if (!ConsoleMode()) Enqueue(normalLogWriter.load(), 1, message);
    if (!isCallback) NotifyLog(message, 1);
}

void Debugger::LogWarning(std::string_view message, bool isCallback) {
    if (ConsoleMode()) {
        engine::Console::LogWarning(message);
    } else {
        Enqueue(normalLogWriter.load(), 2, message);
    }
    if (!isCallback) NotifyLog(message, 2);
}

void Debugger::LogError(std::string_view message, bool isCallback) {
    if (ConsoleMode()) {
        engine::Console::LogError(message);
    } else {
        Enqueue(normalLogWriter.load(), 0, message);
        // Formatted a second time for the second writer, so the time stamps in the two files can
        // differ slightly.
        Enqueue(errorLogWriter.load(), 0, message);
    }
    if (!isCallback) NotifyLog(message, 0);
    // Outside the isCallback test, so errors coming from the engine trigger it too.
    NotifyError();
}

void Debugger::LogException(std::string_view message, bool isCallback) {
    if (ConsoleMode()) {
        engine::Console::LogException(message);
    } else {
        Enqueue(normalLogWriter.load(), 4, message);
        Enqueue(errorLogWriter.load(), 4, message);
    }
    if (!isCallback) NotifyLog(message, 4);
    NotifyError();
}

void Debugger::LogColor(std::string_view color, std::string_view message, bool write) {
    if (ConsoleMode()) {
        engine::Console::Log(AddColor(message, color));
    } else {
        // Passing true silences the listener inside Log, since the call below notifies it;
        // otherwise it would hear the message twice.
        Log(message, write, true);
    }
    NotifyLog(message, 3);
}

std::string Debugger::AddColor(std::string_view message, std::string_view color) {
    // Outside the editor the colour is dropped. Inside it, "hi" with "FF0000FF" becomes
    // "<color=#FF0000FF>hi</color>".
    if (!isEditor.load(std::memory_order_relaxed)) return std::string(message);
    std::string out = "<color=#";
    out.append(color).append(">").append(message).append("</color>");
    return out;
}

std::string Debugger::GetLogFormat(int logType, std::string_view str) {
    // Borrowed from the cache and given back on return; the result includes the record's closing
    // line break.
    std::string builder = StringBuilderCache::Acquire(256);
    AppendRecord(builder, logType, str);
    return StringBuilderCache::GetStringAndRelease(std::move(builder));
}

// The tags are padded to equal width so that message texts line up; an unknown type gives an empty
// tag.
const char* Debugger::GetTypeStr(int logType) {
    switch (logType) {
        case 0: return "[ERROR]    ";
        case 1: return "[ASSERT]   ";
        case 2: return "[WARNING]  ";
        case 3: return "[LOG]      ";
        case 4: return "[EXCEPTION]";
        default: return "";
    }
}

void Debugger::LogCallback(const std::string& condition, const std::string&, int type) {
    // Uses the same type numbers as GetTypeStr; other numbers are dropped. Each call passes true
    // for isCallback.
    switch (type) {
        case 0: LogError(condition, true); break;
        case 1: LogAssertion(condition, true); break;
        case 2: LogWarning(condition, true); break;
        case 3: Log(condition, true, true); break;
        case 4: LogException(condition, true); break;
        default: break;
    }
}
