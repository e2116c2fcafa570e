/*
 * Reads the mixer library's version and accepts it only above the minimum, logging the found and
 * expected versions otherwise.
 */
#include "audio/EngineVersion.h"

#include <cstdio>
#include <string>

#include "audio/SoundManager.h"
#include "log/Debugger.h"
#include "platform/mixer/System.h"

namespace Base {
namespace {

std::string Hex8(uint32_t value) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", value);
    return buf;
}

}  // namespace

bool CheckEngineVersion(mixer::System& system) {
    // Starting at 0 makes a version that was never filled in count as too old; 0x20000 itself also
    // fails, 0x20001 passes.
    uint32_t version = 0;
    SoundManager::ERRCHECK(system.GetVersion(version));
    if (version > kMinEngineVersion) return true;
    Debugger::LogError("Sound engine library version " + Hex8(version) + " is older than the expected version " +
                       Hex8(kExpectedEngineVersion));
    return false;
}

}  // namespace Base
