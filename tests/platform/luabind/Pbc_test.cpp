/*
 * Drives the "pbc" Lua module from scripts and compares its output with libprotobuf working on the
 * same schema text. Lua owns a state, passes byte strings in and out through globals, and turns a
 * failed chunk into error text, with "" meaning success. Many checks are therefore Lua asserts
 * inside a chunk whose Run result must be empty. Reference builds its own descriptor pool and
 * produces the expected bytes. PbcTest registers the player schema before each of its tests, while
 * the PbcRegister tests open their own states and register their own files.
 */
#include "platform/luabind/Pbc.h"

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "support/TempDir.h"

namespace {

namespace gp = google::protobuf;

// One message covers the scalar kinds, enums, repeated fields, maps, a oneof and explicit
// presence, and Node refers to itself for the depth tests. The tests register no timestamp file on
// the Lua side, so the import works only if the module supplies it.
constexpr const char* kPlayerProto = R"(
syntax = "proto3";
package game;
import "google/protobuf/timestamp.proto";

enum Color { COLOR_NONE = 0; RED = 1; GREEN = 2; }
message Item { int32 id = 1; string name = 2; }
message Node { Node next = 1; int32 v = 2; }
message Player {
  int32 id = 1;
  string name = 2;
  int64 gold = 3;
  uint64 big = 4;
  double rate = 5;
  float speed = 6;
  bool vip = 7;
  bytes avatar = 8;
  Color color = 9;
  repeated Item items = 10;
  repeated sint32 scores = 11;
  map<string, int32> stats = 12;
  map<int32, Item> slots = 13;
  repeated Color history = 14;
  Item best = 15;
  fixed64 stamp = 16;
  oneof contact { string email = 17; int64 phone = 18; }
  optional int32 level = 19;
  uint32 small = 20;
  google.protobuf.Timestamp seen = 21;
}
)";

// A Lua state with the module as the global "pbc"; runs chunks and reports their errors.
class Lua {
public:
    // luaL_requiref stores the module in package.loaded, sets the global because of the final 1,
    // and leaves a copy on the stack, which is popped to start balanced.
    Lua() : L_(luaL_newstate()) {
        luaL_openlibs(L_);
        luaL_requiref(L_, "pbc", luabind::OpenPbc, 1);
        lua_pop(L_, 1);
    }
    ~Lua() { lua_close(L_); }
    // The object owns its state, and a copy would close it a second time.
    Lua(const Lua&) = delete;
    Lua& operator=(const Lua&) = delete;

    // "" when the chunk ran; else its error text.
    std::string Run(const std::string& code) {
        // Clearing the stack on both paths drops the chunk's return values or its error, so a
        // chunk passes data to the host through globals and not through results.
        if (luaL_dostring(L_, code.c_str()) == LUA_OK) {
            lua_settop(L_, 0);
            return "";
        }
        // The text is copied before the stack is cleared, because Lua guarantees the pointer only
        // while the value is there. An error that is neither string nor number gives a null
        // pointer and so the placeholder.
        std::string error = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "(non-string error)";
        lua_settop(L_, 0);
        // An error with empty text must not look like success, which callers recognise by "".
        return error.empty() ? "(empty error)" : error;
    }
    // Passes the length explicitly, so zero bytes in an encoded message survive the trip into Lua.
    void SetBytes(const char* name, const std::string& bytes) {
        lua_pushlstring(L_, bytes.data(), bytes.size());
        lua_setglobal(L_, name);
    }
    // Copies by length for the same reason, and does so before the pop. A global that is not set
    // yields the placeholder text, which then fails the caller's comparison.
    std::string Bytes(const char* name) {
        lua_getglobal(L_, name);
        size_t len = 0;
        const char* s = lua_tolstring(L_, -1, &len);
        std::string out = s ? std::string(s, len) : std::string("(not a string)");
        lua_pop(L_, 1);
        return out;
    }
    lua_State* state() const { return L_; }

private:
    lua_State* L_;
};

