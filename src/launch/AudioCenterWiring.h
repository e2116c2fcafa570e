#pragma once
// The audio layer's AndroidAudioCenter plays through the device layer's audio centre.
void WireAudioCenter();
