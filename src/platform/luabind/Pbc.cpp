// The "pbc" module's Lua functions.
//
// Debian's Lua is built as C, so a Lua error is a longjmp that would skip C++ destructors. Each
// function therefore has two frames: the outer one checks arguments (luaL_check* may raise) and
// raises the error itself, holding no C++ object with a destructor; Attempt runs the C++ work,
// which never raises, and leaves either the result or the error text on the stack.
//
// Messages in flight are owned by a userdata box with a __gc, so even a memory error raised inside
// a stack operation leaks nothing; on the normal paths the message is deleted right after use. The
// schema lives in a userdata in the registry (one per state) and is the functions' upvalue.
#include "platform/luabind/Pbc.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <climits>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "platform/luabind/PbcCodec.h"
#include "platform/luabind/PbcSchema.h"

namespace luabind {

namespace gp = google::protobuf;

namespace {

constexpr const char* kSchemaMeta = "zorv.pbc.schema";
constexpr const char* kMessageMeta = "zorv.pbc.message";
const char kSchemaKey = 0;  // its address keys the state's schema in the registry

struct SchemaBox {
    PbcSchema* schema;
};

struct MessageBox {
    gp::Message* message;
};

int SchemaGc(lua_State* L) {
    auto* box = static_cast<SchemaBox*>(lua_touserdata(L, 1));
    delete box->schema;
    box->schema = nullptr;
    return 0;
}

int MessageGc(lua_State* L) {
    auto* box = static_cast<MessageBox*>(lua_touserdata(L, 1));
    delete box->message;
    box->message = nullptr;
    return 0;
}

// Deletes the boxed message when the C++ work ends, not when the collector gets to the box.
struct MessageRelease {
    MessageBox& box;
    ~MessageRelease() {
        delete box.message;
        box.message = nullptr;
    }
};

void SetGcMetatable(lua_State* L, const char* name, lua_CFunction gc) {
    // [-1] userdata
    if (luaL_newmetatable(L, name)) {
        lua_pushcfunction(L, gc);
        lua_setfield(L, -2, "__gc");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
}

PbcSchema* NewSchema() noexcept {
    try {
        return new PbcSchema();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// [-0, +1] the state's schema box, made on first use.
void PushSchemaBox(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kSchemaKey) == LUA_TUSERDATA) return;
    lua_pop(L, 1);
    auto* box = static_cast<SchemaBox*>(lua_newuserdatauv(L, sizeof(SchemaBox), 0));
    box->schema = nullptr;
    SetGcMetatable(L, kSchemaMeta, SchemaGc);
    box->schema = NewSchema();
    if (box->schema == nullptr) luaL_error(L, "pbc: out of memory");
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kSchemaKey);
}

PbcSchema& SchemaOf(lua_State* L) {
    return *static_cast<SchemaBox*>(lua_touserdata(L, lua_upvalueindex(1)))->schema;
}

// [-0, +1] an empty message box.
MessageBox* PushMessageBox(lua_State* L) {
    auto* box = static_cast<MessageBox*>(lua_newuserdatauv(L, sizeof(MessageBox), 0));
    box->message = nullptr;
    SetGcMetatable(L, kMessageMeta, MessageGc);
    return box;
}

// Runs `work(error)`, which must not raise; on failure the stack is cut back to `base` and the
// error text pushed. The only frame of a call that holds C++ objects besides the work itself.
template <typename Work>
bool Attempt(lua_State* L, int base, Work&& work) {
    std::string error;
    bool ok = false;
    try {
        ok = work(error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!ok) {
        lua_settop(L, base);
        lua_pushlstring(L, error.data(), error.size());
    }
    return ok;
}

// [-1] message -> raised with the calling script's position.
int Raise(lua_State* L) {
    luaL_where(L, 1);
    lua_insert(L, -2);
    lua_concat(L, 2);
    return lua_error(L);
}

std::string_view CheckText(lua_State* L, int arg) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, arg, &len);
    return {s, len};
}

bool RegisterWork(lua_State* L, PbcSchema& schema, std::string_view bytes, std::string& error) {
    if (!schema.AddDescriptorSet(bytes, error)) {
        error = "pbc.register: " + error;
        return false;
    }
    lua_pushboolean(L, 1);
    return true;
}

int Register(lua_State* L) {
    PbcSchema& schema = SchemaOf(L);
    const std::string_view bytes = CheckText(L, 1);
    lua_settop(L, 1);
    if (Attempt(L, 1, [&](std::string& error) { return RegisterWork(L, schema, bytes, error); })) return 1;
    return Raise(L);
}

bool RegisterProtoWork(lua_State* L, PbcSchema& schema, std::string_view name, std::string_view text,
                       std::string& error) {
    if (!schema.AddProtoText(name, text, error)) {
        error = "pbc.register_proto: " + error;
        return false;
    }
    lua_pushboolean(L, 1);
    return true;
}

int RegisterProto(lua_State* L) {
    PbcSchema& schema = SchemaOf(L);
    const std::string_view name = CheckText(L, 1);
    const std::string_view text = CheckText(L, 2);
    lua_settop(L, 2);
    if (Attempt(L, 2, [&](std::string& error) { return RegisterProtoWork(L, schema, name, text, error); })) return 1;
    return Raise(L);
}

const gp::Descriptor* FindMessage(PbcSchema& schema, std::string_view function, std::string_view type,
                                  std::string& error) {
    const gp::Descriptor* descriptor = schema.FindMessage(type);
    if (descriptor == nullptr) {
        error = std::string(function) + ": unknown message type '" + std::string(type) + "'";
    }
    return descriptor;
}

bool EncodeWork(lua_State* L, PbcSchema& schema, std::string_view type, MessageBox& box, std::string& error) {
    const gp::Descriptor* descriptor = FindMessage(schema, "pbc.encode", type, error);
    if (descriptor == nullptr) return false;
    MessageRelease release{box};
    box.message = schema.NewMessage(descriptor);
    gp::Message& message = *box.message;
    if (!PbcCodec::Encode(L, 2, message, error)) {
        error = "pbc.encode: " + error;
        return false;
    }
    if (!message.IsInitialized()) {
        error = "pbc.encode: " + descriptor->full_name() + " is missing required fields: " +
                message.InitializationErrorString();
        return false;
    }
    const size_t size = message.ByteSizeLong();
    if (size > static_cast<size_t>(INT_MAX)) {
        error = "pbc.encode: " + descriptor->full_name() + " encodes to more than 2 GiB";
        return false;
    }
    luaL_Buffer buffer;
    char* out = luaL_buffinitsize(L, &buffer, size);
    {
        gp::io::ArrayOutputStream stream(out, static_cast<int>(size));
        gp::io::CodedOutputStream coded(&stream);
        // Map entries in key order, so that equal tables give equal bytes.
        coded.SetSerializationDeterministic(true);
        message.SerializeWithCachedSizes(&coded);
        if (coded.HadError()) {
            error = "pbc.encode: " + descriptor->full_name() + " did not serialize";
            return false;
        }
    }
    luaL_pushresultsize(&buffer, size);
    return true;
}

int Encode(lua_State* L) {
    PbcSchema& schema = SchemaOf(L);
    const std::string_view type = CheckText(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    MessageBox* box = PushMessageBox(L);  // [3]
    if (Attempt(L, 3, [&](std::string& error) { return EncodeWork(L, schema, type, *box, error); })) return 1;
    return Raise(L);
}

bool DecodeWork(lua_State* L, PbcSchema& schema, std::string_view type, std::string_view bytes,
                const PbcDecodeOptions& options, MessageBox& box, std::string& error) {
    const gp::Descriptor* descriptor = FindMessage(schema, "pbc.decode", type, error);
    if (descriptor == nullptr) return false;
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        error = "pbc.decode: more than 2 GiB of bytes for " + descriptor->full_name();
        return false;
    }
    MessageRelease release{box};
    box.message = schema.NewMessage(descriptor);
    gp::Message& message = *box.message;
    bool parsed = false;
    {
        // The library would also log why; the script error says it, and a peer sending junk
        // should not fill the console.
        gp::LogSilencer quiet;
        parsed = message.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()));
    }
    if (!parsed) {
        error = "pbc.decode: " + std::to_string(bytes.size()) + " bytes are not a valid " + descriptor->full_name() +
                " (malformed or truncated, or a text field that is not UTF-8)";
        return false;
    }
    if (!message.IsInitialized()) {
        error = "pbc.decode: " + descriptor->full_name() + " is missing required fields: " +
                message.InitializationErrorString();
        return false;
    }
    if (!PbcCodec::Push(L, message, options, error)) {
        error = "pbc.decode: " + error;
        return false;
    }
    return true;
}

