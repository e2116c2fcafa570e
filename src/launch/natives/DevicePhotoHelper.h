#pragma once
// The device layer's photo helper (the phone's "com.game.natives.NativePhotoHelper"), on Linux.
//
// The profile's photos folder stands in for both the gallery and the camera: each pick (or shot)
// takes the folder's next picture (.jpg, .jpeg, .png by name order, starting over after the last)
// and copies it to "Temp/" in the persistent data folder, so that the host's scaled copies land
// there and never in the user's folder. Every answer is a "PickPhoto|<path>" message; the path is
// empty when nothing could be picked (no folder, no pictures, a failed copy; logged).
#include <string>

namespace natives {

class NativePhotoHelper {
public:
    NativePhotoHelper() = delete;

    static void PickPhoto();
    static void TakePhoto();
    // The picture at path cropped to its centred square, at most width x height, as a JPEG in
    // "Temp/" (or the picture itself when it is already such a square).
    static void CropPhoto(const std::string& path, int width, int height);
    // Headless: there is no screen, so the request is logged.
    static void ShowPhoto(const std::string& path);

    // "<persistent data folder>/Temp", where picked and cropped pictures go.
    static std::string TempFolder();
};

}  // namespace natives
