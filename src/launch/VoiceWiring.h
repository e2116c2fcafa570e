#pragma once
// Hands the voice service manager its per-frame poll component (one EnginePollHelper for the
// process, however often Init runs) and the SDK's configuration: the device's microphone and the
// voice server's address (the build's, unless SetVoiceServerAddress gave another).
#include <string>

void WireVoiceService();
// "HOST:PORT" for later Inits; empty keeps the build's address.
void SetVoiceServerAddress(const std::string& address);
