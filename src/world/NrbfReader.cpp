// Reading the binary object stream. One pass from the header to the end record; a Cursor checks
// each read against the bytes left, and a Reader keeps the objects, the class metadata that later
// ClassWithId records point back to, and the budget of array elements.
//
// Call flow: ReadNrbf -> Reader::Stream -> TopRecord (per record) -> ClassRecord / ArrayRecord /
// StringRecord; member values and array elements go through Value -> ValueRecord, which reads
// an inline object with one more level of nesting.
#include <bit>
#include <cstring>
#include <limits>

#include "world/Nrbf.h"

namespace nrbf {

// Names and values are parallel lists, and the search stops at the shorter one. The first match
// wins. The pointer leads into this object's own values, so it lasts only as long as they are left
// unchanged.
const Value* ClassObject::Member(std::string_view memberName) const {
    for (size_t i = 0; i < memberNames.size() && i < values.size(); ++i)
        if (memberNames[i] == memberName) return &values[i];
    return nullptr;
}

// The pointer leads into the map and stays valid while that entry exists. An id that no record
// defined gives null, which is how a dangling reference shows itself, since reading does not
// resolve references.
const Object* Document::Find(int32_t id) const {
    const auto it = objects.find(id);
    return it == objects.end() ? nullptr : &it->second;
}

namespace {

std::string At(size_t offset) { return " at offset " + std::to_string(offset); }

// A read position over borrowed bytes. pos_ must not pass the end, because left() subtracts
// unsigned values and would wrap. U8, Raw and Skip move without a check, so a Need for at least as
// many bytes has to come first; Int32, Byte and String do that themselves.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    size_t offset() const { return pos_; }
    size_t left() const { return bytes_.size() - pos_; }

    sys::Result<> Need(size_t n, const char* what) const {
        // Comparing n with what is left, and not pos_ + n with the size, keeps a huge n from
        // overflowing the sum.
        if (n <= left()) return {};
        return sys::Fail(std::string("truncated: ") + what + " needs " + std::to_string(n) + " bytes" + At(pos_) +
                         ", " + std::to_string(left()) + " left");
    }
    // Callers have checked Need first.
    uint8_t U8() { return static_cast<uint8_t>(bytes_[pos_++]); }
    // Puts the lowest byte first whatever the machine's own byte order: 2C 01 00 00 gives 0x2C +
    // (0x01 << 8) = 300. Bytes above n stay zero, and n may be at most 8, the width of the result.
    uint64_t Raw(size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint64_t{static_cast<uint8_t>(bytes_[pos_ + i])} << (8 * i);
        pos_ += n;
        return v;
    }
    const char* Here() const { return bytes_.data() + pos_; }
    void Skip(size_t n) { pos_ += n; }

