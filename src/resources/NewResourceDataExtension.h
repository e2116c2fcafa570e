#pragma once
// Predicates on a resource record's type bits, for the current and the older record form.
//
// Optional level N is the type value 4 shifted left by N. The level is taken modulo 32 and the
// shift is done in 32 bits, so level 32 is level 0 and levels 30 and 31 match no record (4 << 30
// leaves 32 bits).
#include <cstdint>

namespace Base {

class NewResourceData;
class ResourceData;

class NewResourceDataExtension {
public:
    NewResourceDataExtension() = delete;
    static bool IsInstall(const NewResourceData& data);
    static bool IsUnpackage(const NewResourceData& data);
    static bool IsOptional(const NewResourceData& data);
    static bool IsOptionalLevel(const NewResourceData& data, int level);
};

class ResourceDataExtension {
public:
    ResourceDataExtension() = delete;
    static bool IsInstall(const ResourceData& data);
    static bool IsUnpackage(const ResourceData& data);
    static bool IsOptional(const ResourceData& data);
    static bool IsOptionalLevel(const ResourceData& data, int level);
};

// The type mask of an optional level, as IsOptionalLevel uses it.
constexpr uint32_t OptionalLevelMask(int level) {
    return static_cast<uint32_t>(uint32_t{4} << (static_cast<uint32_t>(level) & 31u));
}

}  // namespace Base
