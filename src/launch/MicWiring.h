#pragma once
// The microphone recorder sits below the native bridge and the device layer: this gives it the
// bridge's permission request and the device profile's microphone.
void WireMicRecorder();
