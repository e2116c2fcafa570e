/*
 * Gives the microphone recorder two functions: one forwards permission requests to
 * NativeFunctions, the other reads the current device profile each time it is called.
 */
#include "launch/MicWiring.h"

#include "audio/MicRecorder.h"
#include "launch/NativeFunctions.h"
#include "launch/natives/DeviceProfile.h"

void WireMicRecorder() {
    auto& mic = Base::MicRecorder::Instance();
    mic.SetPermissionRequest([](std::function<void(bool)> answer) {
        NativeFunctions::GetPermission(NativeFunctions::PermissionType::MICROPHONE, std::move(answer));
    });
    mic.SetRecordSource([] { return natives::DeviceProfile::Current().microphone; });
}
