// Vector text form: formatting of single components and whole vectors, and the strict parser.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/VectorTextHelper.h"

namespace {

using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

// Components only, so that a failure prints them.
std::vector<float> C(const Vector2& v) { return {v.x, v.y}; }
// One overload per vector type, so the parser tests can compare any size in the same way.
std::vector<float> C(const Vector3& v) { return {v.x, v.y, v.z}; }
std::vector<float> C(const Vector4& v) { return {v.x, v.y, v.z, v.w}; }

TEST(VectorTextHelper, FloatsUseSevenSignificantDigitsWithoutTrailingZeros) {
    struct Row {
        float value;
        const char* text;
    };
    // The exponent form starts when the number needs more than seven digits before the point, or
    // below 0.0001: 1234567 stays plain, while 12345678 is rounded to 1.234568 and gets E+07. The
    // exponent has a sign and at least two digits.
    const std::vector<Row> rows = {
        {0.5f, "0.5"},          {-2.0f, "-2"},          {0.0f, "0"},
        {100.0f, "100"},        {0.1f, "0.1"},          {1.0f / 3.0f, "0.3333333"},
        {1234567.0f, "1234567"}, {12345678.0f, "1.234568E+07"}, {1e7f, "1E+07"},
        {0.0001f, "0.0001"},    {1e-5f, "1E-05"},       {-1.5e-7f, "-1.5E-07"},
        {3.4028235e38f, "3.402823E+38"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const Row& row : rows) EXPECT_EQ(VectorTextHelper::FloatToString(row.value), row.text) << row.text;
}

TEST(VectorTextHelper, VectorsJoinTheirComponentsWithCommas) {
    EXPECT_EQ(VectorTextHelper::Vector2ToString(Vector2(0.5f, -2)), "0.5,-2");
    EXPECT_EQ(VectorTextHelper::Vector3ToString(Vector3(1, 2.25f, -0.125f)), "1,2.25,-0.125");
    EXPECT_EQ(VectorTextHelper::Vector4ToString(Vector4(0.1f, 1e-5f, 1234567, 12345678)),
              "0.1,1E-05,1234567,1.234568E+07");
}

TEST(VectorTextHelper, ParsingNeedsExactlyTheVectorsNumberOfWholeFloats) {
    struct Row {
        const char* text;
        Vector3 expected;
    };
    // A text is taken as a whole or not at all: "1,2,x" gives the default vector and not one that
    // starts with 1, 2. An empty part counts as a part, so the trailing comma in "1,2,3," makes
    // four.
    const std::vector<Row> rows = {
        {"1, 2 ,3", {1, 2, 3}},
        {" 1 , 2 , 3 ", {1, 2, 3}},
        {"+1,-2.5,3e2", {1, -2.5f, 300}},
        {".5,5.,-0", {0.5f, 5, 0}},
        {"1E-05,1.234568E+07,0", {1e-5f, 12345680, 0}},
        {"", {}},
        {"1,2", {}},
        {"1,2,x", {}},
        {"1,2,3,4", {}},
        {"1,,3", {}},
        {"1,2,3,", {}},
        {",1,2", {}},
        {"1\t,2,3", {}},  // only spaces are removed
        {"0x1,2,3", {}},
        {"1e39,0,0", {}},  // beyond float range
        {"++1,2,3", {}},
        {"1 2,3", {}},  // spaces vanish first: two parts, "12" and "3"
    };
    for (const Row& row : rows) EXPECT_EQ(C(VectorTextHelper::ParseVector3(row.text)), C(row.expected)) << row.text;
    // The text that fails as a Vector3 above is valid here: without its space it is "12,3", which
    // has the two parts this type needs.
    EXPECT_EQ(C(VectorTextHelper::ParseVector2("1 2,3")), C(Vector2(12, 3)));
    EXPECT_EQ(C(VectorTextHelper::ParseVector2("0.5,-2")), C(Vector2(0.5f, -2)));
    EXPECT_EQ(C(VectorTextHelper::ParseVector2("0.5")), C(Vector2()));
    EXPECT_EQ(C(VectorTextHelper::ParseVector4("1,2,3,4")), C(Vector4(1, 2, 3, 4)));
    EXPECT_EQ(C(VectorTextHelper::ParseVector4("1,2,3")), C(Vector4()));
}

TEST(VectorTextHelper, TextFormParsesBack) {
    // These values survive seven significant digits unchanged. A float that needs eight or nine,
    // such as 12345678, would come back slightly different.
    const Vector4 v(-0.125f, 1e-5f, std::numeric_limits<float>::infinity(), 42);
    EXPECT_EQ(C(VectorTextHelper::ParseVector4(VectorTextHelper::Vector4ToString(v))), C(v));
    const Vector2 nan = VectorTextHelper::ParseVector2(VectorTextHelper::Vector2ToString(
        Vector2(std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity())));
    // NaN is not equal to itself, so this component cannot be compared like the others.
    EXPECT_TRUE(std::isnan(nan.x));
    EXPECT_EQ(nan.y, -std::numeric_limits<float>::infinity());
}

}  // namespace
