// Walk map files: what SaveMap writes reads back equal, streams of other shapes read by class and
// member name, and hostile streams give a clear error without crashing or allocating what they claim.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "world/MapData.h"
#include "world/MapHelper.h"

namespace {

// Raw stream bytes, for streams the writer would never make.
struct Bytes {
    std::string s;
    Bytes& u8(int v) { s.push_back(static_cast<char>(v)); return *this; }
    // Takes 64 bits so that false counts and raw float bits both fit. The low four bytes go out
    // lowest first: 300 becomes 2C 01 00 00, and -1 becomes four FF bytes.
    Bytes& i32(int64_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<int>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& i64(int64_t v) {
        for (int i = 0; i < 8; ++i) u8(static_cast<int>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& f32(float f) {
        uint32_t u;
        // Copies the bits and not the value: 1.0f goes out as 00 00 80 3F.
        std::memcpy(&u, &f, 4);
        return i32(u);
    }
    Bytes& str(const std::string& t) {
        u8(static_cast<int>(t.size()));  // names here stay below 128 bytes
        s += t;
        return *this;
    }
    Bytes& raw(const std::string& t) { s += t; return *this; }
};

// The shape of a map stream as the authoring tool writes it, with knobs for each fault.
struct Shape {
    // The defaults together make a valid stream, so a test can turn one knob and meet that fault
    // alone.
    int firstRecord = 0;
    int majorVersion = 1;
    std::string className = "MapData";
    std::vector<std::string> members = {"mMapInfo", "mStartX", "mStartZ", "mWidth", "mLength", "mUnit"};
    // Left empty, the true count is written; when set, the stream claims this number while the
    // bytes after it stay the same.
    std::optional<int64_t> declaredMembers;
    int floatType = 11;  // Single
    float unit = 1;
    int libraryId = 2;
    std::optional<int64_t> outerLength;
    int arrayRank = 1;
    std::vector<int> rowCounts = {3, 3};
    std::optional<int64_t> declaredLengthOf2ndRow;
    int innerType = 9;  // Int64
    // The outer array refers to its second row by this id, while the row itself is defined under
    // idOf2ndRow. Pulling the two apart gives a dangling reference or an id defined twice.
    int referenceOf2ndRow = 5;
    int recordOf2ndRow = 9;  // the record that stands for the second row: a reference
    int idOf2ndRow = 5;
    std::string afterEnd;
};

std::string MapStream(const Shape& s) {
    Bytes b;
    b.u8(s.firstRecord).i32(1).i32(-1).i32(s.majorVersion).i32(0);
    b.u8(12).i32(2).str("Authoring.Tool, Version=1.0");
    b.u8(5).i32(1).str(s.className).i32(s.declaredMembers.value_or(static_cast<int64_t>(s.members.size())));
    // Names, kinds, types and values are separate runs over the members in one shared order, so a
    // value is tied to its name by position alone.
    for (const auto& m : s.members) b.str(m);
    for (const auto& m : s.members) b.u8(m == "mMapInfo" ? 3 : 0);
    for (const auto& m : s.members) {
        if (m == "mMapInfo") b.str("System.Int64[][]");
        else b.u8(s.floatType);
    }
    b.i32(s.libraryId);
    for (const auto& m : s.members) {
        if (m == "mMapInfo") {
            // The map's value is a reference to object 3, which is defined only after the class
            // record, so a reader has to resolve it later.
            b.u8(9).i32(3);
        } else {
            const float v = m == "mUnit" ? s.unit : m == "mWidth" ? 128 : m == "mLength" ? 3 : 0.5f;
            if (s.floatType == 6) {
                // Eight bytes match the declared type, so the rest of the stream stays aligned and
                // the type itself is the fault met.
                b.i64(0);
                (void)v;
            } else {
                b.f32(v);
            }
        }
    }
    const auto rows = static_cast<int>(s.rowCounts.size());
    b.u8(7).i32(3).u8(1).i32(s.arrayRank).i32(s.outerLength.value_or(rows));
    // Each dimension past the first gets a length of its own, so a rank 2 stream is complete and
    // is refused for its rank.
    for (int r = 1; r < s.arrayRank; ++r) b.i32(1);
    b.u8(7).u8(9);
    for (int k = 0; k < rows; ++k) b.u8(k == 1 ? s.recordOf2ndRow : 9).i32(k == 1 ? s.referenceOf2ndRow : 4 + k);
    for (int k = 0; k < rows; ++k) {
        // Only the claimed length can be false; the row still carries its rowCounts values.
        b.u8(15).i32(k == 1 ? s.idOf2ndRow : 4 + k).i32(k == 1 && s.declaredLengthOf2ndRow ? *s.declaredLengthOf2ndRow : s.rowCounts[static_cast<size_t>(k)])
            .u8(s.innerType);
        for (int j = 0; j < s.rowCounts[static_cast<size_t>(k)]; ++j) {
            // Each value has one bit, shifted by the row so that the rows differ: 1, 2, 4 and then
            // 2, 4, 8.
            if (s.innerType == 9) b.i64(int64_t{1} << (j + k));
            else b.i32(1);
        }
    }
    b.u8(11).raw(s.afterEnd);
    return b.s;
}

MapData Painted() {
    MapHelper helper;
    helper.mStartX = -3.5f;
    helper.mStartZ = 2.25f;
    helper.mWidth = 70;  // two outer elements
    helper.mLength = 5;
    helper.mUnit = 1;
    // The grid is sized from the fields above, so this comes after them and before any painting.
    helper.UpdateMapInfo();
    helper.isFillGrid = true;
    // Counted from the start at (-3.5, 2.25), these are columns 0, 4, 64 and 67 and rows 0, 2 and
    // 4, so both outer elements hold painted cells.
    for (float x : {-3.5f, 0.5f, 60.5f, 63.5f})
        for (float z : {2.25f, 4.25f, 6.25f}) helper.SetPointInfo(x, z);
    return helper.ToMapData();
}

}  // namespace

TEST(WalkMapFile, WhatSaveMapWritesReadsBackEqual) {
    testsupport::TempDir dir;
    MapHelper helper;
    const MapData painted = Painted();
    helper.mStartX = painted.mStartX;
    helper.mStartZ = painted.mStartZ;
    helper.mWidth = painted.mWidth;
    helper.mLength = painted.mLength;
    helper.mUnit = painted.mUnit;
    helper.mMapInfo = painted.mMapInfo;
    ASSERT_TRUE(helper.SaveMapAs((dir / "Hall.bytes").string()));
    const auto read = ReadMapData(testsupport::ReadFile(dir / "Hall.bytes"));
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(*read, painted);
    EXPECT_EQ(read->mMapInfo.size(), 2u);
    EXPECT_TRUE(read->IsFilled(0, 0));
    // Column 67 is bit 3 of the second outer element, so this checks that more than the first 64
    // columns survive.
    EXPECT_TRUE(read->IsFilled(67, 4));
    EXPECT_FALSE(read->IsFilled(1, 0));
}

TEST(WalkMapFile, SaveMapNeedsAHelperAndWritesUnderTheActiveSceneName) {
    EXPECT_EQ(MapHelper::SaveMap(), "");
    testsupport::TempDir dir;
    const auto previous = std::filesystem::current_path();
    // SaveMap returns a relative path, so the working directory decides where the file lands.
    std::filesystem::current_path(dir.path());
    std::string path;
    {
        MapHelper helper;
        helper.mWidth = 4;
        helper.mLength = 4;
        helper.mUnit = 1;
        helper.UpdateMapInfo();
        path = MapHelper::SaveMap();
    }
    // Restored before the assertions, because a failing ASSERT returns at once and would leave
    // later tests in the temporary directory.
    std::filesystem::current_path(previous);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind("Assets/GameResources/Scene/MapData/", 0), 0u) << path;
    const auto read = ReadMapData(testsupport::ReadFile(dir / path));
    ASSERT_TRUE(read) << read.message();
    // A width of 4 fits in one outer element, and a length of 4 gives four rows, all zero because
    // nothing was painted.
    EXPECT_EQ(read->mMapInfo, std::vector<std::vector<int64_t>>(1, std::vector<int64_t>(4)));
}

TEST(WalkMapFile, ReadsByNameAndIgnoresWhatFollowsTheEnd) {
    Shape shape;
    shape.members = {"mUnit", "mLength", "mMapInfo", "mWidth", "mStartZ", "mStartX"};
    // The length is given because the text begins with a zero byte, which would otherwise end it:
    // 2 bytes and 26 characters make 28.
    shape.afterEnd = std::string("\x00\x01garbage that is never read", 28);
    const auto read = ReadMapData(MapStream(shape));
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(read->mUnit, 1);
    EXPECT_EQ(read->mWidth, 128);
    EXPECT_EQ(read->mStartX, 0.5f);
    ASSERT_EQ(read->mMapInfo.size(), 2u);
    EXPECT_EQ(read->mMapInfo[1], (std::vector<int64_t>{2, 4, 8}));
    EXPECT_EQ(read->Rows(), 3);
    EXPECT_EQ(read->Columns(), 128);
}

TEST(WalkMapFile, HostileStreamsGiveAClearError) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    const auto with = [](auto change) {
        Shape s;
        change(s);
        return MapStream(s);
    };
    // Objects written inline, each inside the one before, as deep as the stream cares to go.
    Bytes deep;
    deep.u8(0).i32(1).i32(-1).i32(1).i32(0);
    deep.u8(16).i32(1).i32(1);
    // The ids 100 to 139 are all different, so the depth is what gets refused and not a repeated
    // id.
    for (int level = 0; level < 40; ++level) deep.u8(16).i32(100 + level).i32(1);
    deep.u8(10).u8(11);
    Bytes nullRunInClass;
    nullRunInClass.u8(0).i32(1).i32(-1).i32(1).i32(0).u8(4).i32(1).str("MapData").i32(1).str("mMapInfo").u8(2).u8(13).u8(6);
    Bytes overrun;
    // The array has three elements and the run claims four nulls.
    overrun.u8(0).i32(1).i32(-1).i32(1).i32(0).u8(16).i32(1).i32(3).u8(13).u8(4).u8(11);
    Bytes untypedMembers;  // a class without member types: every value is a record
    // The one value is itself readable, so the refusal comes from looking up the members that are
    // absent.
    untypedMembers.u8(0).i32(1).i32(-1).i32(1).i32(0).u8(2).i32(1).str("MapData").i32(1).str("mUnit").u8(8).u8(11).f32(1).u8(11);

