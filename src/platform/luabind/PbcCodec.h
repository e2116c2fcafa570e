#pragma once
// Lua tables to and from protobuf messages, through reflection: the "pbc" module's codec.
//
// Tables by field name. Nested messages are tables, repeated fields arrays 1..n, maps tables
// keyed by the map key; enums are names or numbers on the way in and names (or numbers, on
// request) on the way out; 64-bit integers are Lua integers, uint64 above 2^63 - 1 showing as
// negative ones (the same 64 bits); strings and bytes are Lua strings.
//
// Neither function raises a Lua error: they use only stack operations that fail on memory
// exhaustion alone, so the caller decides where to raise (never across C++ destructors).
#include <string>

struct lua_State;

namespace google::protobuf {
class Message;
}

namespace luabind {

struct PbcDecodeOptions {
    bool defaults = false;     // unset scalars, enums and strings as their defaults, unset lists and maps as {}
    bool enumNumbers = false;  // enums as numbers instead of names
};

class PbcCodec {
public:
    // Messages nested below the top one: the wire parser's own limit. Deeper than this is a table
    // that contains itself, or bytes no receiver would parse.
    static constexpr int kMaxDepth = 100;

    // Fills `message` from the table at stack `index`. False with `error` naming the field, the
    // message type and what was wrong ("field 'hp' of game.Stats expects an integer, got string").
    static bool Encode(lua_State* L, int index, google::protobuf::Message& message, std::string& error);

    // Pushes `message` as a table (stack +1 on success, unchanged on failure).
    static bool Push(lua_State* L, const google::protobuf::Message& message, const PbcDecodeOptions& options,
                     std::string& error);
};

}  // namespace luabind
