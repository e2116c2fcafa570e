/*
 * Checks the machine description from two sides: Current() against the real host, and Read(root)
 * against small proc, sys and etc trees written to temporary folders. The prepared trees make
 * exact values testable, including the fallbacks taken when a file is absent or holds a
 * placeholder. Lines() turns the fields into labelled text, which must match the label table in
 * count and order.
 */
#include "platform/engine/io/DeviceInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace {

using engine::DeviceInfo;

// The error-log upload's labels, in the order the log server reads them.
const char* const kLabels[] = {
    "deviceModel :", "deviceName :", "deviceType :", "deviceUniqueIdentifier :", "graphicsDeviceID :",
    "graphicsDeviceName :", "graphicsDeviceType :", "graphicsDeviceVendor :", "graphicsDeviceVendorID :",
    "graphicsDeviceVersion :", "graphicsMemorySize :", "graphicsMultiThreaded :", "graphicsShaderLevel :",
    "maxTextureSize :", "npotSupport :", "operatingSystem :", "processorCount :", "processorFrequency :",
    "processorType :", "supportedRenderTargetCount :", "supports3DTextures :", "supportsAccelerometer :",
    "supportsComputeShaders :", "supportsGyroscope :", "supportsImageEffects :", "supportsInstancing :",
    "supportsLocationService :", "supportsRawShadowDepthSampling :", "supportsRenderTextures :",
    "supportsRenderToCubemap :", "supportsShadows :", "supportsSparseTextures :", "supportsStencil :",
    "supportsVibration :", "systemMemorySize :",
};

// Counts the processors independently of the code under test. Only lines that begin with
// lower-case "processor" and hold a colon count, so a "Processor : ..." line naming the chip is
// left out.
int ProcCpuCount() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.rfind("processor", 0) == 0 && line.find(':') != std::string::npos) ++n;
    return n;
}

std::string HostName() {
    // The buffer starts zeroed and its last byte is never offered to gethostname, so the name
    // stays terminated even if it is cut short.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

TEST(DeviceInfo, ThirtyFiveLinesWithExactLabelsInOrder) {
    const auto lines = DeviceInfo::Current().Lines();
    // This has to stop the test on a mismatch, because the loop below indexes the label table by
    // the number of lines.
    ASSERT_EQ(lines.size(), std::size(kLabels));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string prefix = std::string(kLabels[i]) + "\t";
        EXPECT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].find('\n'), std::string::npos) << lines[i];
    }
    // Indexes count from zero in the label table. These values are fixed text whatever the host,
    // and stencil support is written as a number where location support is written as True or
    // False text.
    EXPECT_EQ(lines[2], "deviceType :\tDesktop");
    EXPECT_EQ(lines[6], "graphicsDeviceType :\tNull");
    EXPECT_EQ(lines[14], "npotSupport :\tNone");
    EXPECT_EQ(lines[26], "supportsLocationService :\tFalse");
    EXPECT_EQ(lines[32], "supportsStencil :\t0");
}

TEST(DeviceInfo, DescribesThisMachine) {
    const DeviceInfo& info = DeviceInfo::Current();
    const int hw = static_cast<int>(std::thread::hardware_concurrency());
    const int proc = ProcCpuCount();
    // The two counts can differ, for example when the process is limited to some of the
    // processors, so either is accepted.
    EXPECT_TRUE(info.processorCount == hw || info.processorCount == proc) << info.processorCount;
    EXPECT_GT(info.systemMemorySize, 0);
    EXPECT_EQ(info.deviceName, HostName());
    EXPECT_FALSE(info.deviceUniqueIdentifier.empty());
    EXPECT_FALSE(info.deviceModel.empty());
    EXPECT_FALSE(info.processorType.empty());
    EXPECT_EQ(info.operatingSystem.rfind("Linux ", 0), 0u) << info.operatingSystem;
    // Both calls must return the same object, not merely equal values.
    EXPECT_EQ(&info, &DeviceInfo::Current());
}

