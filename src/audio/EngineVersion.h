#pragma once
// The mixer version every owner of a mixer system checks right after creating it: a library not
// above 0x20000 is too old, and the owner logs which it found and which it expected and stops.
#include <cstdint>

namespace mixer {
class System;
}

namespace Base {

inline constexpr uint32_t kMinEngineVersion = 0x20000;
inline constexpr uint32_t kExpectedEngineVersion = 0x20001;

// True when the system's version is above kMinEngineVersion; otherwise logs the error naming both
// versions as 8 hexadecimal digits and returns false. Reading the version goes through ERRCHECK.
bool CheckEngineVersion(mixer::System& system);

}  // namespace Base