// The same schema built by libprotobuf alone, to check our bytes against its serialization.
class Reference {
public:
    // The private pool starts empty and BuildFile needs imports to be present already, so the
    // timestamp file is copied over from the generated pool first.
    explicit Reference(const char* protoText) {
        gp::FileDescriptorProto wkt;
        gp::DescriptorPool::generated_pool()->FindFileByName("google/protobuf/timestamp.proto")->CopyTo(&wkt);
        pool_.BuildFile(wkt);
        // The stream reads protoText in place, so the text must stay valid until parsing ends.
        gp::io::ArrayInputStream input(protoText, static_cast<int>(std::string(protoText).size()));
        gp::io::Tokenizer tokenizer(&input, nullptr);
        gp::FileDescriptorProto proto;
        gp::compiler::Parser parser;
        EXPECT_TRUE(parser.Parse(&tokenizer, &proto));
        // The parser does not set a file name, and the pool needs one to build the file.
        proto.set_name("player.proto");
        EXPECT_NE(pool_.BuildFile(proto), nullptr);
    }

    // Canonical bytes of a message given in text format: map entries in key order.
    std::string Encode(const std::string& type, const std::string& text) {
        // The prototype belongs to the factory, while New() gives an instance that the unique_ptr
        // owns.
        std::unique_ptr<gp::Message> message(factory_.GetPrototype(pool_.FindMessageTypeByName(type))->New());
        EXPECT_TRUE(gp::TextFormat::ParseFromString(text, message.get())) << text;
        std::unique_ptr<gp::Message> parsed(message->New());
        parsed->ParseFromString(message->SerializeAsString());  // maps into map form
        std::string out;
        gp::io::StringOutputStream stream(&out);
        gp::io::CodedOutputStream coded(&stream);
        // Map iteration order is otherwise unspecified. Deterministic mode sorts entries by key,
        // which makes a byte comparison meaningful.
        coded.SetSerializationDeterministic(true);
        parsed->SerializeToCodedStream(&coded);
        // The coded stream takes buffer space ahead of what it writes. Trim gives the rest back,
        // so out has its exact length before it is returned.
        coded.Trim();
        return out;
    }

private:
    gp::DescriptorPool pool_;
    // Declared after pool_, because it is built from that pool's address and must be destroyed
    // before it.
    gp::DynamicMessageFactory factory_{&pool_};
};

// Turns bytes into text so that a mismatch is readable in the test output. The unsigned char
// matters: a byte such as 0xff would otherwise be sign-extended and print more than two digits.
std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

// Gives each test a fresh state with the player schema registered. If registration fails, the
// assertion in SetUp keeps the test body from running.
class PbcTest : public ::testing::Test {
protected:
    void SetUp() override {
        lua.SetBytes("PLAYER_PROTO", kPlayerProto);
        ASSERT_EQ(lua.Run("assert(pbc.register_proto('player.proto', PLAYER_PROTO) == true)"), "");
    }
    Lua lua;
};

