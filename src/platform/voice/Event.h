#pragma once
// An SDK event: handlers subscribe and unsubscribe by the id Subscribe gives, and Raise calls every
// handler subscribed when it began that is still subscribed when its turn comes (a handler may
// unsubscribe itself or others while the event is raised). Main thread only: the SDK raises its
// events from Poll.
#include <functional>
#include <utility>
#include <vector>

namespace voice {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    int Subscribe(Handler handler) {
        handlers_.push_back({++lastId_, std::move(handler)});
        return lastId_;
    }
    void Unsubscribe(int id) { std::erase_if(handlers_, [id](const Entry& e) { return e.id == id; }); }
    void Raise(const Args&... args) {
        const auto snapshot = handlers_;
        for (const Entry& e : snapshot) {
            if (IsSubscribed(e.id)) e.handler(args...);
        }
    }
    bool IsSubscribed(int id) const {
        for (const Entry& e : handlers_) {
            if (e.id == id) return true;
        }
        return false;
    }
    size_t size() const { return handlers_.size(); }

private:
    struct Entry {
        int id;
        Handler handler;
    };
    std::vector<Entry> handlers_;
    int lastId_ = 0;
};

}  // namespace voice
