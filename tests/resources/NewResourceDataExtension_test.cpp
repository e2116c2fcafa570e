// The type bits: the enumeration's values and the predicates on them.
#include <gtest/gtest.h>

#include <string>

#include "resources/NewResourceDataExtension.h"
#include "resources/ProtocolResources.pb.h"

namespace {

using Base::NewResourceDataExtension;
using Base::ResourceDataExtension;

// Four plain names plus Optional_1 to Optional_28 make the 32 values. Level 28 is the last with a
// name: 4 << 28 is 0x40000000, and one more shift would reach the sign bit of the int32 that holds
// an enum number.
TEST(ResourceType, OptionalLevelsAreFourShiftedByTheLevel) {
    const auto* type = Base::ResourceType_descriptor();
    EXPECT_EQ(type->value_count(), 32);
    EXPECT_EQ(type->FindValueByName("Normal")->number(), 0);
    EXPECT_EQ(type->FindValueByName("Install")->number(), 1);
    EXPECT_EQ(type->FindValueByName("Unpackage")->number(), 2);
    EXPECT_EQ(type->FindValueByName("Optional")->number(), 4);
    for (int n = 1; n <= 28; ++n) {
        const auto* value = type->FindValueByName("Optional_" + std::to_string(n));
        ASSERT_NE(value, nullptr) << n;
        EXPECT_EQ(static_cast<uint32_t>(value->number()), 4u << n) << n;
    }
}

TEST(ResourceType, Predicates) {
    struct Case {
        uint32_t type;
        int level;
        bool matches;
    };
    // The level is a shift count taken modulo 32: 34 acts as 2, so 4 << 2 = 16 matches Optional_2,
    // and -32 acts as 0. At level 30 the shifted bit falls out of the 32-bit mask, which leaves 0
    // and matches nothing, even with every type bit set.
    const Case cases[] = {
        {Base::Optional, 0, true},        {Base::Optional, 32, true},  // level taken modulo 32
        {Base::Optional, 1, false},       {Base::Optional_1, 1, true},
        {Base::Optional_1, 0, false},     {Base::Optional_28, 28, true},
        {Base::Optional_28, 27, false},   {0xFFFFFFFFu, 29, true},     // bit 31
        {0xFFFFFFFFu, 30, false},         {0xFFFFFFFFu, 31, false},    // 4 << 30 leaves 32 bits
        {Base::Optional_2, 34, true},     {Base::Optional, -32, true},
    };
    for (const Case& c : cases) {
        Base::NewResourceData data;
        data.set_type(static_cast<Base::ResourceType>(c.type));
        Base::ResourceData old;
        old.set_type(static_cast<Base::ResourceType>(c.type));
        EXPECT_EQ(NewResourceDataExtension::IsOptionalLevel(data, c.level), c.matches) << c.type << " " << c.level;
        EXPECT_EQ(ResourceDataExtension::IsOptionalLevel(old, c.level), c.matches) << c.type << " " << c.level;
        // Level 0 is the plain Optional bit, so IsOptional has to agree with IsOptionalLevel
        // there.
        if (c.level == 0) {
            EXPECT_EQ(NewResourceDataExtension::IsOptional(data), c.matches);
        }
    }

    Base::NewResourceData data;
    Base::ResourceData old;
    // 0 to 7 covers every mix of the three low bits. Type 5 must count as Install and Optional but
    // not Unpackage, so a predicate has to test its own bit and not compare the whole value.
    for (uint32_t type = 0; type < 8; ++type) {
        data.set_type(static_cast<Base::ResourceType>(type));
        old.set_type(static_cast<Base::ResourceType>(type));
        EXPECT_EQ(NewResourceDataExtension::IsInstall(data), (type & 1) != 0);
        EXPECT_EQ(NewResourceDataExtension::IsUnpackage(data), (type & 2) != 0);
        EXPECT_EQ(NewResourceDataExtension::IsOptional(data), (type & 4) != 0);
        EXPECT_EQ(ResourceDataExtension::IsInstall(old), (type & 1) != 0);
        EXPECT_EQ(ResourceDataExtension::IsUnpackage(old), (type & 2) != 0);
        EXPECT_EQ(ResourceDataExtension::IsOptional(old), (type & 4) != 0);
    }
}

}  // namespace
