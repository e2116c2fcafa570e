#pragma once
// Messages to scene objects by object name and method name, the way the device layer reaches
// the host (object "NativeInterfaceHelper"). Every component of the object that registered a
// handler for the method gets the argument (Component::RegisterMessageHandler).
#include <string>

namespace engine {

// From any thread: queued for the main thread and delivered at the start of a coming frame.
void SendMessageToObject(std::string objectName, std::string methodName, std::string argument);
// Main thread, at once. The object is found as SceneObject::Find finds it (active objects only).
// False, with a warning on the engine console, when there is no such object or no handler.
bool DeliverMessage(const std::string& objectName, const std::string& methodName, const std::string& argument);

}  // namespace engine
