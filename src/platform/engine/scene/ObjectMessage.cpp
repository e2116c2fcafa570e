/*
 * Carries a text message to a scene object known only by name. The queued entry point wraps the
 * three strings in a main-thread task, and that task makes the immediate call, which looks the
 * object up, dispatches to its components and logs whichever step failed.
 */
#include "platform/engine/scene/ObjectMessage.h"

#include <utility>

#include "platform/engine/core/Console.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {

void SendMessageToObject(std::string objectName, std::string methodName, std::string argument) {
    // The task owns its strings, so the caller's may go away. The name is resolved at delivery,
    // not at posting.
    MainThreadQueue::Instance().Post(
        [objectName = std::move(objectName), methodName = std::move(methodName), argument = std::move(argument)] {
            DeliverMessage(objectName, methodName, argument);
        });
}

bool DeliverMessage(const std::string& objectName, const std::string& methodName, const std::string& argument) {
    const std::shared_ptr<SceneObject> obj = SceneObject::Find(objectName);
    if (!obj) {
        Console::LogWarning("SendMessage " + methodName + ": no active object named '" + objectName + "'");
        return false;
    }
    if (obj->SendMessage(methodName, argument) == 0) {
        Console::LogWarning("SendMessage: object '" + objectName + "' has no handler for " + methodName);
        return false;
    }
    return true;
}

}  // namespace engine