PbcDecodeOptions CheckDecodeOptions(lua_State* L, int arg) {
    PbcDecodeOptions options;
    if (lua_isnoneornil(L, arg)) return options;
    luaL_checktype(L, arg, LUA_TTABLE);
    lua_pushnil(L);
    while (lua_next(L, arg) != 0) {  // [-2] key, [-1] value
        const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
        if (key != nullptr && std::string_view(key) == "defaults") {
            options.defaults = lua_toboolean(L, -1) != 0;
        } else if (key != nullptr && std::string_view(key) == "enums") {
            const char* how = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
            if (std::string_view(how) != "name" && std::string_view(how) != "number") {
                luaL_error(L, "pbc.decode: option 'enums' is \"name\" or \"number\"");
            }
            options.enumNumbers = std::string_view(how) == "number";
        } else {
            luaL_error(L, "pbc.decode: unknown option '%s' (options are defaults and enums)",
                       key != nullptr ? key : luaL_typename(L, -2));
        }
        lua_pop(L, 1);
    }
    return options;
}

int Decode(lua_State* L) {
    PbcSchema& schema = SchemaOf(L);
    const std::string_view type = CheckText(L, 1);
    const std::string_view bytes = CheckText(L, 2);
    const PbcDecodeOptions options = CheckDecodeOptions(L, 3);
    lua_settop(L, 3);
    MessageBox* box = PushMessageBox(L);  // [4]
    if (Attempt(L, 4, [&](std::string& error) { return DecodeWork(L, schema, type, bytes, options, *box, error); })) {
        return 1;
    }
    return Raise(L);
}

