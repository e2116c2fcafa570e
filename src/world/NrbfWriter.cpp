// Writing the records of the binary object stream, little-endian.
#include <bit>

#include "world/Nrbf.h"

namespace nrbf {

void NrbfWriter::Byte(uint8_t b) { bytes_.push_back(static_cast<char>(b)); }

// The cast to unsigned keeps the bit pattern, so negative values go out in two's complement: 1
// becomes 01 00 00 00 and -1 becomes four FF bytes.
void NrbfWriter::Int32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(u >> (8 * i)));
}

void NrbfWriter::String(std::string_view text) {
    // The length in 7-bit groups, lowest first, the high bit set on all but the last.
    auto length = static_cast<uint32_t>(text.size());
    // The body runs at least once, so an empty string still gets its length byte of 0. A length of
    // 300 leaves 44 in the low seven bits and 2 above them, giving the bytes AC 02.
    do {
        uint8_t b = length & 0x7F;
        length >>= 7;
        if (length) b |= 0x80;
        Byte(b);
    } while (length);
    bytes_.append(text);
}

void NrbfWriter::Header(int32_t rootId) {
    Byte(static_cast<uint8_t>(RecordType::SerializedStreamHeader));
    Int32(rootId);
    Int32(-1);  // header id
    Int32(1);   // major version
    Int32(0);   // minor version
}

void NrbfWriter::Library(int32_t libraryId, std::string_view name) {
    Byte(static_cast<uint8_t>(RecordType::BinaryLibrary));
    Int32(libraryId);
    String(name);
}

// Names, type bytes and type details go out as three separate runs, so memberNames and memberTypes
// must have the same length and order; only the name count is written. The member values are not
// part of this call: the caller writes them next, in the same order.
void NrbfWriter::ClassWithMembersAndTypes(int32_t objectId, std::string_view className,
                                          const std::vector<std::string>& memberNames,
                                          const std::vector<MemberType>& memberTypes, int32_t libraryId) {
    Byte(static_cast<uint8_t>(RecordType::ClassWithMembersAndTypes));
    Int32(objectId);
    String(className);
    Int32(static_cast<int32_t>(memberNames.size()));
    for (const auto& name : memberNames) String(name);
    for (const auto& type : memberTypes) Byte(static_cast<uint8_t>(type.type));
    for (const auto& type : memberTypes) {
        // A detail is written only for the types that need one, in member order. The default case
        // adds no bytes, because the type byte already says everything.
        switch (type.type) {
            case BinaryType::Primitive:
            case BinaryType::PrimitiveArray: Byte(static_cast<uint8_t>(type.primitive)); break;
            case BinaryType::SystemClass: String(type.className); break;
            case BinaryType::Class:
                String(type.className);
                Int32(type.libraryId);
                break;
            default: break;
        }
    }
    Int32(libraryId);
}

// Only the raw four bytes go out, with no record type in front, since the member's type was
// declared in the class record. 1.0f is 0x3F800000 and is written 00 00 80 3F.
void NrbfWriter::SingleValue(float value) { Int32(static_cast<int32_t>(std::bit_cast<uint32_t>(value))); }

void NrbfWriter::Reference(int32_t id) {
    Byte(static_cast<uint8_t>(RecordType::MemberReference));
    Int32(id);
}

void NrbfWriter::Null() { Byte(static_cast<uint8_t>(RecordType::ObjectNull)); }

// Writes the array's head only. The caller must follow it with records for `length` elements, for
// instance from Int64Array, Reference or Null.
void NrbfWriter::JaggedArray(int32_t objectId, int32_t length, PrimitiveType elementType) {
    Byte(static_cast<uint8_t>(RecordType::BinaryArray));
    Int32(objectId);
    Byte(static_cast<uint8_t>(BinaryArrayType::Jagged));
    Int32(1);  // rank
    Int32(length);
    Byte(static_cast<uint8_t>(BinaryType::PrimitiveArray));
    Byte(static_cast<uint8_t>(elementType));
}

void NrbfWriter::Int64Array(int32_t objectId, const std::vector<int64_t>& values) {
    Byte(static_cast<uint8_t>(RecordType::ArraySinglePrimitive));
    Int32(objectId);
    Int32(static_cast<int32_t>(values.size()));
    Byte(static_cast<uint8_t>(PrimitiveType::Int64));
    const size_t at = bytes_.size();
    // Growing the buffer once lets the loop store bytes by position instead of appending them.
    // Byte b of element i lands at at + 8 * i + b, lowest byte first.
    bytes_.resize(at + 8 * values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const auto u = static_cast<uint64_t>(values[i]);
        for (int b = 0; b < 8; ++b) bytes_[at + 8 * i + static_cast<size_t>(b)] = static_cast<char>(u >> (8 * b));
    }
}

void NrbfWriter::End() { Byte(static_cast<uint8_t>(RecordType::MessageEnd)); }

}  // namespace nrbf
