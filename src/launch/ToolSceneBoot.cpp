/*
 * Initialises logging with the persistent data path, then installs the host API for scripts.
 */
#include "launch/ToolSceneBoot.h"

#include "launch/GameClientLua.h"
#include "log/Debugger.h"
#include "platform/engine/core/Application.h"

void BootToolScene() {
    Debugger::Init(engine::Application::persistentDataPath(), nullptr);
    InstallGameClientApi();
}
