// LuaCallHostFunctions and the host classes, called from scripts in the client's environment:
// results and out values as scripts see them, configuration files on disk, asynchronous loads
// through the reused result table, and bad arguments as script errors.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <nlohmann/json.hpp>

#include "LuaTestClient.h"
#include "base/FileHelper.h"
#include "base/TimerManager.h"
#include "lua/bindings/HostApiBindings.h"
#include "lua/LuaCallHostFunctions.h"
#include "net/LuaPBChannel.h"
#include "net/Rc4.h"
#include "net/TCPClient.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/AssetBundleBuilder.h"
#include "platform/engine/scene/Component.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/io/DeviceInfo.h"
#include "platform/luabind/ScriptError.h"

namespace {

using luatest::Notes;
using Zorv::Lua::LuaCallHostFunctions;

// The main script of every test here. LoadResourceFinished keeps each result table itself in
// results, not a copy, so a test can compare their identity; index 0 holds the request's number
// and index 1 the asset or nil. In show, the extra parentheses around select cut its results down
// to one, so each argument is printed once.
const char* kMain = R"(
    H = Zorv.Lua.LuaCallHostFunctions
    function LoadResourceFinished(result)
        results = results or {}
        results[#results + 1] = result
        note("loaded", result[0], result[1] and result[1].name or "nil")
    end
    function DownloadFileFinished(id) note("downloaded", id) end
    -- tostring of every result, joined by "|"
    function show(...)
        local out = {}
        for i = 1, select("#", ...) do out[i] = tostring((select(i, ...))) end
        return table.concat(out, "|")
    end
)";

// Exists so that the type lookup can be tried with a component name registered by the test itself.
class TestPanel : public engine::Component {};

class LuaCallHostFunctionsTest : public luatest::LuaClient {
protected:
    // The host classes are installed here, before Start brings up the environment whose scripts
    // use them.
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallHostApi();
    }
    void TearDown() override {
        // Tests inject functions that capture their own local channel by reference. Those locals
        // are gone by now, so the function must not outlive the test.
        LuaCallHostFunctions::SetMessageChannel({});
        // Loaded bundles are kept by process-wide managers and would otherwise carry over into the
        // next test.
        Base::ResourceManager::Instance().ClearLoadedAssetBundles();
        engine::AssetBundle::UnloadAllAssetBundles(true);
        LuaClient::TearDown();
    }

    // Anything the scripts should find on disk from the start has to be prepared before this call.
    // A failed assertion in here ends this helper, not the test that called it.
    void Start(const luatest::Files& data = {}) {
        luatest::Files scripts = {{"Lua/Main.lua", kMain}, {"Proto/Game.proto", "syntax = \"proto3\";"}};
        Scripts(scripts);
        if (!data.empty()) Data(data);
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
    }
    static std::vector<luabind::Value> Run(const std::string& code) {
        return LuaManager::Instance().LuaEnv()->DoString(code, "test");
    }
    // The first result as text (the script wraps it with show(...)).
    static std::string Show(const std::string& expr) {
        // The expression may be a list: "f(), g()" becomes the arguments of show and comes back as
        // "x|y". A call that is not last in the list contributes exactly one value, nil if it
        // returns nothing.
        const auto out = Run("return show(" + expr + ")");
        return out.empty() ? "<none>" : out[0].AsString();
    }
    // Returns the message of a script error. When the code succeeds, the placeholder text lacks
    // the part a test looks for, so a missing error fails the check and is named in its output.
    // Other exception types are not caught.
    static std::string ErrorOf(const std::string& code) {
        try {
            Run(code);
        } catch (const luabind::ScriptError& e) {
            return e.what();
        }
        return "<no error>";
    }
    std::string Persistent(const std::string& name) const { return (dir_ / "persistent" / name).string(); }

