/*
 * Prints console messages to standard error and passes them to registered listeners on the calling
 * thread. Adding or removing a listener builds a new list under the registry lock and swaps it in.
 * Write holds that lock just long enough to copy the list pointer, so listeners run unlocked and
 * may add or remove listeners themselves without deadlock.
 */
#include "platform/engine/core/Console.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {
namespace {

struct Listener {
    int id;
    Console::LogListener fn;
};
using ListenerList = std::vector<Listener>;

struct Registry {
    std::mutex lock;
    // Not modified once published: a Write in progress keeps its snapshot alive while newer lists
    // replace it here.
    std::shared_ptr<const ListenerList> listeners = std::make_shared<ListenerList>();
    int nextId = 1;
};

Registry& GetRegistry() {
    static Registry* registry = new Registry;  // lives past static destruction: threads may still log
    return *registry;
}

// Relaxed access is enough, since the flag guards no other data.
std::atomic<bool> gEcho{true};

const char* Prefix(LogType type) {
    switch (type) {
        case LogType::Error: return "Error: ";
        case LogType::Assert: return "Assert: ";
        case LogType::Warning: return "Warning: ";
        case LogType::Exception: return "Exception: ";
        case LogType::Log: break;
    }
    return "";
}

// Kept per thread, so a dispatch on one thread does not mute messages that other threads write
// meanwhile.
thread_local int tDispatchDepth = 0;

}  // namespace

void Console::Write(LogType type, std::string_view message) {
    if (gEcho.load(std::memory_order_relaxed)) {
        // A string_view need not end in a zero byte, so its length is passed as the precision.
        std::fprintf(stderr, "%s%.*s\n", Prefix(type), static_cast<int>(message.size()), message.data());
    }
    Registry& r = GetRegistry();
    std::shared_ptr<const ListenerList> snapshot;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        snapshot = r.listeners;
    }
    if (snapshot->empty() || tDispatchDepth > 0) return;  // a listener that logs does not re-enter the event
    const std::string condition(message);
    const std::string stackTrace;
    ++tDispatchDepth;
    for (const Listener& l : *snapshot) l.fn(condition, stackTrace, static_cast<int>(type));
    --tDispatchDepth;
}

void Console::Log(std::string_view message) { Write(LogType::Log, message); }
void Console::LogWarning(std::string_view message) { Write(LogType::Warning, message); }
void Console::LogError(std::string_view message) { Write(LogType::Error, message); }
void Console::LogAssertion(std::string_view message) { Write(LogType::Assert, message); }
void Console::LogException(std::string_view message) { Write(LogType::Exception, message); }

int Console::AddLogListener(LogListener listener) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto next = std::make_shared<ListenerList>(*r.listeners);
    // Taken under the lock, so two threads adding at once get different ids.
    const int id = r.nextId++;
    next->push_back({id, std::move(listener)});
    r.listeners = std::move(next);
    return id;
}

void Console::RemoveLogListener(int id) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto next = std::make_shared<ListenerList>();
    for (const Listener& l : *r.listeners)
        if (l.id != id) next->push_back(l);
    r.listeners = std::move(next);
}

bool Console::SetEcho(bool echo) { return gEcho.exchange(echo, std::memory_order_relaxed); }

}  // namespace engine