    sys::Result<int32_t> Int32(const char* what) {
        if (auto ok = Need(4, what); !ok) return ok.error();
        // The narrowing keeps the bit pattern, so FF FF FF FF comes out as -1. Callers that read
        // counts have to refuse negative values themselves.
        return static_cast<int32_t>(static_cast<uint32_t>(Raw(4)));
    }
    sys::Result<uint8_t> Byte(const char* what) {
        if (auto ok = Need(1, what); !ok) return ok.error();
        return U8();
    }
    // A length-prefixed string: the length in 7-bit groups, lowest first, at most 5 bytes.
    sys::Result<std::string> String(const char* what) {
        // The high bit of a byte says that another follows. AC 02 gives 0x2C = 44 from the first
        // byte and 2 << 7 = 256 from the second, so the length is 300.
        const size_t start = pos_;
        uint32_t length = 0;
        for (int i = 0;; ++i) {
            // The fifth group is shifted by 28; a sixth would be shifted by 35, past the width of
            // `length`.
            if (i == 5) return sys::Fail(std::string("bad length of ") + what + At(start));
            if (auto ok = Need(1, what); !ok) return ok.error();
            const uint8_t b = U8();
            length |= uint32_t{b & 0x7Fu} << (7 * i);
            if ((b & 0x80) == 0) break;
        }
        if (length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
            return sys::Fail(std::string("bad length of ") + what + At(start));
        // The length is checked before the string is built, so a false one costs an error and no
        // allocation.
        if (auto ok = Need(length, what); !ok) return ok.error();
        std::string text(Here(), length);
        pos_ += length;
        return text;
    }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// Bytes of a primitive of fixed size; 0 for those of variable size or none.
size_t FixedSize(PrimitiveType t) {
    // Char, Decimal, String and Null end at 0. ArrayRecord relies on that to refuse arrays of
    // them, as it finds the size of an array by multiplying.
    switch (t) {
        case PrimitiveType::Boolean:
        case PrimitiveType::Byte:
        case PrimitiveType::SByte: return 1;
        case PrimitiveType::Int16:
        case PrimitiveType::UInt16: return 2;
        case PrimitiveType::Int32:
        case PrimitiveType::UInt32:
        case PrimitiveType::Single: return 4;
        case PrimitiveType::Int64:
        case PrimitiveType::UInt64:
        case PrimitiveType::Double:
        case PrimitiveType::TimeSpan:
        case PrimitiveType::DateTime: return 8;
        default: return 0;
    }
}

// The enum has no member with the value 4. Callers ask this before they cast a byte to
// PrimitiveType; Null and String pass here, so places that cannot take them test for them
// separately.
bool KnownPrimitive(uint8_t t) { return t >= 1 && t <= 18 && t != 4; }
bool IsReal(PrimitiveType t) { return t == PrimitiveType::Single || t == PrimitiveType::Double; }

// Sign-extends the signed integer types; the others keep their bit pattern.
int64_t Integer(PrimitiveType t, uint64_t raw) {
    // The cast to the narrow type takes the low bytes and their sign: raw 0xFE is -2 as SByte, but
    // stays 254 as Byte, which goes through the default.
    switch (t) {
        case PrimitiveType::SByte: return static_cast<int8_t>(raw);
        case PrimitiveType::Int16: return static_cast<int16_t>(raw);
        case PrimitiveType::Int32: return static_cast<int32_t>(raw);
        default: return static_cast<int64_t>(raw);
    }
}

double Real(PrimitiveType t, uint64_t raw) {
    // A Single occupies the low 32 bits of raw. Widening it to double is exact, so converting a
    // finite value back to float gives the same number.
    if (t == PrimitiveType::Single) return std::bit_cast<float>(static_cast<uint32_t>(raw));
    return std::bit_cast<double>(raw);
}

// What a class record declares apart from its values. ClassRecord keeps one for each declaring
// record, so that a later ClassWithId can leave out names and types. memberTypes is either empty
// or as long as memberNames.
struct ClassMetadata {
    std::string name;
    int32_t libraryId = 0;
    std::vector<std::string> memberNames;
    std::vector<MemberType> memberTypes;
};

// Reads one stream and is then spent, because Stream moves the document out. Each method leaves
// the cursor just behind what it has read, as the stream has no markers to find the next record
// by. The first error is passed straight up and the partly filled document is dropped.
class Reader {
public:
    // A stream of 100 bytes may claim 264 elements in all; the constant leaves very short streams
    // some room.
    explicit Reader(std::string_view bytes) : in_(bytes), elementBudget_(2 * bytes.size() + 64) {}

    sys::Result<Document> Stream() {
        const size_t start = in_.offset();
        auto type = in_.Byte("the header record");
        if (!type) return type.error();
        if (*type != static_cast<uint8_t>(RecordType::SerializedStreamHeader))
            return sys::Fail("not an object stream: the first record has type " + std::to_string(*type) + At(start));
        // Four 32-bit numbers follow the type byte: root id, header id, major and minor version.
        // One check covers the unchecked reads below.
        if (auto ok = in_.Need(16, "the header record"); !ok) return ok.error();
        doc_.rootId = static_cast<int32_t>(in_.Raw(4));
        in_.Skip(4);  // header id
        const auto major = static_cast<int32_t>(in_.Raw(4));
        const auto minor = static_cast<int32_t>(in_.Raw(4));
        if (major != 1 || minor != 0)
            return sys::Fail("unknown stream version " + std::to_string(major) + "." + std::to_string(minor));
        for (;;) {
            auto end = TopRecord();
            if (!end) return end.error();
            if (*end) break;
        }
        // The root can be tested only now, because its record may come anywhere before the end
        // record. Other references are left as they are.
        if (!doc_.Find(doc_.rootId)) return sys::Fail("the root object " + std::to_string(doc_.rootId) + " is missing");
        return std::move(doc_);
    }

private:
    // One record at the top level; true at the end record.
    sys::Result<bool> TopRecord() {
        const size_t start = in_.offset();
        auto type = in_.Byte("a record");
        if (!type) return type.error();
        const auto record = static_cast<RecordType>(*type);
        // The end record is its type byte alone. Without one the loop in Stream runs on until a
        // read fails, so a stream cut off between records is an error too.
        if (record == RecordType::MessageEnd) return true;
        if (record == RecordType::BinaryLibrary) {
            if (auto ok = Library(); !ok) return ok.error();
            return false;
        }
        // Top-level objects start at depth 0. Their id matters only to a record that holds them
        // inline, so here just the error is used.
        auto id = Object(record, start, 0);
        if (!id) return id.error();
        return false;
    }

    sys::Result<> Library() {
        auto id = in_.Int32("a library id");
        if (!id) return id.error();
        auto name = in_.String("a library name");
        if (!name) return name.error();
        // A library id given again replaces the earlier name, whereas a repeated object id is an
        // error in Register.
        doc_.libraries[*id] = std::move(*name);
        return {};
    }

    // An object record whose type byte has been read; gives the object's id.
    sys::Result<int32_t> Object(RecordType record, size_t start, int depth) {
        // Inline objects recurse through ClassRecord or ArrayRecord, then ValueRecord and back to
        // here, so this limit bounds the call stack. Depth 8 is still read, depth 9 is refused.
        if (depth > kMaxNesting)
            return sys::Fail("objects nest deeper than " + std::to_string(kMaxNesting) + " levels" + At(start));
        switch (record) {
            case RecordType::ClassWithId:
            case RecordType::SystemClassWithMembers:
            case RecordType::ClassWithMembers:
            case RecordType::SystemClassWithMembersAndTypes:
            case RecordType::ClassWithMembersAndTypes: return ClassRecord(record, start, depth);
            case RecordType::BinaryObjectString: return StringRecord(start);
            case RecordType::BinaryArray:
            case RecordType::ArraySinglePrimitive:
            case RecordType::ArraySingleObject:
            case RecordType::ArraySingleString: return ArrayRecord(record, start, depth);
            // `record` was cast from an unchecked byte, so this also catches numbers that are no
            // RecordType. Nulls and references end here when they stand at the top level, where
            // there is no place for a value.
            default:
                return sys::Fail("record type " + std::to_string(static_cast<int>(record)) + " cannot stand here" +
                                 At(start));
        }
    }

    // Objects are registered once their contents have been read, so an inline child enters the
    // document before its parent. emplace leaves an existing entry untouched, and the second
    // definition is reported.
    sys::Result<> Register(int32_t id, nrbf::Object object, size_t start) {
        if (!doc_.objects.emplace(id, std::move(object)).second)
            return sys::Fail("object id " + std::to_string(id) + " is defined twice" + At(start));
        return {};
    }

    sys::Result<int32_t> StringRecord(size_t start) {
        auto id = in_.Int32("a string id");
        if (!id) return id.error();
        auto text = in_.String("a string");
        if (!text) return text.error();
        if (auto ok = Register(*id, std::move(*text), start); !ok) return ok.error();
        return *id;
    }

    // Reads what the stream stores behind a type byte, which depends on the type: one byte for the
    // primitives, a name for a system class, a name and a library id for other classes. The
    // remaining types store nothing. Reading too much or too little here would shift everything
    // that follows.
    sys::Result<MemberType> AdditionalInfo(BinaryType type) {
        MemberType member;
        member.type = type;
        switch (type) {
            case BinaryType::Primitive:
            case BinaryType::PrimitiveArray: {
                const size_t at = in_.offset();
                auto p = in_.Byte("a primitive type");
                if (!p) return p.error();
                // Null is refused in both cases and String only as an array's element type, so a
                // single member may still be declared as a primitive String; Primitive reads that
                // as text.
                if (!KnownPrimitive(*p) || *p == static_cast<uint8_t>(PrimitiveType::Null) ||
                    (type == BinaryType::PrimitiveArray && *p == static_cast<uint8_t>(PrimitiveType::String)))
                    return sys::Fail("unknown primitive type " + std::to_string(*p) + At(at));
                member.primitive = static_cast<PrimitiveType>(*p);
                break;
            }
            case BinaryType::SystemClass: {
                auto name = in_.String("a class name");
                if (!name) return name.error();
                member.className = std::move(*name);
                break;
            }
            case BinaryType::Class: {
                auto name = in_.String("a class name");
                if (!name) return name.error();
                auto library = in_.Int32("a library id");
                if (!library) return library.error();
                member.className = std::move(*name);
                member.libraryId = *library;
                break;
            }
            default: break;
        }
        return member;
    }

    sys::Result<BinaryType> ReadBinaryType() {
        const size_t at = in_.offset();
        auto t = in_.Byte("a member type");
        if (!t) return t.error();
        // The enum runs from 0 to PrimitiveArray without a gap, so one comparison is enough before
        // the cast.
        if (*t > static_cast<uint8_t>(BinaryType::PrimitiveArray))
            return sys::Fail("unknown member type " + std::to_string(*t) + At(at));
        return static_cast<BinaryType>(*t);
    }

    // Gets the class layout in one of two ways, then reads one value per member in the order of
    // the names. ClassWithId borrows the layout of an earlier record, and the other four record
    // types spell out their own and store it for later use. The values are read the same way in
    // both cases.
    sys::Result<int32_t> ClassRecord(RecordType record, size_t start, int depth) {
        auto id = in_.Int32("a class object id");
        if (!id) return id.error();
        ClassMetadata meta;
        if (record == RecordType::ClassWithId) {
            auto metadataId = in_.Int32("a metadata id");
            if (!metadataId) return metadataId.error();
            const auto it = metadata_.find(*metadataId);
            if (it == metadata_.end())
                return sys::Fail("class object " + std::to_string(*id) + " refers to unknown class metadata " +
                                 std::to_string(*metadataId) + At(start));
            // This has to be a copy: the names and types are moved into the object at the end,
            // while the stored layout must remain for further records.
            meta = it->second;
        } else {
            auto name = in_.String("a class name");
            if (!name) return name.error();
            meta.name = std::move(*name);
            auto count = in_.Int32("a member count");
            if (!count) return count.error();
            // Every member name takes at least one byte.
            if (*count < 0 || static_cast<size_t>(*count) > in_.left())
                return sys::Fail("class " + meta.name + " claims " + std::to_string(*count) + " members with " +
                                 std::to_string(in_.left()) + " bytes left" + At(start));
            // Because the count has been checked against the bytes left, this reservation stays in
            // proportion to the stream.
            meta.memberNames.reserve(static_cast<size_t>(*count));
            for (int32_t i = 0; i < *count; ++i) {
                auto member = in_.String("a member name");
                if (!member) return member.error();
                meta.memberNames.push_back(std::move(*member));
            }
            // Without types, MemberValue is given a null type and expects a full record for each
            // member.
            const bool typed = record == RecordType::SystemClassWithMembersAndTypes ||
                               record == RecordType::ClassWithMembersAndTypes;
            if (typed) {
                if (auto ok = in_.Need(static_cast<size_t>(*count), "member types"); !ok) return ok.error();
                std::vector<BinaryType> types;
                types.reserve(static_cast<size_t>(*count));
                // All type bytes come first and their additional info follows in the same order,
                // hence two loops. Two Single members are stored as 00 00 0B 0B, not as 00 0B 00
                // 0B.
                for (int32_t i = 0; i < *count; ++i) {
                    auto t = ReadBinaryType();
                    if (!t) return t.error();
                    types.push_back(*t);
                }
                for (BinaryType t : types) {
                    auto info = AdditionalInfo(t);
                    if (!info) return info.error();
                    meta.memberTypes.push_back(std::move(*info));
                }
            }
            // System class records carry no library id, so theirs stays 0.
            if (record == RecordType::ClassWithMembers || record == RecordType::ClassWithMembersAndTypes) {
                auto library = in_.Int32("a library id");
                if (!library) return library.error();
                if (!doc_.libraries.count(*library))
                    return sys::Fail("class " + meta.name + " names library " + std::to_string(*library) +
                                     ", which no record defined" + At(start));
                meta.libraryId = *library;
            }
            // The layout is stored before the values are read, because an object inline among
            // those values may already be a ClassWithId that points to this record. Objects read
            // from a ClassWithId are not entered, so later records must name the declaring one.
            metadata_[*id] = meta;
        }
        ClassObject object;
        object.values.reserve(meta.memberNames.size());
        for (size_t i = 0; i < meta.memberNames.size(); ++i) {
            // The list of types is empty or complete, so the index is in range whenever it is
            // used.
            const MemberType* type = meta.memberTypes.empty() ? nullptr : &meta.memberTypes[i];
            auto value = MemberValue(type, depth);
            if (!value) return value.error();
            object.values.push_back(std::move(*value));
        }
        // The moves must wait until the loop is done, as it reads names and types from meta.
        object.name = std::move(meta.name);
        object.libraryId = meta.libraryId;
        object.memberNames = std::move(meta.memberNames);
        object.memberTypes = std::move(meta.memberTypes);
        if (auto ok = Register(*id, std::move(object), start); !ok) return ok.error();
        return *id;
    }

    // Reads the bare value with no type byte in front; the type comes from the member's
    // declaration or from the caller. Text goes to `text`, floating-point numbers to `real` and
    // the rest to `integer`. Callers refuse Null beforehand, so each type that gets past the two
    // text cases has a fixed size.
    sys::Result<Value> Primitive(PrimitiveType type) {
        Value v;
        v.kind = Value::Kind::Primitive;
        v.primitive = type;
        if (type == PrimitiveType::String || type == PrimitiveType::Decimal) {
            auto text = in_.String("a primitive value");
            if (!text) return text.error();
            v.text = std::move(*text);
            return v;
        }
        if (type == PrimitiveType::Char) {
            // One character in UTF-8: its first byte says how many follow.
            auto first = in_.Byte("a character");
            if (!first) return first.error();
            // A first byte of 0x41 stands alone, 0xC3 takes one more byte, 0xE2 two and 0xF0
            // three. The following bytes are copied without a look at their form.
            const size_t more = *first < 0x80 ? 0 : *first >= 0xF0 ? 3 : *first >= 0xE0 ? 2 : 1;
            if (auto ok = in_.Need(more, "a character"); !ok) return ok.error();
            v.text.assign(1, static_cast<char>(*first));
            v.text.append(in_.Here(), more);
            in_.Skip(more);
            return v;
        }
        const size_t size = FixedSize(type);
        if (auto ok = in_.Need(size, "a primitive value"); !ok) return ok.error();
        const uint64_t raw = in_.Raw(size);
        if (IsReal(type)) v.real = Real(type, raw);
        else v.integer = Integer(type, raw);
        return v;
    }

    // A member value: raw for a primitive member, otherwise a record.
    sys::Result<Value> MemberValue(const MemberType* type, int depth) {
        if (type && type->type == BinaryType::Primitive) return Primitive(type->primitive);
        // A member has room for exactly one value, so no run length is passed and a run of nulls
        // becomes an error.
        return ValueRecord(depth, nullptr);
    }

    // A value written as a record. Runs of nulls are allowed only where `nullRun` takes them (in
    // arrays): it receives the run's length and the value given is a null.
    sys::Result<Value> ValueRecord(int depth, int64_t* nullRun) {
        size_t start = in_.offset();
        auto type = in_.Byte("a value record");
        if (!type) return type.error();
        auto record = static_cast<RecordType>(*type);
        if (record == RecordType::BinaryLibrary) {
            // A library record may come just before the class record that first names it.
            if (auto ok = Library(); !ok) return ok.error();
            // `start` moves on to the value's own record, so that errors name its offset and not
            // that of the library. Only one library record is taken; a second one would reach
            // Object and be refused there.
            start = in_.offset();
            type = in_.Byte("a value record");
            if (!type) return type.error();
            record = static_cast<RecordType>(*type);
        }
        Value v;
        switch (record) {
            // A Value is a null as long as nothing has been set in it.
            case RecordType::ObjectNull: return v;
            case RecordType::ObjectNullMultiple256:
            case RecordType::ObjectNullMultiple: {
                if (!nullRun) return sys::Fail("a run of nulls stands for a class member" + At(start));
                int64_t count = 0;
                if (record == RecordType::ObjectNullMultiple256) {
                    auto n = in_.Byte("a null count");
                    if (!n) return n.error();
                    count = *n;
                } else {
                    auto n = in_.Int32("a null count");
                    if (!n) return n.error();
                    count = *n;
                }
                // A count of 0 must not get through: ArrayRecord takes a run of 0 to mean that a
                // single value was read, and would add an element.
                if (count < 1) return sys::Fail("a run of " + std::to_string(count) + " nulls" + At(start));
                *nullRun = count;
                return v;
            }
            case RecordType::MemberReference: {
                auto id = in_.Int32("a reference");
                if (!id) return id.error();
                v.kind = Value::Kind::Reference;
                // The id is not looked up, because its object may be defined further on in the
                // stream.
                v.reference = *id;
                return v;
            }
            case RecordType::MemberPrimitiveTyped: {
                const size_t at = in_.offset();
                auto p = in_.Byte("a primitive type");
                if (!p) return p.error();
                if (!KnownPrimitive(*p) || *p == static_cast<uint8_t>(PrimitiveType::Null) ||
                    *p == static_cast<uint8_t>(PrimitiveType::String))
                    return sys::Fail("unknown primitive type " + std::to_string(*p) + At(at));
                return Primitive(static_cast<PrimitiveType>(*p));
            }
            default: {
                // This is the one place where the depth grows. The caller gets the same kind of
                // value as for a MemberReference and need not know where the object was written.
                auto id = Object(record, start, depth + 1);
                if (!id) return id.error();
                v.kind = Value::Kind::Reference;
                v.reference = *id;
                return v;
            }
        }
    }

    sys::Result<> Spend(int64_t elements, size_t start) {
        // Testing before subtracting keeps the budget from going below zero, and a refused claim
        // leaves it unchanged.
        if (elements > elementBudget_)
            return sys::Fail("arrays claim more elements than the stream can hold" + At(start));
        elementBudget_ -= elements;
        return {};
    }

    // Reduces four record types to a length and an element type, then reads the elements by one of
    // two paths. BinaryArray states its kind, rank and element type; the ArraySingle records imply
    // most of that. Primitive elements are packed without type bytes, all others are records. An
    // array of Int64 arrays takes the second path: each item is a reference, and each inner array
    // is an object of its own.
    sys::Result<int32_t> ArrayRecord(RecordType record, size_t start, int depth) {
        auto id = in_.Int32("an array id");
        if (!id) return id.error();
        int32_t length = 0;
        MemberType element;
        if (record == RecordType::BinaryArray) {
            const size_t at = in_.offset();
            auto kind = in_.Byte("an array kind");
            if (!kind) return kind.error();
            if (*kind > static_cast<uint8_t>(BinaryArrayType::RectangularOffset))
                return sys::Fail("unknown array kind " + std::to_string(*kind) + At(at));
            auto rank = in_.Int32("an array rank");
            if (!rank) return rank.error();
            // The stream holds one length per dimension, so a fixed rank of 1 means that a single
            // length follows, and at most one lower bound.
            if (*rank != 1) return sys::Fail("arrays of rank " + std::to_string(*rank) + " are not read" + At(start));
            auto len = in_.Int32("an array length");
            if (!len) return len.error();
            length = *len;
            const auto arrayKind = static_cast<BinaryArrayType>(*kind);
            if (arrayKind == BinaryArrayType::SingleOffset || arrayKind == BinaryArrayType::JaggedOffset ||
                arrayKind == BinaryArrayType::RectangularOffset) {
                // The bound is read only to move past it; items are indexed from 0 whatever it
                // says.
                auto lower = in_.Int32("a lower bound");
                if (!lower) return lower.error();
            }
            auto t = ReadBinaryType();
            if (!t) return t.error();
            auto info = AdditionalInfo(*t);
            if (!info) return info.error();
            element = std::move(*info);
        } else {
            auto len = in_.Int32("an array length");
            if (!len) return len.error();
            length = *len;
            if (record == RecordType::ArraySinglePrimitive) {
                element.type = BinaryType::Primitive;
                const size_t at = in_.offset();
                auto p = in_.Byte("a primitive type");
                if (!p) return p.error();
                // Testing the size as well refuses Char, Decimal, String and Null at the byte that
                // names them.
                if (!KnownPrimitive(*p) || FixedSize(static_cast<PrimitiveType>(*p)) == 0)
                    return sys::Fail("arrays of primitive type " + std::to_string(*p) + " are not read" + At(at));
                element.primitive = static_cast<PrimitiveType>(*p);
            } else {
                // Both types lead to the loop over records below.
                element.type = record == RecordType::ArraySingleString ? BinaryType::String : BinaryType::Object;
            }
        }
        // A negative length has to be refused before the casts to size_t below, which would turn
        // it into an enormous one.
        if (length < 0) return sys::Fail("array " + std::to_string(*id) + " has length " + std::to_string(length) + At(start));
        // Every element takes at least one byte: a larger length cannot be true of this stream.
        if (static_cast<size_t>(length) > in_.left())
            return sys::Fail("array " + std::to_string(*id) + " claims " + std::to_string(length) + " elements with " +
                             std::to_string(in_.left()) + " bytes left" + At(start));
        // The test above looks at one array alone, and nested arrays could each claim the same
        // remaining bytes. The budget adds up the claims of the whole stream before memory is set
        // aside.
        if (auto ok = Spend(length, start); !ok) return ok.error();

        ArrayObject array;
        if (element.type == BinaryType::Primitive) {
            const size_t size = FixedSize(element.primitive);
            // A BinaryArray gets here with an element type whose size has not been tested yet; for
            // ArraySinglePrimitive that was done above.
            if (size == 0) return sys::Fail("arrays of primitive type " + std::to_string(static_cast<int>(element.primitive)) +
                                            " are not read" + At(start));
            // One check for the whole block, made before the vectors grow, covers the unchecked
            // reads in each branch: 1000 elements of Int64 need 8000 bytes.
            if (auto ok = in_.Need(size * static_cast<size_t>(length), "array elements"); !ok) return ok.error();
            array.primitive = true;
            array.elementType = element.primitive;
            if (IsReal(element.primitive)) {
                array.reals.resize(static_cast<size_t>(length));
                for (auto& r : array.reals) r = Real(element.primitive, in_.Raw(size));
            } else if (element.primitive == PrimitiveType::Int64 || element.primitive == PrimitiveType::UInt64) {
                array.integers.resize(static_cast<size_t>(length));
                // On a little-endian machine the stored bytes already have the layout of int64_t,
                // so they are copied in one go. UInt64 shares this path and keeps its bit pattern.
                if constexpr (std::endian::native == std::endian::little) {
                    // An empty vector may give a null data pointer, which memcpy must not be
                    // handed even for zero bytes.
                    if (length > 0) std::memcpy(array.integers.data(), in_.Here(), 8 * static_cast<size_t>(length));
                    in_.Skip(8 * static_cast<size_t>(length));
                } else {
                    for (auto& v : array.integers) v = static_cast<int64_t>(in_.Raw(8));
                }
            } else {
                array.integers.resize(static_cast<size_t>(length));
                for (auto& v : array.integers) v = Integer(element.primitive, in_.Raw(size));
            }
        } else {
            // The loop counts elements and not records, since a run fills several at once: a
            // length of 10 may be written as a reference, a run of 8 nulls and another reference.
            while (array.items.size() < static_cast<size_t>(length)) {
                const size_t at = in_.offset();
                int64_t run = 0;
                auto v = ValueRecord(depth, &run);
                if (!v) return v.error();
                // `run` is still 0 unless ValueRecord met a run of nulls.
                if (run == 0) {
                    array.items.push_back(std::move(*v));
                    continue;
                }
                // The run is compared with the free places before the vector grows: with 4 of 10
                // elements read, a run of 7 exceeds the 6 that are left.
                if (run > static_cast<int64_t>(length) - static_cast<int64_t>(array.items.size()))
                    return sys::Fail("a run of " + std::to_string(run) + " nulls overruns array " + std::to_string(*id) + At(at));
                // The added elements are default Values, which are nulls.
                array.items.resize(array.items.size() + static_cast<size_t>(run));
            }
        }
        if (auto ok = Register(*id, std::move(array), start); !ok) return ok.error();
        return *id;
    }

    Cursor in_;
    Document doc_;
    // Keyed by the object id of the record that declared the class.
    std::unordered_map<int32_t, ClassMetadata> metadata_;
    // Shared by all arrays of the stream and not refilled when one has been read.
    int64_t elementBudget_;
};

}  // namespace

// The bytes have to live only for the duration of this call, as the Document holds copies of all
// names, texts and numbers.
sys::Result<Document> ReadNrbf(std::string_view bytes) { return Reader(bytes).Stream(); }

}  // namespace nrbf
