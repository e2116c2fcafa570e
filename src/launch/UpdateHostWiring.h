#pragma once
// Connects the self-update flow (update/) to what it needs from above it: the script functions,
// the script host, the host object, the build settings and the native dialogs. Called once at boot;
// later calls do nothing.
void InstallUpdateHost();