TEST_F(PbcTest, EncodesAsLibprotobufDoesAndDecodesBack) {
    // Built from the same text as the Lua side's schema, so a difference in bytes comes from the
    // encoding and not from the schema.
    Reference reference(kPlayerProto);
    struct Case {
        const char* table;
        const char* text;
    };
    // Each pair gives one message as a Lua table and as protobuf text. Lua integers are signed
    // 64-bit, so big = -1 stands for 18446744073709551615. A float with an integral value, such as
    // 3.0, passes as an integer. Lua escapes are decimal and text format escapes octal, so \255
    // and \377 are the same byte. Maps are expected in key order however the table lists them: mp,
    // hp, zz encodes as hp, mp, zz.
    const Case cases[] = {
        {"{}", ""},
        {"{id = 7, name = 'Ann'}", "id: 7 name: 'Ann'"},
        {"{id = -1, gold = math.mininteger, big = -1, small = 4294967295}",
         "id: -1 gold: -9223372036854775808 big: 18446744073709551615 small: 4294967295"},
        {"{id = 3.0, rate = 0.25, speed = 1.5, vip = true}", "id: 3 rate: 0.25 speed: 1.5 vip: true"},
        {"{avatar = '\\0\\1\\0\\255', name = 'h\\u{e9}'}", "avatar: '\\000\\001\\000\\377' name: 'h\\303\\251'"},
        {"{color = 'GREEN', history = {'RED', 2, 0}}", "color: GREEN history: [RED, GREEN, COLOR_NONE]"},
        {"{color = 2}", "color: GREEN"},
        {"{items = {{id = 1}, {id = 2, name = 'b'}}, best = {name = 'x'}}",
         "items { id: 1 } items { id: 2 name: 'b' } best { name: 'x' }"},
        {"{scores = {-1, 0, 300}}", "scores: [-1, 0, 300]"},
        {"{stats = {mp = 0, hp = 3, zz = -2}}",
         "stats { key: 'hp' value: 3 } stats { key: 'mp' value: 0 } stats { key: 'zz' value: -2 }"},
        {"{slots = {[9] = {id = 1}, [-4] = {}, [5] = {name = 'n'}}}",
         "slots { key: -4 value {} } slots { key: 5 value { name: 'n' } } slots { key: 9 value { id: 1 } }"},
        {"{phone = 5551234}", "phone: 5551234"},
        {"{level = 0, email = ''}", "level: 0 email: ''"},  // explicit presence keeps zero values
        {"{stamp = 1, seen = {seconds = 1700000000, nanos = 5}}", "stamp: 1 seen { seconds: 1700000000 nanos: 5 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The result goes into a global because Run clears the stack, and the same global feeds
        // the decode step below.
        ASSERT_EQ(lua.Run(std::string("BYTES = pbc.encode('game.Player', ") + c.table + ")"), "");
        const std::string ours = lua.Bytes("BYTES");
        EXPECT_EQ(Hex(ours), Hex(reference.Encode("game.Player", c.text)));
        // Whatever decodes encodes to the same bytes again.
        EXPECT_EQ(lua.Run("assert(pbc.encode('.game.Player', pbc.decode('game.Player', BYTES)) == BYTES)"), "");
    }
}

TEST_F(PbcTest, DecodesToScriptValues) {
    Reference reference(kPlayerProto);
    // The input comes from libprotobuf, so the decoder is checked without relying on the module's
    // own encoder.
    lua.SetBytes("BYTES", reference.Encode("game.Player", R"(
        id: 7 gold: -5 big: 18446744073709551615 rate: 0.5 vip: true avatar: '\000x\000'
        color: GREEN history: [RED, COLOR_NONE] items { id: 1 } items { name: 'b' }
        stats { key: 'hp' value: 3 } slots { key: 5 value { id: 9 } } email: 'e' level: 0)"));
    // level is zero yet present, because the field is optional and was set, while fields that were
    // not set are nil. With defaults = true, unset scalars, enums, lists and maps are filled in,
    // but sub-messages and oneof members stay nil. The uint64 maximum comes back as -1, the same
    // 64 bits read as a signed integer.
    EXPECT_EQ(lua.Run(R"(
        local t = pbc.decode('game.Player', BYTES)
        assert(t.id == 7 and math.type(t.id) == 'integer')
        assert(t.gold == -5 and t.big == -1 and t.rate == 0.5 and t.vip == true)
        assert(t.avatar == '\0x\0' and t.email == 'e' and t.level == 0)
        assert(t.color == 'GREEN' and #t.history == 2 and t.history[1] == 'RED' and t.history[2] == 'COLOR_NONE')
        assert(#t.items == 2 and t.items[1].id == 1 and t.items[1].name == nil and t.items[2].name == 'b')
        assert(t.stats.hp == 3 and t.slots[5].id == 9)
        -- unset fields are absent
        assert(t.name == nil and t.speed == nil and t.scores == nil and t.best == nil and t.phone == nil)

        local n = pbc.decode('game.Player', BYTES, {enums = 'number'})
        assert(n.color == 2 and n.history[1] == 1)

        local d = pbc.decode('game.Player', '', {defaults = true})
        assert(d.id == 0 and d.name == '' and d.big == 0 and d.vip == false and d.avatar == '')
        assert(d.color == 'COLOR_NONE' and #d.items == 0 and next(d.stats) == nil and #d.history == 0)
        assert(d.best == nil and d.seen == nil and d.email == nil and d.phone == nil)

        -- an open enum keeps numbers it has no name for
        assert(pbc.decode('game.Player', pbc.encode('game.Player', {color = 7})).color == 7)

        assert(pbc.enum_id('game.Color', 'GREEN') == 2 and pbc.enum_id('game.Color', 'BLUE') == nil)
        assert(pbc.enum_name('.game.Color', 1) == 'RED' and pbc.enum_name('game.Color', 9) == nil)
    )"),
              "");
}

TEST_F(PbcTest, BadInputIsAClearScriptError) {
    // message needs to be only a part of the error text, so a case can check just the piece that
    // matters.
    struct Case {
        const char* code;
        const char* message;
    };
    // The byte strings use decimal escapes. \18 is the tag of field 2 with wire type 2, since 2 *
    // 8 + 2 = 18, so '\18\5ab' announces five bytes and supplies two. \15 is field 1 with wire
    // type 7, which does not exist. 2^31 is one above the int32 maximum. The Node table contains
    // itself, so without the depth limit encoding it would never end. The cases share one state,
    // so the later registrations collide with player.proto.
    const Case cases[] = {
        {"pbc.encode('game.Nope', {})", "pbc.encode: unknown message type 'game.Nope'"},
        {"pbc.decode('game.Nope', '')", "pbc.decode: unknown message type 'game.Nope'"},
        {"pbc.encode('game.Color', {})", "unknown message type 'game.Color'"},
        {"pbc.enum_id('game.Hue', 'RED')", "pbc.enum_id: unknown enum type 'game.Hue'"},
        {"pbc.encode('game.Player', {hpp = 1})", "pbc.encode: game.Player has no field 'hpp'"},
        {"pbc.encode('game.Player', {[1] = 2})", "table for game.Player has a key of type number"},
        {"pbc.encode('game.Player', {id = 'x'})", "field 'id' of game.Player expects an integer in int32 range, got string 'x'"},
        {"pbc.encode('game.Player', {id = 1.5})", "expects an integer in int32 range, got number 1.5"},
        {"pbc.encode('game.Player', {id = 2^31})", "expects an integer in int32 range, got number 2147483648"},
        {"pbc.encode('game.Player', {small = -1})", "field 'small' of game.Player expects an integer in uint32 range"},
        {"pbc.encode('game.Player', {speed = 1e300})", "expects a number in float range"},
        {"pbc.encode('game.Player', {vip = 1})", "field 'vip' of game.Player expects a boolean, got number 1"},
        {"pbc.encode('game.Player', {name = 5})", "field 'name' of game.Player expects a string, got number 5"},
        {"pbc.encode('game.Player', {name = '\\xff'})", "expects valid UTF-8 text"},
        {"pbc.encode('game.Player', {color = 'PURPLE'})", "field 'color' of game.Player expects a game.Color name or number, got string 'PURPLE'"},
        {"pbc.encode('game.Player', {best = 3})", "field 'best' of game.Player expects a table (game.Item), got number 3"},
        {"pbc.encode('game.Player', {items = {{id = 'x'}}})", "field 'id' of game.Item expects an integer in int32 range, got string 'x' (at items[1].id)"},
        {"pbc.encode('game.Player', {items = {{}, [3] = {}}})", "field 'items' of game.Player expects an array table"},
        {"pbc.encode('game.Player', {scores = 4})", "field 'scores' of game.Player expects an array table, got number 4"},
        {"pbc.encode('game.Player', {stats = {[1] = 2}})", "key of map field 'stats' of game.Player expects a string, got number 1"},
        {"pbc.encode('game.Player', {stats = {hp = true}})", "value of map field 'stats' of game.Player expects an integer in int32 range, got boolean (at stats[\"hp\"])"},
        {"pbc.encode('game.Player', {slots = {[4] = {id = 'x'}}})", "(at slots[4].id)"},
        {"pbc.encode('game.Player', {email = 'a', phone = 1})", "of game.Player are both in oneof 'contact'"},
        {"local t = {} t.next = t pbc.encode('game.Node', t)", "game.Node nests deeper than 100 messages"},
        {"pbc.encode('game.Player', 5)", "bad argument #2"},
        {"pbc.decode('game.Player', '\\255')", "pbc.decode: 1 bytes are not a valid game.Player (malformed or truncated"},
        {"pbc.decode('game.Player', '\\15')", "bytes are not a valid game.Player"},           // wire type 7
        {"pbc.decode('game.Player', '\\0')", "bytes are not a valid game.Player"},            // field number 0
        {"pbc.decode('game.Player', '\\18\\5ab')", "bytes are not a valid game.Player"},      // length past the end
        {"pbc.decode('game.Player', pbc.encode('game.Player', {name = 'abcdef'}):sub(1, -2))", "malformed or truncated"},
        {"pbc.decode('game.Player', '\\18\\1\\255')", "bytes are not a valid game.Player"},  // proto3 string not UTF-8
        {"pbc.decode('game.Player', '', {enums = 'x'})", "option 'enums' is \"name\" or \"number\""},
        {"pbc.decode('game.Player', '', {default = true})", "unknown option 'default'"},
        {"pbc.register('not a set')", "pbc.register: not a serialized FileDescriptorSet"},
        {"pbc.register_proto('bad.proto', 'message { }')", "pbc.register_proto: bad.proto:1:9: Expected message name."},
        {"pbc.register_proto('q.proto', 'import \"missing.proto\"; message Q {}')", "\"q.proto\": import \"missing.proto\" is not registered"},
        {"pbc.register_proto('t.proto', 'syntax = \"proto3\"; message T { Unknown u = 1; }')", "\"Unknown\" is not defined."},
        {"pbc.register_proto('player.proto', 'message Other {}')", "player.proto: A file with this name is already in the pool."},
        {"pbc.register_proto('dup.proto', 'package game; message Item {}')", "\"game.Item\" is already defined in file \"player.proto\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Handing the snippet over as a global avoids quoting it inside the Lua code below. The
        // leading = in '=script' makes Lua show the chunk name as plain "script".
        lua.SetBytes("CODE", c.code);
        // The error comes as a string through pcall, with the calling chunk's position first.
        ASSERT_EQ(lua.Run(R"(
            local ok, err = pcall(load(CODE, '=script'))
            assert(not ok, 'no error')
            assert(type(err) == 'string', 'error is a ' .. type(err))
            ERR = err)"),
                  "");
        const std::string error = lua.Bytes("ERR");
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // rfind with position 0 can match only at the start, so this is a prefix test. Each
        // snippet is a single line, hence the 1.
        EXPECT_EQ(error.rfind("script:1: ", 0), 0u) << error;
    }
    // The state is still good to use.
    EXPECT_EQ(lua.Run("assert(pbc.decode('game.Item', pbc.encode('game.Item', {id = 1})).id == 1)"), "");
}

// Encoding goes exactly as deep as libprotobuf's parser reads: 100 messages below the top.
TEST_F(PbcTest, NestingStopsWhereTheParserStops) {
    // chain(n) builds n nodes, so chain(101) is a top message with 100 below it and just fits,
    // while chain(102) is one too deep. The decoder is tested by wrapping the accepted bytes once
    // more by hand: \10 is the tag of field 1 with wire type 2, followed by the length. That
    // length is 239, which varint() writes as the two bytes 239 and 1, the first carrying the low
    // seven bits plus 128.
    EXPECT_EQ(lua.Run(R"(
        local function chain(levels)
            local t = {v = 1}
            for _ = 2, levels do t = {next = t} end
            return t
        end
        local bytes = pbc.encode('game.Node', chain(101))
        local t = pbc.decode('game.Node', bytes)
        for _ = 2, 101 do t = t.next end
        assert(t.v == 1 and t.next == nil)
        local ok, err = pcall(pbc.encode, 'game.Node', chain(102))
        assert(not ok and err:find('nests deeper than 100', 1, true), err)
        -- the same depth arriving as bytes: a node wrapped once more than the parser allows
        local function varint(n)
            local s = ''
            while n >= 128 do s, n = s .. string.char(n % 128 + 128), n // 128 end
            return s .. string.char(n)
        end
        assert(#bytes > 128)
        ok, err = pcall(pbc.decode, 'game.Node', '\10' .. varint(#bytes) .. bytes)
        assert(not ok and err:find('not a valid game.Node', 1, true), err)
    )"),
              "");
}

TEST_F(PbcTest, RequiredFieldsAndClosedEnumsOfProto2) {
    // A proto2 schema adds what proto3 lacks: required fields, declared defaults and enums that
    // accept only their listed values.
    lua.SetBytes("QUEST", R"(
        syntax = "proto2";
        package quest;
        enum Kind { MAIN = 1; SIDE = 2; }
        message Reward { required int32 id = 1; optional int32 count = 2 [default = 3]; optional Kind kind = 3 [default = SIDE]; }
        message Quest { repeated Reward rewards = 1; }
    )");
    ASSERT_EQ(lua.Run("pbc.register_proto('quest.proto', QUEST)"), "");
    // id = 0 must still be written, because a required field counts as missing when it is absent,
    // not when it is zero. \16\1 sets only field 2, count, so id is reported. The missing-field
    // path counts from zero, as in rewards[0], while the paths in encoding type errors count from
    // one, as in items[1]. Kind rejects 7, whereas the proto3 enum Color keeps such a number.
    EXPECT_EQ(lua.Run(R"(
        local d = pbc.decode('quest.Reward', pbc.encode('quest.Reward', {id = 0}), {defaults = true})
        assert(d.id == 0 and d.count == 3 and d.kind == 'SIDE')
        local function fails(f, text)
            local ok, err = pcall(f)
            assert(not ok and err:find(text, 1, true), tostring(err))
        end
        fails(function() pbc.encode('quest.Quest', {rewards = {{count = 1}}}) end,
              'pbc.encode: quest.Quest is missing required fields: rewards[0].id')
        fails(function() pbc.decode('quest.Reward', '\16\1') end,
              'pbc.decode: quest.Reward is missing required fields: id')
        fails(function() pbc.encode('quest.Reward', {id = 1, kind = 7}) end,
              'expects a quest.Kind name or number, got number 7')
    )"),
              "");
}

// Descriptor sets as protoc writes them, in any file order, with imports from earlier
// registrations and from the well-known files.
TEST(PbcRegister, DescriptorSetsFromProtoc) {
    // The directory must exist until shop.pb has been read back below.
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "common.proto", "syntax = \"proto3\"; package c; message Money { int64 coins = 1; }");
    testsupport::WriteFile(dir / "shop.proto",
                           "syntax = \"proto3\"; package s; import \"common.proto\";"
                           "message Offer { c.Money price = 1; repeated string tags = 2; }");
    // The -I option makes file names relative to the directory, so the set says "common.proto"
    // just as the import does. --include_imports adds the imported file to the set, and 2>&1 sends
    // protoc's complaints into the pipe.
    const std::string command = "protoc -I" + dir.str() + " --include_imports --descriptor_set_out=" +
                                (dir / "shop.pb").string() + " " + (dir / "shop.proto").string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[256];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    // The pipe is read to its end before it is closed, so protoc can finish writing and its output
    // is available when the exit status is not zero.
    ASSERT_EQ(pclose(pipe), 0) << output;

    gp::FileDescriptorSet set;
    ASSERT_TRUE(set.ParseFromString(testsupport::ReadFile(dir / "shop.pb")));
    // protoc writes a file after the files it imports, so index 0 is common.proto and index 1 is
    // shop.proto, which the next steps rely on.
    ASSERT_EQ(set.file_size(), 2);
    gp::FileDescriptorSet lone;  // shop.proto without the file it imports
    *lone.add_file() = set.file(1);
    // With the order reversed, registering works only if the module sorts out dependencies itself
    // and does not simply build the files as they come.
    set.mutable_file()->SwapElements(0, 1);  // dependent before its import

    Lua lua;
    lua.SetBytes("SET", set.SerializeAsString());
    lua.SetBytes("LONE", lone.SerializeAsString());
    // The order of the calls matters. LONE fails first because nothing has supplied common.proto,
    // and the same bytes succeed once SET has registered it. A failed attempt must therefore leave
    // nothing behind that blocks a later one. bag.proto declares no package, so its type is plain
    // 'Bag'.
    EXPECT_EQ(lua.Run(R"(
        local ok, err = pcall(pbc.register, LONE)
        assert(not ok and err:find('"shop.proto": import "common.proto" is not registered', 1, true), err)
        assert(pbc.register(SET))
        assert(pbc.register(SET))  -- the same files again change nothing
        assert(pbc.register(LONE))
        local o = pbc.decode('s.Offer', pbc.encode('s.Offer', {price = {coins = 12}, tags = {'a', 'b'}}))
        assert(o.price.coins == 12 and o.tags[2] == 'b')
        -- .proto text may import what a set brought, and well-known files
        assert(pbc.register_proto('bag.proto', [[
            syntax = "proto3"; import "shop.proto"; import "google/protobuf/duration.proto";
            message Bag { s.Offer offer = 1; google.protobuf.Duration ttl = 2; }]]))
        local b = pbc.decode('Bag', pbc.encode('Bag', {offer = {tags = {'x'}}, ttl = {seconds = 60}}))
        assert(b.offer.tags[1] == 'x' and b.ttl.seconds == 60)
    )"),
              "");
}

// Schemas belong to the state: a second opening shares them, another state has its own.
TEST(PbcRegister, SchemasArePerState) {
    // Both states live side by side, so a schema table shared across the process would show up as
    // a type leaking from one into the other.
    Lua one;
    Lua two;
    ASSERT_EQ(one.Run("pbc.register_proto('a.proto', 'syntax = \"proto3\"; message A { int32 x = 1; }')"), "");
    // A new module name makes luaL_requiref call the opener again in the same state, instead of
    // returning the copy stored under "pbc".
    luaL_requiref(one.state(), "pbc_again", luabind::OpenPbc, 1);
    lua_pop(one.state(), 1);
    // The type was registered through pbc and is decoded through pbc_again, so both module tables
    // must reach the same schemas.
    EXPECT_EQ(one.Run("assert(pbc_again.decode('A', pbc.encode('A', {x = 4})).x == 4)"), "");
    // Run returns the error text, which is searched here because this call has to fail: only the
    // other state knows A so far.
    EXPECT_NE(two.Run("pbc.encode('A', {x = 4})").find("unknown message type 'A'"), std::string::npos);
    // The same name may mean another type in another state.
    EXPECT_EQ(two.Run("pbc.register_proto('a.proto', 'syntax = \"proto3\"; message A { string x = 1; }')"), "");
    // In this state x is a string, so the round trip with 'y' would fail if the int32 definition
    // from the first state were used.
    EXPECT_EQ(two.Run("assert(pbc.decode('A', pbc.encode('A', {x = 'y'})).x == 'y')"), "");
}

}  // namespace