    // A bundle with one text asset, downloaded, beside the two archives in the current list.
    void ListWithBundle(const std::string& asset, const std::string& text) {
        // The checks in this helper end the helper alone, so a failed build shows up again in the
        // test as an asset that cannot be loaded.
        engine::AssetBundleBuilder builder("hello");
        ASSERT_TRUE(builder.AddTextAsset("Assets/GameResources/" + asset, text)) << builder.error();
        const std::vector<uint8_t> bundle = builder.Build();
        ASSERT_FALSE(bundle.empty()) << builder.error();

        Base::NewResourceDatas list;
        for (const std::string_view name : {LuaManager::kScriptArchive, LuaManager::kDataArchive}) {
            Base::NewResourceData& d = (*list.mutable_resources())[Base::ResourceManager::ResourceKeyOf(std::string(name))];
            d.set_path("Assets/GameResources/" + std::string(name));
            d.set_type(Base::Unpackage);
            d.set_suffix(".bin");
        }
        const std::string key = Base::ResourceManager::ResourceKeyOf(asset);
        Base::NewResourceData& d = (*list.mutable_resources())[key];
        d.set_path("Assets/GameResources/" + asset);
        // The CRC covers the packed bundle, byte for byte what is written to disk below, not the
        // text inside it.
        d.set_crc(FileHelper::GetCrc(std::span<const uint8_t>(bundle)));
        // The size is listed in units of 1024 bytes and is at least 1: 3000 bytes give 2 + 1 = 3,
        // and exactly 2048 also give 3.
        d.set_size(static_cast<int>(bundle.size() / 1024 + 1));
        std::string bytes;
        ASSERT_TRUE(list.SerializeToString(&bytes));
        testsupport::WriteFile(Base::ResourceManager::DataPath + "NewResourceList.ab", bytes);
        // The file is stored under the name derived from its key, not under its asset path,
        // because that is the name the manager derives as well.
        testsupport::WriteFile(Base::ResourceManager::DataPath + Base::ResourceManager::GetResourceFileName(key),
                               luatest::Text(bundle));
        // Reads the list back from disk, so both files have to be written before this line.
        Base::ResourceManager::Instance().LoadResourceList();
    }
};

TEST_F(LuaCallHostFunctionsTest, HelpersAndBuildQuestionsAsScriptsSeeThem) {
    Start();
    // Positions from StringFind are one-based, with -1 for no match, an empty text or an empty
    // key: the first "c" in "abcabc" is 3. Arrays count from 0, so index 4 is the last of five
    // bytes. StringSub replaces from left to right without overlap: in "aaa" the first "aa"
    // becomes "b" and a single "a" is left. LoadResourceAtPath returns no value at all here, which
    // select tells apart from nil.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"H.StringFind('abcabc', 'c')", "3"},
        {"H.StringFind('abc', '')", "-1"},
        {"H.StringFind('', 'a')", "-1"},
        {"H.StringFind('abc', 'x')", "-1"},
        {"H.FixString('xhello')", "hello"},
        {"H.FixString('\u00e9a')", "a"},  // the whole first character
        {"H.FixString('x')", ""},
        {"H.StringSub('a.b.c', '.', '::')", "a::b::c"},
        {"H.StringSub('aaa', 'aa', 'b')", "ba"},
        {"H.StringSub('abc', 'x', 'y')", "abc"},
        {"H.NewByteArray(5).Length, #H.NewByteArray(5), H.NewByteArray(5)[4]", "5|5|0"},
        {"H.NewIntArray(3).Length, H.NewIntArray(3)[2]", "3|0"},
        {"H.TryGetValue({a = 1, [2] = 'two'}, 'a'), H.TryGetValue({[2] = 'two'}, 2)", "1|two"},
        {"H.TryGetValue({}, 'missing')", "nil"},
        {"H.OpenFilePanel('t', '/', 'txt'), H.OpenFilePanelWithFilters('t', '/', {'a'})", "|"},
        {"H.IsAndroidBuild(), H.IsResourceClient(), H.IsEngineEditor(), H.IsWindowsBuild()", "true|false|false|false"},
        {"H.IsIphoneBuild(), H.IsSelectServer(), H.IsMiniBuild()", "false|false|false"},
        {"select('#', H.LoadResourceAtPath('UI/a.txt', 'TextAsset'))", "0"},
        {"H.CsObjIsNull(nil), H.CsObjIsNull(engine.SceneObject.Create('x'))", "true|false"},
    };
    for (const auto& [expr, expected] : cases) EXPECT_EQ(Show(expr), expected) << expr;

    // A destroyed engine object counts as null, also when a script held it.
    Run("held = engine.SceneObject.Create('gone'); engine.Object.Destroy(held)");
    // Destroy takes effect with the frame, so the check has to come after one.
    Frames(1);
    EXPECT_EQ(Show("H.CsObjIsNull(held)"), "true");
}

