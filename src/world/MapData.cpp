/*
 * Reads a grid of filled and empty cells from an NRBF stream, answers queries on it and writes it
 * back. Each element of mMapInfo covers 64 columns and holds one 64-bit word per row, so one bit
 * is one cell. ReadMapData parses the stream, checks the five floats and then moves the rows out
 * of the parsed document. WriteMapData emits the same members under fixed object ids, and
 * SaveMapFile puts those bytes in place of a file.
 */
#include "world/MapData.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/sys/ReplaceFile.h"
#include "world/Nrbf.h"

namespace {

constexpr std::string_view kLibraryName = "Zorv.World, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
constexpr std::string_view kMapInfoType = "System.Int64[][]";
// The order here is also the order of the field list in ReadMapData and of the values in
// WriteMapData; changing one alone would put a number under the wrong name.
const char* const kFloatMembers[] = {"mStartX", "mStartZ", "mWidth", "mLength", "mUnit"};

constexpr int32_t kRootId = 1;
constexpr int32_t kLibraryId = 2;
constexpr int32_t kMapInfoId = 3;

sys::Result<float> FloatMember(const nrbf::ClassObject& object, const char* name) {
    const nrbf::Value* v = object.Member(name);
    if (!v) return sys::Fail(std::string("MapData has no member ") + name);
    if (v->kind != nrbf::Value::Kind::Primitive || v->primitive != nrbf::PrimitiveType::Single)
        return sys::Fail(std::string("MapData member ") + name + " is not a 32-bit float");
    const auto f = static_cast<float>(v->real);
    // A NaN width would slip past the "less than 0" test in ReadMapData, so it has to be stopped
    // here.
    if (!std::isfinite(f)) return sys::Fail(std::string("MapData member ") + name + " is not a finite number");
    return f;
}

// The array a value refers to, or an error naming what was expected.
sys::Result<nrbf::ArrayObject*> ArrayOf(nrbf::Document& doc, const nrbf::Value& v, const std::string& what) {
    if (v.kind != nrbf::Value::Kind::Reference) return sys::Fail(what + " is not an array");
    const auto it = doc.objects.find(v.reference);
    if (it == doc.objects.end())
        return sys::Fail(what + " refers to object " + std::to_string(v.reference) + ", which the file lacks");
    auto* array = std::get_if<nrbf::ArrayObject>(&it->second);
    if (!array) return sys::Fail(what + " is not an array");
    return array;
}

// Takes the rows out of the document. Elements that share one row array are refused: no painter
// writes them, and copying such a row for every element would let a small file claim a huge map.
sys::Result<std::vector<std::vector<int64_t>>> MapInfo(nrbf::Document& doc, const nrbf::Value& v) {
    std::vector<std::vector<int64_t>> info;
    // A null member reads as a map without cells, not as an error.
    if (v.kind == nrbf::Value::Kind::Null) return info;
    auto outer = ArrayOf(doc, v, "mMapInfo");
    if (!outer) return outer.error();
    if ((*outer)->primitive) return sys::Fail("mMapInfo is not an array of arrays");
    info.reserve((*outer)->items.size());
    std::unordered_map<int32_t, size_t> taken;  // row array id -> the element that took it
    for (size_t k = 0; k < (*outer)->items.size(); ++k) {
        const nrbf::Value& item = (*outer)->items[k];
        const std::string what = "mMapInfo[" + std::to_string(k) + "]";
        if (item.kind == nrbf::Value::Kind::Null) return sys::Fail(what + " is null");
        if (const auto again = taken.find(item.reference); item.kind == nrbf::Value::Kind::Reference && again != taken.end())
            return sys::Fail(what + " shares its row array with mMapInfo[" + std::to_string(again->second) + "]");
        auto inner = ArrayOf(doc, item, what);
        if (!inner) return inner.error();
        if (!(*inner)->primitive || (*inner)->elementType != nrbf::PrimitiveType::Int64)
            return sys::Fail(what + " is not an array of 64-bit integers");
        // Rows takes its count from element 0 and IsFilled applies it to every element, so a
        // shorter one would be read past its end.
        if (k > 0 && (*inner)->integers.size() != info[0].size())
            return sys::Fail(what + " has " + std::to_string((*inner)->integers.size()) + " rows where mMapInfo[0] has " +
                             std::to_string(info[0].size()));
        taken.emplace(item.reference, k);
        info.push_back(std::move((*inner)->integers));
    }
    return info;
}

}  // namespace

int MapData::OuterCount(float width, float unit) {
    if (!(unit > 0)) return 0;
    // One element holds 64 columns. Width 100 at unit 0.5 is 200 columns: 100 / 64 / 0.5 = 3.125,
    // rounded up to 4 elements.
    return static_cast<int>(std::ceil(width * (1.0f / 64) / unit));
}