const gp::EnumDescriptor* FindEnum(PbcSchema& schema, std::string_view function, std::string_view type,
                                   std::string& error) {
    const gp::EnumDescriptor* descriptor = schema.FindEnum(type);
    if (descriptor == nullptr) error = std::string(function) + ": unknown enum type '" + std::string(type) + "'";
    return descriptor;
}

int EnumId(lua_State* L) {
    PbcSchema& schema = SchemaOf(L);
    const std::string_view type = CheckText(L, 1);
    const std::string_view name = CheckText(L, 2);
    lua_settop(L, 2);
    const bool ok = Attempt(L, 2, [&](std::string& error) {
        const gp::EnumDescriptor* e = FindEnum(schema, "pbc.enum_id", type, error);
        if (e == nullptr) return false;
        const gp::EnumValueDescriptor* value = e->FindValueByName(std::string(name));
        if (value != nullptr) {
            lua_pushinteger(L, value->number());
        } else {
            lua_pushnil(L);
        }
        return true;
    });
    return ok ? 1 : Raise(L);
}

int EnumName(lua_State* L) {
    PbcSchema& schema = SchemaOf(L);
    const std::string_view type = CheckText(L, 1);
    const lua_Integer number = luaL_checkinteger(L, 2);
    lua_settop(L, 2);
    const bool ok = Attempt(L, 2, [&](std::string& error) {
        const gp::EnumDescriptor* e = FindEnum(schema, "pbc.enum_name", type, error);
        if (e == nullptr) return false;
        const gp::EnumValueDescriptor* value =
            number >= INT_MIN && number <= INT_MAX ? e->FindValueByNumber(static_cast<int>(number)) : nullptr;
        if (value != nullptr) {
            lua_pushlstring(L, value->name().data(), value->name().size());
        } else {
            lua_pushnil(L);
        }
        return true;
    });
    return ok ? 1 : Raise(L);
}

constexpr luaL_Reg kFunctions[] = {
    {"register", Register},     {"register_proto", RegisterProto}, {"encode", Encode},
    {"decode", Decode},         {"enum_id", EnumId},               {"enum_name", EnumName},
    {nullptr, nullptr},
};

}  // namespace

int OpenPbc(lua_State* L) {
    luaL_checkversion(L);
    lua_createtable(L, 0, static_cast<int>(std::size(kFunctions)) - 1);  // [-1] module
    PushSchemaBox(L);                                                     // [-1] schema box, [-2] module
    luaL_setfuncs(L, kFunctions, 1);                                      // each closes over the schema box
    return 1;
}

}  // namespace luabind
