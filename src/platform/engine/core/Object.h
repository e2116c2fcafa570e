#pragma once
// Every engine object can be destroyed. Destroy() asks for it at the end of the current frame,
// DestroyImmediate() does it now. A destroyed object stays valid memory for whoever still holds
// it (std::shared_ptr) and answers IsDestroyed(); a weak record is a std::weak_ptr plus that
// test, which IsNullOrDestroyed() does in one call.
//
// Objects are created through their classes' factories (SceneObject::Create, AddComponent) so that
// they are always owned by a std::shared_ptr. Main thread only.
#include <memory>
#include <string>

namespace engine {

enum class HideFlags : unsigned {
    None = 0,
    Hidden = 1,    // not listed to tools that show the hierarchy
    NotSaved = 2,  // left out when a scene or template is written
    HiddenAndNotSaved = 3,
};
constexpr HideFlags operator|(HideFlags a, HideFlags b) {
    return static_cast<HideFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasFlag(HideFlags set, HideFlags flag) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) == static_cast<unsigned>(flag);
}

class Object : public std::enable_shared_from_this<Object> {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // Unique for the life of the process, never 0.
    int GetInstanceID() const { return id_; }
    virtual const std::string& name() const { return name_; }
    virtual void SetName(std::string name) { name_ = std::move(name); }
    HideFlags hideFlags() const { return hideFlags_; }
    void SetHideFlags(HideFlags flags) { hideFlags_ = flags; }

    bool IsDestroyed() const { return destroyed_; }
    // Destroy() was called and the frame has not ended yet.
    bool IsDestroyPending() const { return destroyPending_ && !destroyed_; }

    static void Destroy(Object* obj);
    static void Destroy(const std::shared_ptr<Object>& obj) { Destroy(obj.get()); }
    static void DestroyImmediate(Object* obj);
    static void DestroyImmediate(const std::shared_ptr<Object>& obj) { DestroyImmediate(obj.get()); }
    // Carries out every destruction asked for so far, including those asked for by the
    // destructions themselves. The frame loop calls it at the end of each frame.
    static void ProcessPendingDestroys();

protected:
    explicit Object(std::string name = {});
    // Whether Destroy may proceed; a class that refuses logs why.
    virtual bool CanDestroy() const { return true; }
    // The class's part of destruction (callbacks, unlinking). Runs once, before IsDestroyed() turns true.
    virtual void OnDestroyObject() {}
    // Between the start of destruction and IsDestroyed().
    bool IsDestroying() const { return destroying_; }
    // Runs OnDestroyObject and marks this destroyed; no-op when already under way.
    void DestroyNow();

private:
    friend class SceneObject;  // destroys its components and children as part of itself
    std::string name_;
    int id_;
    HideFlags hideFlags_ = HideFlags::None;
    bool destroyPending_ = false;
    bool destroying_ = false;
    bool destroyed_ = false;
};

inline bool IsNullOrDestroyed(const Object* obj) { return obj == nullptr || obj->IsDestroyed(); }
template <class T>
bool IsNullOrDestroyed(const std::shared_ptr<T>& obj) {
    return obj == nullptr || obj->IsDestroyed();
}
template <class T>
bool IsNullOrDestroyed(const std::weak_ptr<T>& obj) {
    const std::shared_ptr<T> strong = obj.lock();
    return strong == nullptr || strong->IsDestroyed();
}

}  // namespace engine