int MapData::InnerCount(float length, float unit) {
    if (!(unit > 0)) return 0;
    return static_cast<int>(std::ceil(length / unit));
}

int MapData::Rows() const { return mMapInfo.empty() ? 0 : static_cast<int>(mMapInfo[0].size()); }

int MapData::Columns() const {
    // The elements may hold more columns than the width spans, or fewer, and the smaller number
    // wins: width 100 at unit 0.5 asks for 200, so 4 elements (256 held) give 200 and 3 elements
    // (192 held) give 192.
    const double held = 64.0 * static_cast<double>(mMapInfo.size());
    if (!(mUnit > 0)) return static_cast<int>(held);
    return static_cast<int>(std::clamp(std::ceil(static_cast<double>(mWidth / mUnit)), 0.0, held));
}

bool MapData::IsFilled(int col, int row) const {
    if (col < 0 || row < 0 || col >= Columns() || row >= Rows()) return false;
    // Column 130 is bit 2 of element 2, since 130 = 2 * 64 + 2; bit 0 is the lowest.
    const auto word = static_cast<uint64_t>(mMapInfo[static_cast<size_t>(col / 64)][static_cast<size_t>(row)]);
    return (word >> (col % 64)) & 1u;
}

sys::Result<MapData> ReadMapData(std::string_view bytes) {
    auto doc = nrbf::ReadNrbf(bytes);
    if (!doc) return doc.error();
    const auto* root = std::get_if<nrbf::ClassObject>(doc->Find(doc->rootId));
    if (!root || root->name != MapData::kClassName) return sys::Fail("the file's root object is not a MapData");
    MapData map;
    float* const fields[] = {&map.mStartX, &map.mStartZ, &map.mWidth, &map.mLength, &map.mUnit};
    for (size_t i = 0; i < std::size(kFloatMembers); ++i) {
        auto f = FloatMember(*root, kFloatMembers[i]);
        if (!f) return f.error();
        *fields[i] = *f;
    }
    if (!(map.mUnit > 0)) return sys::Fail("MapData member mUnit is not positive");
    // Zero is allowed. The extents are not compared with the size of mMapInfo; Columns limits
    // itself to what is held, and Rows does not use mLength.
    if (map.mWidth < 0 || map.mLength < 0) return sys::Fail("MapData has a negative extent");
    const nrbf::Value* info = root->Member("mMapInfo");
    if (!info) return sys::Fail("MapData has no member mMapInfo");
    const nrbf::Value mapInfo = *info;
    auto cells = MapInfo(*doc, mapInfo);
    if (!cells) return cells.error();
    map.mMapInfo = std::move(*cells);
    return map;
}

std::string WriteMapData(const MapData& map) {
    nrbf::NrbfWriter out;
    out.Header(kRootId);
    out.Library(kLibraryId, kLibraryName);
    std::vector<std::string> names = {"mMapInfo"};
    std::vector<nrbf::MemberType> types(1);
    types[0].type = nrbf::BinaryType::SystemClass;
    types[0].className = kMapInfoType;
    for (const char* name : kFloatMembers) {
        names.emplace_back(name);
        nrbf::MemberType single;
        single.type = nrbf::BinaryType::Primitive;
        single.primitive = nrbf::PrimitiveType::Single;
        types.push_back(single);
    }
    out.ClassWithMembersAndTypes(kRootId, MapData::kClassName, names, types, kLibraryId);
    out.Reference(kMapInfoId);
    for (float f : {map.mStartX, map.mStartZ, map.mWidth, map.mLength, map.mUnit}) out.SingleValue(f);
    // The array of rows, then each row it refers to, as the stream orders referenced objects.
    const auto outer = static_cast<int32_t>(map.mMapInfo.size());
    out.JaggedArray(kMapInfoId, outer, nrbf::PrimitiveType::Int64);
    // Row arrays take the ids after the outer array's, so three elements get 4, 5 and 6; both
    // loops must number them alike for the references to resolve.
    for (int32_t k = 0; k < outer; ++k) out.Reference(kMapInfoId + 1 + k);
    for (int32_t k = 0; k < outer; ++k) out.Int64Array(kMapInfoId + 1 + k, map.mMapInfo[static_cast<size_t>(k)]);
    out.End();
    return out.bytes();
}

sys::Result<> SaveMapFile(const std::string& path, const MapData& map) {
    // The whole stream is built in memory before the replacement starts, and a failure to replace
    // the file is returned to the caller.
    return sys::ReplaceFileAtomically(path, WriteMapData(map), sys::Durability::Cached);
}