TEST_F(LuaCallHostFunctionsTest, BadArgumentsAreScriptErrorsWithClearMessages) {
    Start();
    // Each entry pairs a call with a part of the message it must raise. SendMsg and SetRc4Key fail
    // because no channel has been injected. For paths, ".." is refused by name, and an absolute
    // path is refused when it leaves the persistent data folder. The last entry shows that a
    // script may not supply a machine property that is filled in anyway.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"H.FixString('')", "FixString: empty string"},
        {"H.StringSub('abc', '', 'x')", "StringSub: empty key"},
        {"H.NewByteArray(-1)", "NewByteArray: length -1 out of range"},
        {"H.NewIntArray(1 << 40)", "NewIntArray"},
        {"H.TryGetValue(5, 'a')", "table"},
        {"H.TryGetValue({}, true)", "key must be a string or an integer"},
        {"H.StringFind({}, 'a')", "string expected"},
        {"H.SendMsg('payload')", "SendMsg: no game client"},
        {"H.SetRc4Key({1, 2})", "SetRc4Key: no game client"},
        {"H.LoadServerConfigFile('../outside.txt')", "may not name '..'"},
        {"H.LoadServerConfigFile('a/../../outside.txt')", "may not name '..'"},
        {"H.LoadServerConfigFile('/etc/hostname')", "outside the persistent data folder"},
        {"H.CheckFileCRC('/etc/hostname', 0)", "outside the persistent data folder"},
        {"H.SaveServerConfigFile('x', 0, '12345', 1, '/tmp/zorv-escape.txt')", "outside the persistent data folder"},
        {"H.SaveServerConfigFile({1, 'a'}, 0, '12345', 1, 'c.txt')", "input element 2 is not an integer"},
        {"H.SaveServerConfigFile('x', 0, true, 1, 'c.txt')", "input2 must be bytes"},
        {"H.AddMachineInfo('[1, 2]')", "is no JSON object"},
        {"H.AddMachineInfo('{not json')", "AddMachineInfo: "},
        {"H.AddMachineInfo('{\"processorCount\": 1}')", "key 'processorCount' is given twice"},
    };
    for (const auto& [code, part] : cases) {
        const std::string error = ErrorOf(code);
        // A partial match leaves the text around the expected part open and prints the whole
        // message on failure.
        EXPECT_NE(error.find(part), std::string::npos) << code << " gave: " << error;
    }
    // The refusal has to come before any writing, so the file named by the save above must not
    // exist.
    EXPECT_FALSE(std::filesystem::exists("/tmp/zorv-escape.txt"));
}

// Operations whose subsystems do not exist yet are absent, not pretended.
TEST_F(LuaCallHostFunctionsTest, OperationsOfMissingSubsystemsAreNotRegistered) {
    Start();
    EXPECT_EQ(Show("H.YieldAndCallback"), "nil");
    // The counterpart to the check above: these names are present, so the nil there is not caused
    // by a missing table.
    EXPECT_EQ(Show("type(H.SendMsg), type(H.LoadResourceAsync), type(H.CsObjIsNull)"), "function|function|function");
}

TEST_F(LuaCallHostFunctionsTest, ConfigurationFilesComeFromTheArchives) {
    // Set before the archives are read, so that language lookups go to the Language_en folder.
    Base::ResourceManager::Language = "en";
    Start({{"Data/items.bytes", "common items"},
           {"Data/Language_en/words.bytes", "english words"},
           {"Data/words.bytes", "common words"}});
    EXPECT_EQ(Show("H.LoadConfigFile('items')"), "nil");  // the data archive is opened by the scripts
    Run("H.LoadConfigBinFile()");
    EXPECT_EQ(Show("H.LoadConfigFile('items'), H.LoadConfigFile('absent')"), "common items|nil");
    // The name "words" exists in both places and the language folder wins; "items" exists only
    // among the common files, which serve as the fallback.
    EXPECT_EQ(Show("H.LoadLanguageConfigFile('words'), H.LoadLanguageConfigFile('items')"),
              "english words|common items");
    // Start packs this file with the scripts, so it is read independently of the data archive
    // opened above.
    EXPECT_EQ(Show("H.LoadPbFile('Proto/Game.proto')"), "syntax = \"proto3\";");
}