    // A second row claiming 8 values needs 64 bytes where 25 are left, its three values and the
    // end byte. For the shared row, the second array takes id 9 so that no id is defined twice.
    const std::vector<Case> cases = {
        {"empty", "", "truncated"},
        {"not a stream", with([](Shape& s) { s.firstRecord = 5; }), "not an object stream"},
        {"another version", with([](Shape& s) { s.majorVersion = 2; }), "unknown stream version 2.0"},
        {"a record type that cannot stand there", with([](Shape& s) { s.recordOf2ndRow = 11; }),
         "record type 11 cannot stand here"},
        {"an unknown primitive type", with([](Shape& s) { s.innerType = 4; }), "primitive type 4"},
        {"more members claimed than bytes", with([](Shape& s) { s.declaredMembers = 1'000'000'000; }), "claims 1000000000 members"},
        {"a negative member count", with([](Shape& s) { s.declaredMembers = -1; }), "claims -1 members"},
        {"one member fewer than named", with([](Shape& s) { s.declaredMembers = 5; }), ""},
        {"a member missing", with([](Shape& s) { s.members.pop_back(); }), "no member mUnit"},
        {"an absurd outer length", with([](Shape& s) { s.outerLength = 0x7FFFFFFF; }), "claims 2147483647 elements"},
        {"an absurd row length", with([](Shape& s) { s.declaredLengthOf2ndRow = 0x10000000; }), "claims 268435456 elements"},
        {"a row longer than the bytes left", with([](Shape& s) { s.declaredLengthOf2ndRow = 8; }), "truncated"},
        {"rank 2", with([](Shape& s) { s.arrayRank = 2; }), "rank 2"},
        {"a reference to nothing", with([](Shape& s) { s.referenceOf2ndRow = 99; }), "refers to object 99"},
        {"an id defined twice", with([](Shape& s) { s.idOf2ndRow = 4; }), "defined twice"},
        {"two elements sharing a row", with([](Shape& s) { s.referenceOf2ndRow = 4; s.idOf2ndRow = 9; }),
         "mMapInfo[1] shares its row array with mMapInfo[0]"},
        {"an unknown library", with([](Shape& s) { s.libraryId = 7; }), "names library 7"},
        {"another class", with([](Shape& s) { s.className = "MapDataV2"; }), "not a MapData"},
        {"a double member", with([](Shape& s) { s.floatType = 6; }), "not a 32-bit float"},
        {"rows of Int32", with([](Shape& s) { s.innerType = 8; }), "not an array of 64-bit integers"},
        {"rows of different lengths", with([](Shape& s) { s.rowCounts = {3, 2}; }), "mMapInfo[1] has 2 rows"},
        {"a unit of zero", with([](Shape& s) { s.unit = 0; }), "mUnit is not positive"},
        {"a unit that is not a number", with([](Shape& s) { s.unit = std::nanf(""); }), "not a finite number"},
        {"nesting without end", deep.s, "nest deeper than 8 levels"},
        {"a run of nulls for a class member", nullRunInClass.s, "run of nulls"},
        {"a run of nulls past the array", overrun.s, "overruns"},
        {"a class written without member types", untypedMembers.s, "no member mStartX"},
    };
    for (const auto& c : cases) {
        const auto read = ReadMapData(c.bytes);
        ASSERT_FALSE(read) << c.what;
        // The expected text need only occur somewhere in the message, so wording around it can
        // change freely.
        EXPECT_NE(read.message().find(c.error), std::string::npos) << c.what << ": " << read.message();
    }
}

TEST(WalkMapFile, EveryTruncationOfAValidFileIsRefused) {
    const std::string whole = WriteMapData(Painted());
    // If the whole file were not readable, the refusals below would prove nothing about
    // truncation.
    ASSERT_TRUE(ReadMapData(whole));
    // Runs from no bytes at all to a file that lacks just its last byte, so even a missing end
    // record must be noticed.
    for (size_t n = 0; n < whole.size(); ++n) {
        const auto read = ReadMapData(whole.substr(0, n));
        ASSERT_FALSE(read) << n;
        // Either a record runs past the end, or a count claims more than the bytes left.
        const bool says = read.message().find("truncated") != std::string::npos ||
                          read.message().find("bytes left") != std::string::npos;
        EXPECT_TRUE(says) << n << ": " << read.message();
    }
}
