#pragma once
// Base::Singleton<T>: the one process-wide instance of a plain class with a parameterless constructor.
//
// The instance is created on the first call of Instance (thread-safe) and never destroyed: threads
// that are still finishing at process exit (log writers, a traversal posting its completion) may
// reach it after static destructors have started, so it must outlive them all.
// A T with a private constructor befriends Singleton<T>.

namespace Base {

template <class T>
class Singleton {
public:
    static T& Instance() {
        static T* const instance = new T();
        return *instance;
    }

protected:
    Singleton() = default;
    ~Singleton() = default;
};

}  // namespace Base