TEST_F(LuaCallHostFunctionsTest, ServerConfigFilesAreDecodedCheckedAndReplacedWhole) {
    Start();
    const std::string content = "server settings: " + std::string(300, 'x');
    const auto container = luatest::Container(luatest::Bytes(content));
    // Makes sure that something follows the header, since the stream handed to the script is
    // everything after it.
    ASSERT_GT(container.size(), Base::LzmaContainer::kHeaderSize);
    // The script gets the stream as a string and the properties as an array of integers, the
    // way server messages carry them (only the low 8 bits count).
    std::string props = "{";
    // The five bytes at offsets 4 to 8 of the header become the integers. Those at odd offsets get
    // 256 added: a byte of 10 would be passed as 266, whose low 8 bits are 10 again. The trailing
    // comma is valid in a Lua table.
    for (size_t i = 4; i < 9; ++i) props += std::to_string(container[i] + 256 * (i % 2)) + ",";
    props += "}";
    // Set as a global from C++, because the compressed bytes could not be written into script text
    // without escaping.
    LuaManager::Instance().LuaEnv()->SetGlobal(
        "stream", luabind::Value::Bytes(std::span(container).subspan(Base::LzmaContainer::kHeaderSize)));
    Run("props = " + props);
    // The checksum is taken over the decoded content, not over the compressed stream.
    const uint32_t crc = FileHelper::GetCrc(content);
    const std::string crcText = std::to_string(crc);
    // The same 32 bits read as a signed number, so a value of 4294967295 would be written as -1.
    // CheckFileCRC has to accept both spellings.
    const std::string signedCrc = std::to_string(static_cast<int32_t>(crc));  // as a 32-bit signed int
    const std::string len = std::to_string(content.size());

    EXPECT_EQ(Show("H.SaveServerConfigFile(stream, " + crcText + ", props, " + len + ", 'config/server.txt')"), "true");
    EXPECT_EQ(testsupport::ReadFile(Persistent("config/server.txt")), content);
    // The comparison is made inside the script; the long brackets take the content as it stands,
    // without escapes.
    EXPECT_EQ(Show("H.LoadServerConfigFile('config/server.txt') == [[" + content + "]]"), "true");
    EXPECT_EQ(Show("H.CheckFileCRC('config/server.txt', " + crcText + "), H.CheckFileCRC('config/server.txt', " +
                   signedCrc + "), H.CheckFileCRC('config/server.txt', 1)"),
              "true|true|false");
    // An absolute path is accepted as long as it lies inside the persistent data folder.
    const std::string absolute = Persistent("config/server.txt");
    EXPECT_EQ(Show("H.CheckFileCRC('" + absolute + "', " + crcText + ")"), "true");

    // A wrong CRC writes nothing: the old file stays.
    testsupport::WriteFile(Persistent("config/old.txt"), "old");
    // The stream decodes here and merely fails the comparison with 1, which leaves the existing
    // file alone. The cases below, where decoding itself fails, remove it.
    EXPECT_EQ(Show("H.SaveServerConfigFile(stream, 1, props, " + len + ", 'config/old.txt')"), "false");
    EXPECT_EQ(testsupport::ReadFile(Persistent("config/old.txt")), "old");

    // An undecodable input (short stream, wrong length, bad properties) deletes the file.
    for (const std::string& call : {"H.SaveServerConfigFile(stream:sub(1, 8), " + crcText + ", props, " + len,
                                     "H.SaveServerConfigFile(stream, " + crcText + ", props, " + len + " + 1",
                                     "H.SaveServerConfigFile(stream, " + crcText + ", {1, 2, 3}, " + len}) {
        // Written anew in each round, because the round before is expected to have deleted it.
        testsupport::WriteFile(Persistent("config/old.txt"), "old");
        // Cleared so that the message found below belongs to this call and not to the previous
        // round.
        luatest::Records().Clear();
        // The strings in the list are calls left open after the length; the file name and closing
        // bracket are added here. The "+ 1" is script arithmetic, so the 317 bytes of content are
        // announced as 318.
        EXPECT_EQ(Show(call + ", 'config/old.txt')"), "false") << call;
        EXPECT_FALSE(std::filesystem::exists(Persistent("config/old.txt"))) << call;
        EXPECT_TRUE(luatest::Records().Has(0, "Save file : config/old.txt fail!")) << call;
    }

    luatest::Records().Clear();
    EXPECT_EQ(Show("H.LoadServerConfigFile('config/none.txt')"), "nil");
    EXPECT_TRUE(luatest::Records().Has(0, "LUA: can't find config file : config/none.txt"));
}