TEST(DeviceInfo, ReadsPreparedFilesAndFallsBackWhenMissing) {
    testsupport::TempDir root;
    // Two processors with different speeds: the expected 3000 is 2999.6 rounded to the nearest
    // MHz, so neither truncation (2999) nor an average with 1200 would pass.
    testsupport::WriteFile(root / "proc/cpuinfo",
                           "processor\t: 0\nmodel name\t: Test CPU 9000\ncpu MHz\t\t: 2999.6\n\n"
                           "processor\t: 1\nmodel name\t: Test CPU 9000\ncpu MHz\t\t: 1200.0\n");
    testsupport::WriteFile(root / "proc/meminfo", "MemTotal:        2098176 kB\nMemFree:          1000 kB\n");
    // PRETTY_NAME must win over NAME, and its escaped inner quotes must come out as plain quotes.
    testsupport::WriteFile(root / "etc/os-release", "NAME=\"Test\"\nPRETTY_NAME=\"Test OS 1 (\\\"tiny\\\")\"\n");
    testsupport::WriteFile(root / "etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    // This product name is a maker's placeholder, so the model has to come from the board name
    // instead.
    testsupport::WriteFile(root / "sys/class/dmi/id/product_name", "To Be Filled By O.E.M.\n");
    testsupport::WriteFile(root / "sys/class/dmi/id/board_name", "Board X1\n");

    const DeviceInfo x86 = DeviceInfo::Read(root.str());
    EXPECT_EQ(x86.processorCount, 2);
    EXPECT_EQ(x86.processorType, "Test CPU 9000");
    EXPECT_EQ(x86.processorFrequency, 3000);
    EXPECT_EQ(x86.systemMemorySize, 2049);  // 2098176 KiB, whole MiB
    // Derived from the machine id, never the id itself: 32 hex digits, the same on every read.
    EXPECT_NE(x86.deviceUniqueIdentifier, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(x86.deviceUniqueIdentifier.size(), 32u);
    EXPECT_EQ(x86.deviceUniqueIdentifier.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(DeviceInfo::Read(root.str()).deviceUniqueIdentifier, x86.deviceUniqueIdentifier);
    EXPECT_EQ(x86.deviceModel, "Board X1");
    const std::string os = x86.operatingSystem;
    // Only the start and the end of the text are pinned; what stands between them is left open.
    EXPECT_EQ(os.rfind("Linux ", 0), 0u) << os;
    EXPECT_TRUE(os.ends_with(" Test OS 1 (\"tiny\")")) << os;

    // A board that names its processor elsewhere and gives the frequency only through cpufreq.
    testsupport::TempDir arm;
    // The capitalised line supplies the processor type, since there is no "model name", but must
    // not raise the count to 2.
    testsupport::WriteFile(arm / "proc/cpuinfo", "processor\t: 0\nProcessor\t: ARMv7 Processor rev 4 (v7l)\n");
    // The kernel gives this value in kHz, so 1500000 becomes 1500 MHz.
    testsupport::WriteFile(arm / "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "1500000\n");
    // The explicit length of 19 keeps the zero byte after the 18 visible characters, as
    // device-tree strings end with one. The model read back must not contain it.
    testsupport::WriteFile(arm / "proc/device-tree/model", std::string("Tiny Board Rev 1.2\0", 19));
    testsupport::WriteFile(arm / "etc/machine-id", "uninitialized\n");
    const DeviceInfo board = DeviceInfo::Read(arm.str());
    EXPECT_EQ(board.processorCount, 1);
    EXPECT_EQ(board.processorType, "ARMv7 Processor rev 4 (v7l)");
    EXPECT_EQ(board.processorFrequency, 1500);
    EXPECT_EQ(board.deviceModel, "Tiny Board Rev 1.2");
    // An unusable machine id falls back to the host name, hashed the same way.
    EXPECT_NE(board.deviceUniqueIdentifier, HostName());
    EXPECT_NE(board.deviceUniqueIdentifier, x86.deviceUniqueIdentifier);

    // Nothing readable: plain defaults, no crash.
    testsupport::TempDir empty;
    const DeviceInfo bare = DeviceInfo::Read(empty.str());
    EXPECT_EQ(bare.deviceModel, "Linux PC");
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    EXPECT_EQ(bare.processorCount, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    EXPECT_EQ(bare.processorFrequency, 0);
    EXPECT_FALSE(bare.processorType.empty());
    EXPECT_GT(bare.systemMemorySize, 0);
    // Neither tree has a usable machine id, so both ids derive from the same host name and must be
    // equal although the roots differ.
    EXPECT_EQ(bare.deviceUniqueIdentifier, board.deviceUniqueIdentifier);
    EXPECT_EQ(bare.Lines().size(), std::size(kLabels));
}

}  // namespace
