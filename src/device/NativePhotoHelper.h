#pragma once
// NativePhotoHelper: the host's side of picking, taking, cropping and showing photos.
//
// One request is open at a time: PickPhoto, TakePhoto and CropPhoto store the callback (a new
// request replaces the one waiting) and ask the device; the device answers later, on the main
// thread, through OnPickPhotoFinish. With `crop` set the first answer is sent back to the device
// to be cropped, and the cropped picture arrives as a second answer. The last answer is scaled to
// at most `max` pixels as "<folder>/_<name>.jpg" (ImageHelper::AdjustImageMaxSize) and the
// callback gets that path, the picture's own path when it needed no scaling, or "" when it was
// unreadable; then the request is closed. Answers with an empty path or with no request open are
// ignored.
//
// The device calls are handed in by the layer that owns the device (DevicePhotoCalls), so this
// layer names no device class itself; until they are, requests are logged and dropped.
#include <functional>
#include <string>

struct DevicePhotoCalls {
    std::function<void()> pickPhoto;
    std::function<void()> takePhoto;
    std::function<void(const std::string& path, int width, int height)> cropPhoto;
    std::function<void(const std::string& path)> showPhoto;
};

class NativePhotoHelper {
public:
    NativePhotoHelper() = delete;

    using Callback = std::function<void(const std::string& path)>;

    static void SetDeviceCalls(DevicePhotoCalls calls);

    // maxpix outside 1..1024 means 1024; square asks the device to crop the picture first.
    static void PickPhoto(Callback callback, int maxpix, bool square);
    static void TakePhoto(Callback callback, int maxpix, bool square);
    static void CropPhoto(const std::string& path, int maxpix, Callback callback);
    static void ShowPhoto(const std::string& path);

    // The device's answer ("PickPhoto|<path>").
    static void OnPickPhotoFinish(const std::string& path);

    // The size limit and crop flag of the open request (for tests and diagnostics).
    static int max();
    static bool crop();
    static bool HasOpenRequest();
    // Forgets the open request and the device calls.
    static void Reset();
};
