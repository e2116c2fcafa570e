/*
 * Ties a component to the object that owns it and passes named messages to its handlers. Name and
 * transform are answered by the owner through a raw back pointer, which is cleared on destruction;
 * from then on the name is the component's own Object name and the transform is null. The handler
 * table is made on first registration.
 */
#include "platform/engine/scene/Component.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

#include "platform/engine/core/Console.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace engine {

struct Component::Handlers {
    std::unordered_map<std::string, MessageHandler> byMethod;
};

Component::Component() = default;
Component::~Component() = default;

std::shared_ptr<SceneObject> Component::gameObject() const {
    if (owner_ == nullptr) return nullptr;
    return std::static_pointer_cast<SceneObject>(owner_->shared_from_this());
}

std::shared_ptr<Transform> Component::transform() const { return owner_ ? owner_->transform() : nullptr; }

const std::string& Component::name() const { return owner_ ? owner_->name() : Object::name(); }

void Component::SetName(std::string name) {
    if (owner_)
        owner_->SetName(std::move(name));
    else
        Object::SetName(std::move(name));
}

// One handler per method: a second registration replaces the first, and an empty one removes it.
void Component::RegisterMessageHandler(const std::string& method, MessageHandler handler) {
    if (!handler) {
        UnregisterMessageHandler(method);
        return;
    }
    if (!handlers_) handlers_ = std::make_unique<Handlers>();
    handlers_->byMethod[method] = std::move(handler);
}

void Component::UnregisterMessageHandler(const std::string& method) {
    if (handlers_) handlers_->byMethod.erase(method);
}

bool Component::HandleMessage(const std::string& method, const std::string& argument) {
    if (!handlers_ || IsDestroyed()) return false;
    const auto it = handlers_->byMethod.find(method);
    if (it == handlers_->byMethod.end()) return false;
    const MessageHandler handler = it->second;  // a copy: the handler may unregister itself
    try {
        handler(argument);
    } catch (const std::exception& e) {
        Console::LogException(e.what());
    } catch (...) {
        Console::LogException("unknown exception in message handler " + method);
    }
    // Also reached after a throw: the message still counts as handled.
    return true;
}

// An override that needs the owner calls this last, since it clears owner_. The caller must hold a
// reference to the component, because owner_ is written after the erase has dropped the object's
// own.
void Component::OnDestroyObject() {
    if (owner_ == nullptr) return;
    auto& list = owner_->components_;
    const auto it = std::find_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; });
    if (it != list.end()) list.erase(it);
    owner_ = nullptr;
}

}  // namespace engine
