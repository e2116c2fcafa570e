#pragma once
// EditorNotification: a class-wide no-argument notification of an editor host (its start, its
// destruction, the song list's saving and loading).
//
// The subscriber list is one immutable list behind an atomic pointer: Subscribe and Unsubscribe
// build a new list and swap it in with a compare-and-swap loop, so they are safe from any thread;
// Raise calls the list it read at that moment, on the thread that raises (the main thread).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace editors {

class EditorNotification {
public:
    using Handler = std::function<void()>;

    // An id for Unsubscribe; an empty handler is not added (0).
    uint64_t Subscribe(Handler handler);
    void Unsubscribe(uint64_t id);
    // Whether anyone listens now.
    bool HasSubscribers() const;
    void Raise() const;

private:
    struct Entry {
        uint64_t id;
        Handler handler;
    };
    using List = std::vector<Entry>;

    std::atomic<std::shared_ptr<const List>> list_{std::make_shared<const List>()};
    std::atomic<uint64_t> nextId_{1};
};

}  // namespace editors
