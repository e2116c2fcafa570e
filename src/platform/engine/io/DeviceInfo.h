#pragma once
// Device information: what the machine under the engine is, as the client reports it.
//
// Machine values come from the running Linux system (/proc, /sys, /etc, uname, hostname); the
// graphics values describe the headless engine's null graphics device: no adapter, no memory,
// no features. Nothing is invented: a value the machine does not show gets a plain default
// (0, "Unknown", "Linux PC"). Current() reads once and keeps the result for the process.
#include <string>
#include <utility>
#include <vector>

namespace engine {

enum class DeviceType : int { Unknown = 0, Handheld = 1, Console = 2, Desktop = 3 };
// The headless engine draws nothing, so its only graphics interface is the null one.
enum class GraphicsDeviceType : int { Null = 0 };
enum class NPOTSupport : int { None = 0, Restricted = 1, Full = 2 };

struct DeviceInfo {
    std::string deviceModel;
    std::string deviceName;
    DeviceType deviceType = DeviceType::Desktop;
    std::string deviceUniqueIdentifier;
    int graphicsDeviceID = 0;
    std::string graphicsDeviceName = "Null Device";
    GraphicsDeviceType graphicsDeviceType = GraphicsDeviceType::Null;
    std::string graphicsDeviceVendor;
    int graphicsDeviceVendorID = 0;
    std::string graphicsDeviceVersion = "Null";
    int graphicsMemorySize = 0;  // MB
    bool graphicsMultiThreaded = false;
    int graphicsShaderLevel = 0;
    int maxTextureSize = 0;
    NPOTSupport npotSupport = NPOTSupport::None;
    std::string operatingSystem;
    int processorCount = 0;
    int processorFrequency = 0;  // MHz
    std::string processorType;
    int supportedRenderTargetCount = 0;
    bool supports3DTextures = false;
    bool supportsAccelerometer = false;
    bool supportsComputeShaders = false;
    bool supportsGyroscope = false;
    bool supportsImageEffects = false;
    bool supportsInstancing = false;
    bool supportsLocationService = false;
    bool supportsRawShadowDepthSampling = false;
    bool supportsRenderTextures = false;
    bool supportsRenderToCubemap = false;
    bool supportsShadows = false;
    bool supportsSparseTextures = false;
    int supportsStencil = 0;
    bool supportsVibration = false;
    int systemMemorySize = 0;  // MB

    // This machine, read on first use.
    static const DeviceInfo& Current();
    // Reads the machine with its files taken below root ("" for the real root), so that a
    // prepared folder can stand in for /proc, /sys and /etc.
    static DeviceInfo Read(const std::string& root = std::string());

    // Every property as (name, text form) in the error-log order: decimal numbers,
    // "True"/"False", enumeration names.
    std::vector<std::pair<std::string, std::string>> Properties() const;
    // The 35 lines "name :\tvalue" of the error-log upload, in the same order.
    std::vector<std::string> Lines() const;
};

const char* ToString(DeviceType type);
const char* ToString(GraphicsDeviceType type);
const char* ToString(NPOTSupport support);

}  // namespace engine
