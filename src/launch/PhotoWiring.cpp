/*
 * Fills the photo helper's table of device calls with forwards to natives::NativePhotoHelper, and
 * routes picked paths back from the message receiver to the host's helper. Both classes share one
 * name; the unqualified one is the host's.
 */
#include "launch/PhotoWiring.h"

#include "device/NativePhotoHelper.h"
#include "launch/natives/DevicePhotoHelper.h"
#include "launch/NativeInterfaceHelper.h"

void WirePhotoHelper() {
    DevicePhotoCalls calls;
    calls.pickPhoto = [] { natives::NativePhotoHelper::PickPhoto(); };
    calls.takePhoto = [] { natives::NativePhotoHelper::TakePhoto(); };
    calls.cropPhoto = [](const std::string& path, int width, int height) {
        natives::NativePhotoHelper::CropPhoto(path, width, height);
    };
    calls.showPhoto = [](const std::string& path) { natives::NativePhotoHelper::ShowPhoto(path); };
    NativePhotoHelper::SetDeviceCalls(std::move(calls));
    NativeInterfaceHelper::SetPhotoPickedHandler(&NativePhotoHelper::OnPickPhotoFinish);
}
