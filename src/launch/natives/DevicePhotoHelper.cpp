/*
 * Answers photo requests on a machine without gallery or camera by working on ordinary files.
 * Picking and taking both go through one routine that lists the profile's folder, chooses a
 * picture by a shared counter and copies it to the temporary folder; cropping writes its result
 * there too. These requests return nothing to the caller: the path, or an empty one on failure, is
 * sent as a callback message, so the requester gets an answer either way. The counter is the only
 * state kept between calls.
 */
#include "launch/natives/DevicePhotoHelper.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "launch/natives/DeviceMessages.h"
#include "launch/natives/DeviceProfile.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/assets/ImageFiles.h"

namespace natives {
namespace {

namespace fs = std::filesystem;

// Guards only the counter; listing and copying run outside it, so a slow disk does not hold up
// another pick.
std::mutex gPickLock;
size_t gNextPick = 0;  // guarded by gPickLock

// The extension is lowered first, so "IMG.JPG" counts as a picture. The unsigned char parameter
// matters because std::tolower is undefined for negative values.
bool IsPicture(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// The next picture of the photos folder copied to Temp/, or "" (logged).
std::string PickFromFolder(const char* operation) {
    const std::string folder = DeviceProfile::Current().photosFolder;
    if (folder.empty()) {
        DeviceMessages::LogError(std::string(operation) + ": no photos folder is set");
        return {};
    }
    std::error_code ec;
    std::vector<fs::path> pictures;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && IsPicture(it->path())) pictures.push_back(it->path());
    }
    if (ec || pictures.empty()) {
        DeviceMessages::LogError(std::string(operation) + ": no pictures in " + folder +
                                 (ec ? " (" + ec.message() + ")" : std::string()));
        return {};
    }
    // Directory iteration has no defined order, so the list is sorted to make the counter walk
    // through it predictably.
    std::sort(pictures.begin(), pictures.end());
    fs::path chosen;
    {
        std::lock_guard<std::mutex> guard(gPickLock);
        // The folder is listed afresh on each call and the modulo uses its present size: with
        // three pictures, counts 0, 1, 2, 3 give the first, second, third and first again. The
        // list is known not to be empty here.
        chosen = pictures[gNextPick % pictures.size()];
        ++gNextPick;
    }
    const fs::path temp = NativePhotoHelper::TempFolder();
    fs::create_directories(temp, ec);
    const fs::path copy = temp / chosen.filename();
    // An existing folder makes create_directories return false without an error, so ec is tested
    // and not its result. Overwriting lets the same picture be picked again once its copy exists.
    if (ec || !fs::copy_file(chosen, copy, fs::copy_options::overwrite_existing, ec) || ec) {
        DeviceMessages::LogError(std::string(operation) + ": cannot copy " + chosen.string() + " to " + temp.string() +
                                 (ec ? " (" + ec.message() + ")" : std::string()));
        return {};
    }
    return copy.string();
}

}  // namespace

std::string NativePhotoHelper::TempFolder() { return engine::Application::persistentDataPath() + "/Temp"; }

void NativePhotoHelper::PickPhoto() { DeviceMessages::Callback2(kKindPickPhoto, PickFromFolder("PickPhoto")); }

// Uses the same message kind and the same counter as PickPhoto, so shots and picks share one
// sequence.
void NativePhotoHelper::TakePhoto() { DeviceMessages::Callback2(kKindPickPhoto, PickFromFolder("TakePhoto")); }

void NativePhotoHelper::CropPhoto(const std::string& path, int width, int height) {
    // The shorter side bounds the square: 300 x 200 gives 200. Zero or negative sizes end in the
    // check below.
    const int side = std::min(width, height);
    if (side < 1) {
        DeviceMessages::LogError("CropPhoto: bad size " + std::to_string(width) + " x " + std::to_string(height));
        DeviceMessages::Callback2(kKindPickPhoto, "");
        return;
    }
    std::error_code ec;
    const fs::path temp = TempFolder();
    fs::create_directories(temp, ec);
    // "a/cat.png" becomes "crop_cat.jpg"; the prefix keeps the output from replacing a picked
    // "cat.jpg" in the same folder.
    const std::string out = (temp / ("crop_" + fs::path(path).stem().string() + ".jpg")).string();
    const engine::AdjustedImage result = engine::ImageFiles::AdjustImageMaxSize(path, out, side, true);
    if (!result.ok) {
        DeviceMessages::LogError("CropPhoto: " + path + ": " + result.error);
        DeviceMessages::Callback2(kKindPickPhoto, "");
        return;
    }
    DeviceMessages::Callback2(kKindPickPhoto, result.path);
}

void NativePhotoHelper::ShowPhoto(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        DeviceMessages::LogError("ShowPhoto: no picture at " + path);
        return;
    }
    DeviceMessages::Log("ShowPhoto: " + path + " (no screen to show it on)");
}

}  // namespace natives
