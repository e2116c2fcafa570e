// Index:
//   Encoder   table -> message: fields by name, arrays, maps, scalar checks
//   Decoder   message -> table: set fields (or all, with defaults), arrays, maps, enum names
//
// Tables are read with raw access and lua_next only, so no metamethod runs and nothing raises but
// memory exhaustion. Error texts are built from the subject ("field 'hp' of game.Stats"), what it
// expects, and the path from the top message once the failure has unwound ("at stats.hp").
#include "platform/luabind/PbcCodec.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

extern "C" {
#include <lua.h>
}

namespace luabind {

namespace gp = google::protobuf;
using FD = gp::FieldDescriptor;

namespace {

// Reads one code point per turn: the lead byte gives the count of continuation bytes and the top
// bits, and each continuation byte adds six more. E2 82 AC starts with cp = 2, goes to 0x82 and
// ends at 0x20AC. Empty text passes.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence takes extra + 1 bytes from i on. A lone C3 at the end leaves 1 byte, and 1
        // <= 1 refuses it before the loop below could read past the text.
        if (s.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Indexed by the number of continuation bytes, kMin holds the smallest code point that
        // needs that length, so overlong forms fail: C0 80 decodes to 0, below 0x80. Surrogates
        // and values above 0x10FFFF are not legal UTF-8 either.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// The wording mirrors what Read accepts, so the two have to change together. The 64-bit types name
// no range because a Lua integer is itself 64 bits wide.
const char* Expectation(const FD* f) {
    switch (f->cpp_type()) {
        case FD::CPPTYPE_INT32: return "an integer in int32 range";
        case FD::CPPTYPE_UINT32: return "an integer in uint32 range";
        case FD::CPPTYPE_INT64:
        case FD::CPPTYPE_UINT64: return "an integer";
        case FD::CPPTYPE_DOUBLE: return "a number";
        case FD::CPPTYPE_FLOAT: return "a number in float range";
        case FD::CPPTYPE_BOOL: return "a boolean";
        case FD::CPPTYPE_STRING: return f->type() == FD::TYPE_BYTES ? "a string (bytes)" : "a string";
        case FD::CPPTYPE_ENUM: return "an enum name or number";
        case FD::CPPTYPE_MESSAGE: return "a table";
    }
    return "a value";
}

// What a Lua value is, for error texts; no Lua allocation.
std::string Got(lua_State* L, int index) {
    const int t = lua_type(L, index);
    // Numbers are formatted here because lua_tolstring would rewrite the stack slot as a string,
    // which allocates in Lua and could raise.
    if (t == LUA_TNUMBER) {
        char text[64];
        if (lua_isinteger(L, index)) {
            std::snprintf(text, sizeof text, "number %lld", static_cast<long long>(lua_tointeger(L, index)));
        } else {
            std::snprintf(text, sizeof text, "number %.14g", lua_tonumber(L, index));
        }
        return text;
    }
    if (t == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        std::string shown(s, std::min<size_t>(len, 40));
        return "string '" + shown + (len > 40 ? "...'" : "'");
    }
    return lua_typename(L, t);
}

std::string FieldSubject(const FD* f) {
    return "field '" + f->name() + "' of " + f->containing_type()->full_name();
}

// One scalar read from Lua, checked against its field's type.
struct Scalar {
    // Read fills the member that fits the field's type and Store picks the same one: i carries
    // integers and enum numbers, d both floating types.
    int64_t i = 0;
    double d = 0;
    bool b = false;
    // Borrowed from the Lua string, so it holds while that value is on the stack; Store copies the
    // bytes before the caller pops it.
    const char* s = nullptr;
    size_t len = 0;
};

// Message walks a table and gives each value to Field, which passes it to Map or Element; Element
// goes back into Message for a nested table, or runs Read and then Store for a scalar. The first
// failure sets error_ and ends the walk, and the callers add path segments while returning. An
// instance is good for one walk, since depth_ is not wound back after a failure.
class Encoder {
public:
    explicit Encoder(lua_State* L) : L_(L) {}

    // The index must be absolute, because the pushes below would shift a relative one, and must
    // refer to a table, because lua_next does not check. On success the stack is back at its entry
    // height; on failure it is left as it stands for Encode to trim, and msg may be partly filled.
    bool Message(int index, gp::Message& msg) {
        // The top message counts as 1, so it and 100 levels below it pass. Six slots cover the key
        // and value here plus another pair, or an array element, in Field or Map. A stack that
        // cannot grow ends in the same error.
        if (++depth_ > PbcCodec::kMaxDepth + 1 || !lua_checkstack(L_, 6)) {
            Fail(msg.GetDescriptor()->full_name() + " nests deeper than " + std::to_string(PbcCodec::kMaxDepth) +
                 " messages (a table that contains itself?)");
            return false;
        }
        const gp::Descriptor* type = msg.GetDescriptor();
        const gp::Reflection* r = msg.GetReflection();
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {  // [-2] key, [-1] value
            const int value = lua_gettop(L_);
            // The type is tested before lua_tolstring, which would turn a number key into a string
            // in place and confuse the next lua_next.
            if (lua_type(L_, value - 1) != LUA_TSTRING) {
                Fail("table for " + type->full_name() + " has a key of type " +
                     std::string(lua_typename(L_, lua_type(L_, value - 1))) + "; fields are named by strings");
                return false;
            }
            size_t len = 0;
            const char* name = lua_tolstring(L_, value - 1, &len);
            const FD* f = type->FindFieldByName(std::string(name, len));
            if (f == nullptr) {
                Fail(type->full_name() + " has no field '" + std::string(name, len) + "'");
                return false;
            }
            // Setting a second member of a oneof would silently clear the first, and lua_next has
            // no fixed order, so the survivor would be a matter of chance. A proto3 optional field
            // has no real oneof and skips this test.
            if (const gp::OneofDescriptor* oneof = f->real_containing_oneof(); oneof != nullptr && r->HasOneof(msg, oneof)) {
                Fail("fields '" + r->GetOneofFieldDescriptor(msg, oneof)->name() + "' and '" + f->name() + "' of " +
                     type->full_name() + " are both in oneof '" + oneof->name() + "'");
                return false;
            }
            if (!Field(value, msg, f)) {
                Prefix(f->name());
                return false;
            }
            // Drops the value but keeps the key, from which lua_next continues. At the end
            // lua_next pops that key itself.
            lua_settop(L_, value - 1);
        }
        --depth_;
        return true;
    }

    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

private:
    bool Field(int index, gp::Message& msg, const FD* f) {
        // Maps go first: a map field also counts as repeated and would otherwise have to be an
        // array.
        if (f->is_map()) return Map(index, msg, f);
        if (!f->is_repeated()) return Element(index, msg, f, false, FieldSubject(f));
        if (lua_type(L_, index) != LUA_TTABLE) {
            Fail(FieldSubject(f) + " expects an array table, got " + Got(L_, index));
            return false;
        }
        // With holes in a table its raw length can be one of several borders, so the entries are
        // counted as well. {1, 2, x = 3} has length 2 but 3 entries and is refused; an empty table
        // passes and adds nothing.
        const lua_Unsigned n = lua_rawlen(L_, index);
        lua_Unsigned entries = 0;
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            ++entries;
            lua_pop(L_, 1);
        }
        if (entries != n) {
            Fail(FieldSubject(f) + " expects an array table (keys 1.." + std::to_string(n) + " without holes), got " +
                 std::to_string(entries) + " entries");
            return false;
        }
        // Equal counts do not rule out a hole: {1, nil, 3, x = 4} may have length 3 and 3 entries.
        // Slot 2 then reads as nil, which Element refuses for whatever type the field has.
        for (lua_Unsigned i = 1; i <= n; ++i) {
            lua_rawgeti(L_, index, static_cast<lua_Integer>(i));
            if (!Element(lua_gettop(L_), msg, f, true, FieldSubject(f))) {
                Prefix("[" + std::to_string(i) + "]");
                return false;
            }
            lua_pop(L_, 1);
        }
        return true;
    }

    // Reflection shows a map field as repeated entry messages, so each Lua pair appends an entry
    // and then sets its key and value as two singular fields. Keys are not converted: the string
    // "7" does not fit an int32 key.
    bool Map(int index, gp::Message& msg, const FD* f) {
        const gp::Descriptor* entryType = f->message_type();
        const FD* keyField = entryType->map_key();
        const FD* valueField = entryType->map_value();
        if (lua_type(L_, index) != LUA_TTABLE) {
            Fail(FieldSubject(f) + " expects a table (map), got " + Got(L_, index));
            return false;
        }
        const gp::Reflection* r = msg.GetReflection();
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {  // [-2] key, [-1] value
            const int value = lua_gettop(L_);
            gp::Message* entry = r->AddMessage(&msg, f);
            // The key and value fields belong to the entry type, so the subject names the map
            // field instead. A bad key is already shown by the message and gets no path segment; a
            // bad value gets one, as in bag["sword"].
            if (!Element(value - 1, *entry, keyField, false, "key of map " + FieldSubject(f))) return false;
            if (!Element(value, *entry, valueField, false, "value of map " + FieldSubject(f))) {
                Prefix(KeyText(value - 1));
                return false;
            }
            lua_settop(L_, value - 1);
        }
        return true;
    }

    // With add set the value is appended to a repeated field, otherwise it sets a singular one,
    // which includes the two fields of a map entry. The subject opens the error text, so Map can
    // say whether the key or the value was wrong.
    bool Element(int index, gp::Message& msg, const FD* f, bool add, const std::string& subject) {
        const gp::Reflection* r = msg.GetReflection();
        if (f->cpp_type() == FD::CPPTYPE_MESSAGE) {
            if (lua_type(L_, index) != LUA_TTABLE) {
                Fail(subject + " expects a table (" + f->message_type()->full_name() + "), got " + Got(L_, index));
                return false;
            }
            // The child exists before its table is read, so an empty table still marks a singular
            // message field as present.
            gp::Message* child = add ? r->AddMessage(&msg, f) : r->MutableMessage(&msg, f);
            return Message(index, *child);
        }
        Scalar v;
        if (!Read(index, f, v)) {
            // Wraps the bare expectation left by Read into a full sentence, such as "field 'hp' of
            // game.Stats expects an integer in int32 range, got string 'x'". path_ is still empty
            // here, as this is the first failure of the walk.
            error_ = subject + " expects " + error_ + ", got " + Got(L_, index);
            return false;
        }
        Store(msg, f, v, add);
        return true;
    }

    // On failure error_ holds what was expected, for Element to complete.
    bool Read(int index, const FD* f, Scalar& v) {
        // The exact Lua type is compared below because lua_tointegerx and lua_tonumber would also
        // convert numeric strings: "12" is refused for an integer field.
        const int t = lua_type(L_, index);
        switch (f->cpp_type()) {
            case FD::CPPTYPE_INT32:
            case FD::CPPTYPE_UINT32:
            case FD::CPPTYPE_INT64:
            case FD::CPPTYPE_UINT64: {
                int isInteger = 0;
                // A float with a whole value converts, so 3.0 gives 3, while 3.5 and 1e30 leave
                // isInteger at 0.
                if (t == LUA_TNUMBER) v.i = lua_tointegerx(L_, index, &isInteger);
                // The 64-bit types take the full Lua range. For uint64 a negative number stands
                // for the upper half: -1 is stored as 2^64 - 1, and Decoder turns it back into -1.
                const bool inRange = f->cpp_type() == FD::CPPTYPE_INT32    ? v.i >= INT32_MIN && v.i <= INT32_MAX
                                     : f->cpp_type() == FD::CPPTYPE_UINT32 ? v.i >= 0 && v.i <= UINT32_MAX
                                                                           : true;
                if (isInteger && inRange) return true;
                break;
            }
            case FD::CPPTYPE_DOUBLE:
            case FD::CPPTYPE_FLOAT:
                if (t == LUA_TNUMBER) {
                    v.d = lua_tonumber(L_, index);
                    // Infinities and NaN pass because a float can hold them. A finite 1e39 lies
                    // beyond FLT_MAX and is refused here, before Store casts it.
                    if (f->cpp_type() == FD::CPPTYPE_DOUBLE || !std::isfinite(v.d) || std::fabs(v.d) <= FLT_MAX) return true;
                }
                break;
            case FD::CPPTYPE_BOOL:
                if (t == LUA_TBOOLEAN) {
                    v.b = lua_toboolean(L_, index) != 0;
                    return true;
                }
                break;
            case FD::CPPTYPE_STRING:
                if (t == LUA_TSTRING) {
                    v.s = lua_tolstring(L_, index, &v.len);
                    // proto3 text must be UTF-8; its parsers reject anything else.
                    if (f->type() == FD::TYPE_STRING && f->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3 &&
                        !IsValidUtf8({v.s, v.len})) {
                        error_ = "valid UTF-8 text (use a bytes field for binary data)";
                        return false;
                    }
                    return true;
                }
                break;
            case FD::CPPTYPE_ENUM:
                return ReadEnum(index, t, f, v);
            case FD::CPPTYPE_MESSAGE:
                break;
        }
        error_ = Expectation(f);
        return false;
    }

    // Writes its own expectation to error_, so the enum's full name appears in the message.
    // Strings are looked up as value names only; the string "2" is not read as a number.
    bool ReadEnum(int index, int t, const FD* f, Scalar& v) {
        const gp::EnumDescriptor* e = f->enum_type();
        const std::string expected = "a " + e->full_name() + " name or number";
        if (t == LUA_TSTRING) {
            size_t len = 0;
            const char* name = lua_tolstring(L_, index, &len);
            if (const gp::EnumValueDescriptor* value = e->FindValueByName(std::string(name, len))) {
                v.i = value->number();
                return true;
            }
        } else if (t == LUA_TNUMBER) {
            int isInteger = 0;
            v.i = lua_tointegerx(L_, index, &isInteger);
            // proto3 enums are open and carry any int32; proto2 ones only their own values.
            const bool open = e->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
            // The range test has to come before the cast to int: 2^32 + 1 could otherwise shrink
            // to 1 and match a value.
            if (isInteger && v.i >= INT32_MIN && v.i <= INT32_MAX &&
                (open || e->FindValueByNumber(static_cast<int>(v.i)) != nullptr)) {
                return true;
            }
        }
        error_ = expected;
        return false;
    }

    // Checks nothing itself: v must have passed Read for this same field, which keeps the 32-bit
    // casts lossless. Reflection aborts the process when a call does not fit the field's type or
    // its being repeated, so the switch and add must both agree with f.
    static void Store(gp::Message& msg, const FD* f, const Scalar& v, bool add) {
        const gp::Reflection* r = msg.GetReflection();
        switch (f->cpp_type()) {
            case FD::CPPTYPE_INT32:
                add ? r->AddInt32(&msg, f, static_cast<int32_t>(v.i)) : r->SetInt32(&msg, f, static_cast<int32_t>(v.i));
                break;
            case FD::CPPTYPE_UINT32:
                add ? r->AddUInt32(&msg, f, static_cast<uint32_t>(v.i)) : r->SetUInt32(&msg, f, static_cast<uint32_t>(v.i));
                break;
            case FD::CPPTYPE_INT64:
                add ? r->AddInt64(&msg, f, v.i) : r->SetInt64(&msg, f, v.i);
                break;
            case FD::CPPTYPE_UINT64:
                add ? r->AddUInt64(&msg, f, static_cast<uint64_t>(v.i)) : r->SetUInt64(&msg, f, static_cast<uint64_t>(v.i));
                break;
            case FD::CPPTYPE_DOUBLE:
                add ? r->AddDouble(&msg, f, v.d) : r->SetDouble(&msg, f, v.d);
                break;
            case FD::CPPTYPE_FLOAT:
                add ? r->AddFloat(&msg, f, static_cast<float>(v.d)) : r->SetFloat(&msg, f, static_cast<float>(v.d));
                break;
            case FD::CPPTYPE_BOOL:
                add ? r->AddBool(&msg, f, v.b) : r->SetBool(&msg, f, v.b);
                break;
            case FD::CPPTYPE_STRING:
                add ? r->AddString(&msg, f, std::string(v.s, v.len)) : r->SetString(&msg, f, std::string(v.s, v.len));
                break;
            case FD::CPPTYPE_ENUM:
                add ? r->AddEnumValue(&msg, f, static_cast<int>(v.i)) : r->SetEnumValue(&msg, f, static_cast<int>(v.i));
                break;
            case FD::CPPTYPE_MESSAGE:
                break;
        }
    }

    // Path segment for a map key: ["sword"], [7] or [true].
    std::string KeyText(int index) const {
        switch (lua_type(L_, index)) {
            case LUA_TSTRING: {
                size_t len = 0;
                const char* s = lua_tolstring(L_, index, &len);
                return "[\"" + std::string(s, len) + "\"]";
            }
            case LUA_TBOOLEAN: return lua_toboolean(L_, index) ? "[true]" : "[false]";
            default:
                if (lua_isinteger(L_, index)) return "[" + std::to_string(lua_tointeger(L_, index)) + "]";
                return "[" + Got(L_, index) + "]";
        }
    }

    // Starts a new failure, so the path begins empty and grows as the callers return.
    void Fail(std::string message) {
        error_ = std::move(message);
        path_.clear();
    }

    // Called from the innermost level outwards, so each segment goes in front. A bad hp in the
    // third item gives "hp", then "[3].hp", then "items[3].hp"; no dot is put before a bracket.
    void Prefix(const std::string& segment) {
        if (path_.empty() || path_.front() == '[') {
            path_ = segment + path_;
        } else {
            path_ = segment + "." + path_;
        }
    }

    lua_State* L_;
    int depth_ = 0;
    std::string error_;
    std::string path_;
};

// Walks the message by reflection and builds the tables from the outside in. On success Message,
// Field, Singular, Repeated and PushEnum each leave one new value on the stack, which the caller
// stores in its own table at once. On failure half-built tables stay there until Push cuts the
// stack back.
class Decoder {
public:
    Decoder(lua_State* L, const PbcDecodeOptions& options) : L_(L), options_(options) {}

