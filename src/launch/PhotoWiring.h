#pragma once
// Connects the host's photo helper to the device layer: its requests go to the device's
// NativePhotoHelper, and the device's "PickPhoto" answers come back to OnPickPhotoFinish.
void WirePhotoHelper();
