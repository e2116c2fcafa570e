#pragma once
// The binary object stream that walk-map files are stored in: a header record, library records,
// class records with their member names and types, arrays, strings, nulls and an end record.
//
// ReadNrbf turns a stream into a Document: every object the stream defines, by its object id,
// with member values that are primitives, strings, nulls or references to other objects (an
// object written inline where a value stands is registered like any other, and its place holds a
// reference to it). Nothing after the end record is read.
//
// Hostile input: every record is checked against the bytes that remain before it is read; counts
// are checked against what the rest of the stream can hold before anything is allocated for them
// (an array may claim no more elements than there are bytes left, and all arrays together, with
// their runs of nulls, no more than twice the stream's size); inline objects nest at most
// kMaxNesting levels deep; every malformed record gives an error that names it and its offset.
// Multi-dimensional arrays, method calls and arrays of Char or Decimal are refused: no map holds
// them.
//
// NrbfWriter writes the records a walk map needs, in the order the stream expects them.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/sys/Result.h"

namespace nrbf {

enum class RecordType : uint8_t {
    SerializedStreamHeader = 0,
    ClassWithId = 1,
    SystemClassWithMembers = 2,
    ClassWithMembers = 3,
    SystemClassWithMembersAndTypes = 4,
    ClassWithMembersAndTypes = 5,
    BinaryObjectString = 6,
    BinaryArray = 7,
    MemberPrimitiveTyped = 8,
    MemberReference = 9,
    ObjectNull = 10,
    MessageEnd = 11,
    BinaryLibrary = 12,
    ObjectNullMultiple256 = 13,
    ObjectNullMultiple = 14,
    ArraySinglePrimitive = 15,
    ArraySingleObject = 16,
    ArraySingleString = 17,
};

enum class BinaryType : uint8_t {
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

enum class PrimitiveType : uint8_t {
    Boolean = 1,
    Byte = 2,
    Char = 3,
    Decimal = 5,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    TimeSpan = 12,
    DateTime = 13,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
    Null = 17,
    String = 18,
};

enum class BinaryArrayType : uint8_t { Single = 0, Jagged = 1, Rectangular = 2, SingleOffset = 3, JaggedOffset = 4,
                                       RectangularOffset = 5 };

constexpr int kMaxNesting = 8;

struct MemberType {
    BinaryType type = BinaryType::Object;
    PrimitiveType primitive = PrimitiveType::Null;  // for Primitive and PrimitiveArray
    std::string className;                          // for SystemClass and Class
    int32_t libraryId = 0;                          // for Class
};

// One member value or array element. Integers (and Boolean, TimeSpan, DateTime, and UInt64 as
// its bit pattern) are in `integer`, Single and Double in `real`.
struct Value {
    enum class Kind { Null, Primitive, String, Reference };
    Kind kind = Kind::Null;
    PrimitiveType primitive = PrimitiveType::Null;
    int64_t integer = 0;
    double real = 0;
    std::string text;
    int32_t reference = 0;
};

struct ClassObject {
    std::string name;
    int32_t libraryId = 0;  // 0 for system classes
    std::vector<std::string> memberNames;
    std::vector<MemberType> memberTypes;  // empty for classes written without member types
    std::vector<Value> values;
    // The member's value, or null when the class has no member of that name.
    const Value* Member(std::string_view memberName) const;
};

struct ArrayObject {
    // A primitive array keeps its elements in `integers` or `reals` by its element type; an array of
    // objects or strings keeps them in `items`.
    bool primitive = false;
    PrimitiveType elementType = PrimitiveType::Null;
    std::vector<int64_t> integers;
    std::vector<double> reals;
    std::vector<Value> items;
};

using Object = std::variant<ClassObject, ArrayObject, std::string>;

struct Document {
    int32_t rootId = 0;
    std::unordered_map<int32_t, Object> objects;
    std::unordered_map<int32_t, std::string> libraries;
    // The object a reference names, or null.
    const Object* Find(int32_t id) const;
};

sys::Result<Document> ReadNrbf(std::string_view bytes);

// Writes records into a byte string, little-endian as the stream is.
class NrbfWriter {
public:
    void Header(int32_t rootId);
    void Library(int32_t libraryId, std::string_view name);
    // A class record with member names and types; its member values follow through the calls below.
    void ClassWithMembersAndTypes(int32_t objectId, std::string_view className,
                                  const std::vector<std::string>& memberNames, const std::vector<MemberType>& memberTypes,
                                  int32_t libraryId);
    void SingleValue(float value);
    void Reference(int32_t id);
    void Null();
    // A one-dimensional array of arrays of one primitive type; its elements follow.
    void JaggedArray(int32_t objectId, int32_t length, PrimitiveType elementType);
    void Int64Array(int32_t objectId, const std::vector<int64_t>& values);
    void End();

    const std::string& bytes() const { return bytes_; }

private:
    void Byte(uint8_t b);
    void Int32(int32_t v);
    void String(std::string_view text);
    std::string bytes_;
};

}  // namespace nrbf