    bool Message(const gp::Message& msg) {
        // Counts levels as Encoder does. At most four slots are in use per level: this table, a
        // list or map table, a map key and its value. No text is set here; Push supplies it.
        if (++depth_ > PbcCodec::kMaxDepth + 1 || !lua_checkstack(L_, 6)) return false;
        const gp::Descriptor* type = msg.GetDescriptor();
        const gp::Reflection* r = msg.GetReflection();
        std::vector<const FD*> fields;
        if (options_.defaults) {
            for (int i = 0; i < type->field_count(); ++i) {
                const FD* f = type->field(i);
                // Messages and the other members of a oneof stay absent: defaults for those
                // would recurse through self-referencing types or claim a choice never made.
                if (!f->is_repeated() && !r->HasField(msg, f) &&
                    (f->cpp_type() == FD::CPPTYPE_MESSAGE || f->real_containing_oneof() != nullptr)) {
                    continue;
                }
                fields.push_back(f);
            }
        } else {
            // A proto3 scalar without presence is not listed while it equals its default, so a
            // sent 0 reads as nil in the script unless defaults are asked for.
            r->ListFields(msg, &fields);
        }
        lua_createtable(L_, 0, static_cast<int>(fields.size()));
        for (const FD* f : fields) {
            // ListFields also returns extensions that are set, and Encoder could not find those by
            // a plain field name.
            if (f->is_extension()) continue;
            if (!Field(msg, f)) return false;
            lua_setfield(L_, -2, f->name().c_str());
        }
        --depth_;
        return true;
    }

private:
    bool Field(const gp::Message& msg, const FD* f) {
        const gp::Reflection* r = msg.GetReflection();
        if (!f->is_repeated()) return Singular(msg, f);
        const int n = r->FieldSize(msg, f);
        if (f->is_map()) {
            const FD* key = f->message_type()->map_key();
            const FD* value = f->message_type()->map_value();
            lua_createtable(L_, 0, n);
            for (int i = 0; i < n; ++i) {
                const gp::Message& entry = r->GetRepeatedMessage(msg, f, i);
                // The key must be pushed before the value, the order in which lua_rawset takes the
                // pair off the stack.
                if (!Singular(entry, key) || !Singular(entry, value)) return false;
                lua_rawset(L_, -3);
            }
            return true;
        }
        lua_createtable(L_, n, 0);
        for (int i = 0; i < n; ++i) {
            if (!Repeated(msg, f, i)) return false;
            lua_rawseti(L_, -2, i + 1);
        }
        return true;
    }

