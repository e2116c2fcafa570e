/*
 * Keeps the handlers of a notification and calls them in the order they subscribed, with lists
 * that are replaced but not edited in place.
 */
#include "editors/EditorNotification.h"

namespace editors {

uint64_t EditorNotification::Subscribe(Handler handler) {
    // Ids start at 1, so 0 is free to mean that nothing was added.
    if (!handler) return 0;
    const uint64_t id = nextId_.fetch_add(1);
    std::shared_ptr<const List> current = list_.load();
    for (;;) {
        auto next = std::make_shared<List>(*current);
        next->push_back({id, handler});
        // A failed swap loads the newest list into current, so the next turn builds on it; handler
        // is copied above because a retry needs it again.
        if (list_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return id;
    }
}

void EditorNotification::Unsubscribe(uint64_t id) {
    std::shared_ptr<const List> current = list_.load();
    for (;;) {
        auto next = std::make_shared<List>();
        for (const Entry& entry : *current)
            if (entry.id != id) next->push_back(entry);
        // Equal sizes mean the id was not in the list, as with 0 or a repeated call, so no swap is
        // made.
        if (next->size() == current->size()) return;
        if (list_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return;
    }
}

bool EditorNotification::HasSubscribers() const { return !list_.load()->empty(); }

void EditorNotification::Raise() const {
    // The local pointer keeps this list alive, so a handler may subscribe or unsubscribe during
    // the loop; such changes show from the next Raise on.
    const std::shared_ptr<const List> current = list_.load();
    for (const Entry& entry : *current) entry.handler();
}

}  // namespace editors
