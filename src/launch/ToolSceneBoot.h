#pragma once
// The boot of a tool scene (an editor scene opened by name instead of "Launch"): the logging
// facade and the host classes every script environment gets. The scene's own host component
// starts the resource manager and the editor scripts itself. Main thread, once per process.
void BootToolScene();