    // Also reads the key and value of a map entry, which are singular fields of the entry message.
    bool Singular(const gp::Message& msg, const FD* f) {
        const gp::Reflection* r = msg.GetReflection();
        switch (f->cpp_type()) {
            case FD::CPPTYPE_INT32: lua_pushinteger(L_, r->GetInt32(msg, f)); break;
            case FD::CPPTYPE_UINT32: lua_pushinteger(L_, r->GetUInt32(msg, f)); break;
            case FD::CPPTYPE_INT64: lua_pushinteger(L_, r->GetInt64(msg, f)); break;
            // Values above 2^63 - 1 wrap to negative ones: 2^64 - 1 becomes -1, which Encoder
            // accepts back.
            case FD::CPPTYPE_UINT64: lua_pushinteger(L_, static_cast<lua_Integer>(r->GetUInt64(msg, f))); break;
            case FD::CPPTYPE_DOUBLE: lua_pushnumber(L_, r->GetDouble(msg, f)); break;
            case FD::CPPTYPE_FLOAT: lua_pushnumber(L_, r->GetFloat(msg, f)); break;
            case FD::CPPTYPE_BOOL: lua_pushboolean(L_, r->GetBool(msg, f)); break;
            case FD::CPPTYPE_STRING: {
                // Reflection may place the text in scratch and return a reference to it, so
                // scratch has to live until lua_pushlstring has copied the bytes.
                std::string scratch;
                const std::string& s = r->GetStringReference(msg, f, &scratch);
                lua_pushlstring(L_, s.data(), s.size());
                break;
            }
            case FD::CPPTYPE_ENUM: PushEnum(f, r->GetEnumValue(msg, f)); break;
            case FD::CPPTYPE_MESSAGE: return Message(r->GetMessage(msg, f));
        }
        return true;
    }