TEST_F(LuaCallHostFunctionsTest, MachineInfoIsMergedAsTextMembers) {
    Start();
    // Empty text is allowed and means that the script adds nothing, which yields the machine's own
    // members as a baseline.
    const std::string machineOnly = Run("return H.AddMachineInfo('')")[0].AsString();
    const auto machine = nlohmann::json::parse(machineOnly);
    EXPECT_FALSE(machine.contains("deviceName"));
    // One fewer than the device's properties, since deviceName is left out.
    EXPECT_EQ(machine.size(), engine::DeviceInfo::Current().Properties().size() - 1);
    EXPECT_EQ(machine["processorCount"], std::to_string(engine::DeviceInfo::Current().processorCount));

    const auto merged =
        nlohmann::json::parse(Run(R"(return H.AddMachineInfo('{"uid": 42, "name": "ann", "ok": true}'))")[0].AsString());
    // Numbers and booleans are turned into text: 42 arrives as "42" and true as "true".
    EXPECT_EQ(merged["uid"], "42");
    EXPECT_EQ(merged["name"], "ann");
    EXPECT_EQ(merged["ok"], "true");
    EXPECT_EQ(merged["processorCount"], machine["processorCount"]);
    // The three members from the script are added and none of the machine's are lost.
    EXPECT_EQ(merged.size(), machine.size() + 3);
}

TEST_F(LuaCallHostFunctionsTest, AssetsLoadByTypeNameAndAsyncAnswersReuseOneTable) {
    // The bundle and its list entry must be in place before Start.
    ListWithBundle("UI/Hello.txt", "hello");
    Start();
    EXPECT_EQ(Show("H.LoadResource('UI/Hello.txt', 'TextAsset').text"), "hello");
    EXPECT_EQ(Show("H.LoadResource('UI/Hello.txt', 'engine.TextAsset').text"), "hello");
    // Type names are matched with their case, so this one is unknown. Asking for another type than
    // the asset has, as in the next line, also ends in nil and not in a script error.
    EXPECT_EQ(Show("H.LoadResource('UI/Hello.txt', 'Textasset')"), "nil");
    EXPECT_EQ(Show("H.LoadResource('UI/Hello.txt', 'Material')"), "nil");

    // A misspelled type name answers before the call returns.
    Run("H.LoadResourceAsync('UI/Hello.txt', 'TextAset', 7)");
    // No frame has been run since the request, so the answer can only have come during the call.
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0], "loaded 7 nil");

    // The list is emptied first because the answer to request 7 is already in it. The second
    // request names the script archive, which yields no asset, so that success and failure are
    // both answered.
    Run("results = {}; H.LoadResourceAsync('UI/Hello.txt', 'TextAsset', 1); "
        "H.LoadResourceAsync('Install/Unpackage/Lua.bin', 'TextAsset', 2)");
    // Bundles are read by a worker: frames with a little real time between them.
    for (int i = 0; i < 2000 && Notes().size() < 3; ++i) {
        // The loop gives up after 2000 rounds, so a lost answer fails the count below instead of
        // hanging the test.
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(Notes().size(), 3u);
    // Skips the note of request 7. The other two are sorted because the order in which the answers
    // arrive is not fixed.
    std::vector<std::string> got(Notes().begin() + 1, Notes().end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"loaded 1 Hello", "loaded 2 nil"}));
    // Both answers came in the same table, so the later one has overwritten the earlier. A script
    // that needs a result after LoadResourceFinished returns must copy its fields.
    EXPECT_EQ(Show("#results, rawequal(results[1], results[2])"), "2|true");

    // After the environment is gone a late answer reaches nobody.
    Run("H.LoadResourceAsync('UI/Hello.txt', 'TextAsset', 3)");
    // No frame runs between the request and the release, so the answer is still outstanding when
    // the environment goes.
    LuaManager::Instance().Release();
    Notes().clear();
    Frames(5);
    EXPECT_TRUE(Notes().empty());
}

