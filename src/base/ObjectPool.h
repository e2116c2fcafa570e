#pragma once
// ObjectPool<T>: reuses objects instead of allocating new ones each time a mesh is rebuilt.
//
// Objects are handed out as shared handles; a released object goes on a stack and the next Get
// returns the most recently released one. countAll counts the objects this pool created,
// countInactive those waiting on the stack. Releasing the object that is already on top of the
// stack is reported as an internal error but still pushed, as the caller asked. Not thread-safe:
// main thread only.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/core/Console.h"

template <class T>
class ObjectPool {
public:
    using Action = std::function<void(T&)>;

    explicit ObjectPool(Action actionOnGet = {}, Action actionOnRelease = {})
        : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}

    int countAll() const { return m_CountAll; }
    int countActive() const { return countAll() - countInactive(); }
    int countInactive() const { return static_cast<int>(m_Stack.size()); }

    std::shared_ptr<T> Get() {
        std::shared_ptr<T> element;
        if (m_Stack.empty()) {
            element = std::make_shared<T>();
            ++m_CountAll;
        } else {
            element = std::move(m_Stack.back());
            m_Stack.pop_back();
        }
        if (m_ActionOnGet) m_ActionOnGet(*element);
        return element;
    }

    void Release(std::shared_ptr<T> element) {
        if (!element) {
            // A null entry would be handed out by a later Get.
            engine::Console::LogError("Trying to release a null object to pool.");
            return;
        }
        if (!m_Stack.empty() && m_Stack.back() == element) {
            engine::Console::LogError("Internal error. Trying to destroy object that is already released to pool.");
        }
        if (m_ActionOnRelease) m_ActionOnRelease(*element);
        m_Stack.push_back(std::move(element));
    }

private:
    std::vector<std::shared_ptr<T>> m_Stack;
    Action m_ActionOnGet;
    Action m_ActionOnRelease;
    int m_CountAll = 0;
};
