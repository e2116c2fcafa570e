/*
 * Tests single bits of a record's type, the same way for both record forms, so one record can
 * satisfy several predicates at once.
 */
#include "resources/NewResourceDataExtension.h"

#include <cstdint>

#include "resources/ProtocolResources.pb.h"

namespace Base {
namespace {

// The type field is an open enumeration holding a combination of bits; read it as 32 bits.
template <typename Record>
uint32_t TypeBits(const Record& data) {
    return static_cast<uint32_t>(data.type());
}

}  // namespace

// Type 5 is 4 + 1: install and optional, but not unpackage.
bool NewResourceDataExtension::IsInstall(const NewResourceData& data) { return (TypeBits(data) & 1u) != 0; }
bool NewResourceDataExtension::IsUnpackage(const NewResourceData& data) { return (TypeBits(data) & 2u) != 0; }
bool NewResourceDataExtension::IsOptional(const NewResourceData& data) { return (TypeBits(data) & 4u) != 0; }
bool NewResourceDataExtension::IsOptionalLevel(const NewResourceData& data, int level) {
    // Type 12 is 4 + 8, so levels 0 and 1 match and level 2 (16) does not. Level 0 is the same bit
    // as IsOptional, and a mask of 0 matches nothing.
    return (TypeBits(data) & OptionalLevelMask(level)) != 0;
}

bool ResourceDataExtension::IsInstall(const ResourceData& data) { return (TypeBits(data) & 1u) != 0; }
bool ResourceDataExtension::IsUnpackage(const ResourceData& data) { return (TypeBits(data) & 2u) != 0; }
bool ResourceDataExtension::IsOptional(const ResourceData& data) { return (TypeBits(data) & 4u) != 0; }
bool ResourceDataExtension::IsOptionalLevel(const ResourceData& data, int level) {
    return (TypeBits(data) & OptionalLevelMask(level)) != 0;
}

}  // namespace Base