TEST(LuaCallHostFunctionsTypes, ShortAndQualifiedNamesResolve) {
    // Being static, the registration runs once per process, even if the test is repeated.
    static const bool registered = engine::ComponentRegistry::Register<TestPanel>("TestPanel");
    ASSERT_TRUE(registered);
    using R = std::optional<std::string>;
    // A bare name works for assets and components, and so does the prefix "engine.". The longer
    // "engine.UI." is accepted for the component but not for TextAsset, and "UI." alone is not
    // accepted. Case counts, and a name that is empty or ends after the prefix gives no type.
    const std::vector<std::pair<std::string, R>> cases = {
        {"TextAsset", "TextAsset"},       {"engine.Texture2D", "Texture2D"},  {"Texture", "Texture"},
        {"TestPanel", "TestPanel"},       {"engine.TestPanel", "TestPanel"}, {"engine.UI.TestPanel", "TestPanel"},
        {"engine.UI.TextAsset", R{}},     {"UI.TestPanel", R{}},             {"Textasset", R{}},
        {"", R{}},                        {"engine.", R{}},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(LuaCallHostFunctions::GetType(name), expected) << name;
}

TEST_F(LuaCallHostFunctionsTest, MessagesGoThroughTheInjectedChannel) {
    Start();
    // Built without a client, so keys can be set and sends attempted with no network involved.
    Base::LuaPBChannel channel(nullptr);
    LuaCallHostFunctions::SetMessageChannel([&] { return &channel; });
    Run("H.SetRc4Key({7, 8, 9})");
    EXPECT_EQ(std::vector<uint8_t>(channel.Key().begin(), channel.Key().end()), (std::vector<uint8_t>{7, 8, 9}));
    // 256 is the first value that no longer fits into a byte; an empty key is refused with the
    // same message.
    EXPECT_NE(ErrorOf("H.SetRc4Key({1, 256})").find("values of 0..255"), std::string::npos);
    EXPECT_NE(ErrorOf("H.SetRc4Key({})").find("values of 0..255"), std::string::npos);
    EXPECT_EQ(channel.Key().size(), 3u);  // refused keys leave the key in use
    // Without a connection the channel reports the send as failed.
    EXPECT_EQ(Show("H.SendMsg('payload')"), "false");
    // The failed send has used up an index too: the numbering starts at 0, as the byte received in
    // the next test shows.
    EXPECT_EQ(channel.MsgIndex(), 1);
}

// A script's message reaches a server on loopback framed and enciphered under the script's key.
TEST_F(LuaCallHostFunctionsTest, SendMsgReachesTheServerUnderTheScriptsKey) {
    Start();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The port was left at 0, so the system picks a free one; getsockname below reads it back for
    // the client to connect to.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    Base::TCPClient client;
    Base::LuaPBChannel channel(&client);
    // Client and channel need each other, so the channel is built on the client first and then
    // made known to it.
    client.SetPBChannel(&channel);
    LuaCallHostFunctions::SetMessageChannel([&] { return &channel; });
    // The connection is completed by the listening socket's queue, so Connect can return before
    // accept is called, all on one thread.
    ASSERT_TRUE(client.Connect("127.0.0.1", ntohs(addr.sin_port)));
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    // Lua evaluates the arguments from left to right, so the key is in place when the message is
    // sent. The payload has 7 bytes with a zero in the middle, which would be cut short if it were
    // treated as a C string.
    EXPECT_EQ(Show("H.SetRc4Key({1, 2, 3, 4}), H.SendMsg('hello\\0!')"), "nil|true");
    std::vector<uint8_t> frame(4 + 8);  // length, payload of 7, index byte
    size_t got = 0;
    // A stream socket may hand over the frame in pieces, so reading goes on until all 12 bytes are
    // there. A closed or failed connection ends the test instead.
    while (got < frame.size()) {
        const ssize_t n = ::recv(peer, frame.data() + got, frame.size() - got, 0);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    // The length counts itself: 4 length bytes, 7 of payload and 1 index byte.
    EXPECT_EQ(frame[0], 12);
    const uint8_t key[] = {1, 2, 3, 4};
    // Deciphering starts after the length, which travels in the clear, and covers payload and
    // index byte together as 8 bytes.
    Rc4::rc4_decrypt(key, frame.data() + 4, sizeof(key), 8);
    // The explicit length of 8 is needed because the expected text holds zeros; the last one is
    // the index of this first message.
    EXPECT_EQ(std::string(frame.begin() + 4, frame.end()), std::string("hello\0!\0", 8));

    client.Close();
    ::close(peer);
    ::close(listener);
}

// Touches each host class briefly from a script, mostly to show that it is registered and that
// values convert both ways. In the scene part, world positions add up through the parent: (1, 2,
// 3) plus a local (0, 1, 0) reads back as x 1.0 and y 3.0.
TEST_F(LuaCallHostFunctionsTest, HostAndEngineClassesAreReachable) {
    Start();
    testsupport::WriteFile(Persistent("files/a.bin"), "abc");
    Base::ResourceManager::Language = "en";
    // The CRC of the text and of the file with the same content agree, the file being named
    // relative to the persistent data folder. GetFileSize does not count bytes: three of them are
    // reported as 1. A vector component missing from the text is read as 0, and an unknown
    // resource gives an empty key.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"FileHelper.GetCrc('abc'), FileHelper.GetFileCrc('files/a.bin')", "891568578|891568578"},
        {"FileHelper.GetFileMd5('files/a.bin'), FileHelper.GetFileSize('files/a.bin')",
         "900150983cd24fb0d6963f7d28e17f72|1"},
        {"FileHelper.EncodeBase64('abc')", "YWJj"},
        {"VectorTextHelper.Vector3ToString(engine.Vector3(1, 2.5, -3))", "1,2.5,-3"},
        {"VectorTextHelper.ParseVector2('1, 2').y, VectorTextHelper.ParseVector4('1,2').w", "2.0|0.0"},
        {"Base.ResourceManager.Language, Base.ResourceManager.Instance:GetResourceKey('Not/There.txt')", "en|"},
        {"engine.Application.persistentDataPath == '" + (dir_ / "persistent").string() + "'", "true"},
        {"engine.Application.platform, engine.Application.isEditor", "Linux|false"},
        {"ImageHelper.GetQRCodeImg('hello', 64, nil, 0).width", "64"},
        // No picture: no bytes, and the out path is cleared.
        {"ImageHelper.AdjustImageMaxSize('files/a.bin', 'out.jpg', 100, false)", "|"},
        {"math.type(engine.Time.frameCount), engine.Time.timeScale", "integer|1.0"},
    };
    for (const auto& [expr, expected] : cases) EXPECT_EQ(Show(expr), expected) << expr;
    EXPECT_NE(ErrorOf("FileHelper.GetFileMd5('/etc/hostname')").find("outside the persistent data folder"),
              std::string::npos);
    // The destination of a copy is checked as well, not just its source; the same goes for the
    // output path of the image helper below.
    EXPECT_NE(ErrorOf("FileHelper.CopyFile('files/a.bin', '../b.bin')").find("'..'"), std::string::npos);
    EXPECT_NE(ErrorOf("ImageHelper.AdjustImageMaxSize('files/a.bin', '/tmp/out.jpg', 100, false)")
                  .find("outside the persistent data folder"),
              std::string::npos);

    Run("engine.StoredSettings.SetInt('HOST_API_TEST', 5); engine.StoredSettings.SetString('HOST_API_NAME', 'n')");
    // Read from C++ to show that the script wrote to the same store the host uses.
    EXPECT_EQ(engine::StoredSettings::Instance().GetInt("HOST_API_TEST"), 5);
    // A missing key gives the default passed by the caller, here 9.
    EXPECT_EQ(Show("engine.StoredSettings.GetInt('HOST_API_TEST'), engine.StoredSettings.GetInt('NONE', 9), "
                   "engine.StoredSettings.GetString('HOST_API_NAME'), engine.StoredSettings.HasKey('NONE')"),
              "5|9|n|false");

    // Scene objects and their transforms.
    EXPECT_EQ(Show("(function()"
                   "  local root = engine.SceneObject.Create('root')"
                   "  local child = engine.SceneObject.Create('child')"
                   "  child.transform:SetParent(root.transform, false)"
                   "  root.transform.position = engine.Vector3(1, 2, 3)"
                   "  child.transform.localPosition = engine.Vector3(0, 1, 0)"
                   "  local p = child.transform.position"
                   "  child:SetActive(false)"
                   "  return root.transform.childCount, root.transform:GetChild(0).gameObject.name, p.x, p.y,"
                   "         child.activeSelf, child.transform.parent == root.transform"
                   " end)()"),
              "1|child|1.0|3.0|false|true");

    // Timers call back into the script on the main thread.
    Run("Base.TimerManager.Instance:AddFarmeTimer(1, function() note('timer') end)");
    // Three updates against a timer set to 1, with a single note expected: the timer fires once
    // and does not repeat.
    for (int i = 0; i < 3; ++i) Base::TimerManager::Instance().Update();
    EXPECT_EQ(Notes(), (std::vector<std::string>{"timer"}));
}

}  // namespace
