#pragma once
// TraverseInThread<T>: runs an action on every element of a collection on up to MAX_THREAD worker
// threads, then runs a completion on the main thread.
//
// Creating it starts a coordinating thread and returns at once. The coordinating thread takes
// n = min(MAX_THREAD, count) workers from the process's pool (started on first need and kept for
// later traversals), deals element i to worker i mod n, hands each worker its share at once,
// sleeps until the last share is done (the worker that ends it wakes it), and posts the completion
// as a one-frame timer, so it runs inside the timer pass of the second main-thread frame that
// follows. The timer also joins the coordinating thread: no coordinating thread outlives its
// traversal; the pool's idle workers wait without polling.
//
// The traversal owns the collection (pass it by move to avoid a copy) and keeps it until the
// completion has run; actions get a const reference to the element and run concurrently, so they
// must be safe for that. An action that throws is logged and its element counts as done; a null
// element (a pointer-like T equal to nullptr) is logged and skipped. The handle may be dropped at
// once: the traversal runs to its end either way.
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <ranges>
#include <type_traits>
#include <utility>

// The type-erased engine behind TraverseInThread<T>.
class TraverseInThreadCore {
public:
    using Visit = std::function<void(const void* element)>;
    using Iterate = std::function<void(const Visit& visit)>;

    // `iterate` hands every element (in collection order) to `visit`; `elementCount` is the
    // collection's real size, used only to catch a stated count that cannot reach the elements.
    static void Start(int maxThreads, int count, std::size_t elementCount, Iterate iterate,
                      std::function<void(const void*)> onAction, std::function<void()> onfinish);
};

template <class T>
class TraverseInThread {
public:
    static constexpr int MAX_THREAD = 50;
    using Action = std::function<void(const T& element)>;

    template <std::ranges::forward_range Container>
        requires std::is_lvalue_reference_v<std::ranges::range_reference_t<const Container&>> &&
                 std::is_same_v<std::remove_cvref_t<std::ranges::range_reference_t<const Container&>>, T>
    TraverseInThread(Container dict, int count, Action onAction, std::function<void()> onfinish) {
        auto container = std::make_shared<const Container>(std::move(dict));
        const auto size = static_cast<std::size_t>(std::ranges::distance(*container));
        TraverseInThreadCore::Iterate iterate = [container](const TraverseInThreadCore::Visit& visit) {
            for (const T& element : *container) visit(IsNull(element) ? nullptr : &element);
        };
        std::function<void(const void*)> action;
        if (onAction) {
            action = [onAction = std::move(onAction)](const void* element) {
                onAction(*static_cast<const T*>(element));
            };
        }
        TraverseInThreadCore::Start(MAX_THREAD, count, size, std::move(iterate), std::move(action),
                                    std::move(onfinish));
    }

private:
    static bool IsNull(const T& element) {
        if constexpr (requires { element == nullptr; }) {
            return element == nullptr;
        } else {
            return false;
        }
    }
};