    // Singular's counterpart for element i, counted from 0. Reflection has separate getters for
    // repeated fields, so a new field type needs a case in both switches.
    bool Repeated(const gp::Message& msg, const FD* f, int i) {
        const gp::Reflection* r = msg.GetReflection();
        switch (f->cpp_type()) {
            case FD::CPPTYPE_INT32: lua_pushinteger(L_, r->GetRepeatedInt32(msg, f, i)); break;
            case FD::CPPTYPE_UINT32: lua_pushinteger(L_, r->GetRepeatedUInt32(msg, f, i)); break;
            case FD::CPPTYPE_INT64: lua_pushinteger(L_, r->GetRepeatedInt64(msg, f, i)); break;
            case FD::CPPTYPE_UINT64: lua_pushinteger(L_, static_cast<lua_Integer>(r->GetRepeatedUInt64(msg, f, i))); break;
            case FD::CPPTYPE_DOUBLE: lua_pushnumber(L_, r->GetRepeatedDouble(msg, f, i)); break;
            case FD::CPPTYPE_FLOAT: lua_pushnumber(L_, r->GetRepeatedFloat(msg, f, i)); break;
            case FD::CPPTYPE_BOOL: lua_pushboolean(L_, r->GetRepeatedBool(msg, f, i)); break;
            case FD::CPPTYPE_STRING: {
                std::string scratch;
                const std::string& s = r->GetRepeatedStringReference(msg, f, i, &scratch);
                lua_pushlstring(L_, s.data(), s.size());
                break;
            }
            case FD::CPPTYPE_ENUM: PushEnum(f, r->GetRepeatedEnumValue(msg, f, i)); break;
            case FD::CPPTYPE_MESSAGE: return Message(r->GetRepeatedMessage(msg, f, i));
        }
        return true;
    }

