/*
 * Carries one photo request to the device and back through a single state guarded by a mutex.
 * OpenRequest stores the callback and limits and returns a copy of the device function, which is
 * called once the lock is free. OnPickPhotoFinish takes the callback out of the state, then either
 * opens a crop request with it or scales the picture and calls it with the resulting path.
 * SetDeviceCalls has to come first for the device to be asked.
 */
#include "device/NativePhotoHelper.h"

#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "device/ImageHelper.h"
#include "log/Debugger.h"
#include "platform/engine/assets/ImageFiles.h"
#include "platform/engine/core/Application.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLargestSide = 1024;

struct PhotoState {
    std::mutex lock;
    DevicePhotoCalls calls;
    NativePhotoHelper::Callback curCallback;
    int max = 0;
    bool crop = false;
};

PhotoState& State() {
    // Never deleted, so the mutex and callbacks stay usable for code that still runs while other
    // statics are destroyed at exit.
    static auto* state = new PhotoState;
    return *state;
}

// "/Temp/" under the persistent data folder, where the device leaves picked and cropped pictures.
void EnsureTempFolder() {
    std::error_code ec;
    fs::create_directories(fs::path(engine::Application::persistentDataPath()) / "Temp", ec);
    if (ec) Debugger::LogError("NativePhotoHelper : cannot create the Temp folder: " + ec.message());
}

// Stores the request and returns the device call to make; the call runs outside the lock, since
// the device may answer at once.
template <class Call>
Call OpenRequest(NativePhotoHelper::Callback callback, std::optional<int> maxpix, std::optional<bool> square,
                 Call DevicePhotoCalls::*method) {
    EnsureTempFolder();
    PhotoState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.curCallback = std::move(callback);
    // A limit of 0 or 5000 becomes 1024, while 512 stays. An absent value leaves the stored one,
    // which lets CropPhoto reopen a request under the limit that PickPhoto or TakePhoto set.
    if (maxpix) state.max = *maxpix >= 1 && *maxpix <= kLargestSide ? *maxpix : kLargestSide;
    if (square) state.crop = *square;
    return state.calls.*method;
}

bool Missing(bool present, const char* name) {
    if (!present) Debugger::LogWarning(std::string("NativePhotoHelper : no device for ") + name);
    return !present;
}

}  // namespace

void NativePhotoHelper::SetDeviceCalls(DevicePhotoCalls calls) {
    PhotoState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.calls = std::move(calls);
}

void NativePhotoHelper::PickPhoto(Callback callback, int maxpix, bool square) {
    const auto call = OpenRequest(std::move(callback), maxpix, square, &DevicePhotoCalls::pickPhoto);
    if (!Missing(static_cast<bool>(call), "PickPhoto")) call();
}

void NativePhotoHelper::TakePhoto(Callback callback, int maxpix, bool square) {
    const auto call = OpenRequest(std::move(callback), maxpix, square, &DevicePhotoCalls::takePhoto);
    if (!Missing(static_cast<bool>(call), "TakePhoto")) call();
}

void NativePhotoHelper::CropPhoto(const std::string& path, int maxpix, Callback callback) {
    const auto call = OpenRequest(std::move(callback), std::nullopt, std::nullopt, &DevicePhotoCalls::cropPhoto);
    if (!Missing(static_cast<bool>(call), "CropPhoto")) call(path, maxpix, maxpix);
}

void NativePhotoHelper::ShowPhoto(const std::string& path) {
    std::function<void(const std::string&)> call;
    {
        PhotoState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        call = state.calls.showPhoto;
    }
    if (!Missing(static_cast<bool>(call), "ShowPhoto")) call(path);
}

void NativePhotoHelper::OnPickPhotoFinish(const std::string& path) {
    PhotoState& state = State();
    Callback callback;
    int limit = 0;
    bool cropFirst = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // An empty path leaves the request open: the callback stays stored for a later answer or
        // until a new request replaces it.
        if (!state.curCallback || path.empty()) return;
        cropFirst = state.crop;
        // Cleared before the crop is asked for, or the cropped answer would be sent off to be
        // cropped again, without end.
        state.crop = false;
        limit = state.max;
        callback = std::move(state.curCallback);
        // A moved-from std::function has an unspecified state; the explicit null makes
        // HasOpenRequest report false.
        state.curCallback = nullptr;
    }
    // After PickPhoto with 512 and square set, the first answer asks the device for a 512 x 512
    // crop; the second finds crop false and is scaled to at most 512.
    if (cropFirst) {
        // The device crops first; its cropped picture comes back as the next answer.
        CropPhoto(path, limit == 0 ? kLargestSide : limit, std::move(callback));
        return;
    }
    std::string out = engine::ImageFiles::SiblingJpgPath(path, "_");
    ImageHelper::AdjustImageMaxSize(path, out, limit, false);
    // By now the lock is free and the request closed, so the callback may open a new one; a
    // standard exception from it is logged and goes no further.
    try {
        callback(out);
    } catch (const std::exception& e) {
        Debugger::LogException(e);
    }
}

int NativePhotoHelper::max() {
    PhotoState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.max;
}

bool NativePhotoHelper::crop() {
    PhotoState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.crop;
}

bool NativePhotoHelper::HasOpenRequest() {
    PhotoState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return static_cast<bool>(state.curCallback);
}

void NativePhotoHelper::Reset() {
    PhotoState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.calls = {};
    state.curCallback = nullptr;
    state.max = 0;
    state.crop = false;
}