    // Numbers a newer sender added to an open enum have no name here: they stay numbers.
    void PushEnum(const FD* f, int number) {
        // A null value covers both the wish for numbers and a number without a name; either way
        // the integer is pushed.
        const gp::EnumValueDescriptor* value = options_.enumNumbers ? nullptr : f->enum_type()->FindValueByNumber(number);
        if (value != nullptr) {
            lua_pushlstring(L_, value->name().data(), value->name().size());
        } else {
            lua_pushinteger(L_, number);
        }
    }

    lua_State* L_;
    PbcDecodeOptions options_;
    int depth_ = 0;
};

}  // namespace

// Makes the index absolute for Encoder and restores the stack height after a failure. The message
// may then hold the fields read before the error, so it should not be used.
bool PbcCodec::Encode(lua_State* L, int index, gp::Message& message, std::string& error) {
    const int top = lua_gettop(L);
    Encoder encoder(L);
    if (encoder.Message(lua_absindex(L, index), message)) return true;
    lua_settop(L, top);
    error = encoder.Error();
    const std::string& path = encoder.Path();
    // Added only when the path has more than one step: "stats.hp" gives " (at stats.hp)", while a
    // lone "hp" is left out.
    if (path.find_first_of(".[") != std::string::npos) {
        // A table that contains itself makes a path a hundred fields long: its start says enough.
        constexpr size_t kShown = 160;
        error += " (at " + (path.size() > kShown ? path.substr(0, kShown) + "..." : path) + ")";
    }
    return false;
}

// Depth and stack space are the two reasons for Decoder to return false, so one fixed text covers
// both.
bool PbcCodec::Push(lua_State* L, const gp::Message& message, const PbcDecodeOptions& options, std::string& error) {
    const int top = lua_gettop(L);
    Decoder decoder(L, options);
    if (decoder.Message(message)) return true;
    lua_settop(L, top);
    error = message.GetDescriptor()->full_name() + " nests too deep to become a table";
    return false;
}

}  // namespace luabind
