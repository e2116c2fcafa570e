// LuaCallHostFunctions: the archives' loaders, server configuration files, the machine
// description and the message channel.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "base/FileHelper.h"
#include "base/LzmaContainer.h"
#include "log/Debugger.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "net/LuaPBChannel.h"
#include "platform/engine/io/DeviceInfo.h"
#include "platform/sys/ReplaceFile.h"

namespace Zorv::Lua {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr size_t kLzmaPropsSize = 5;

LuaCallHostFunctions::ChannelSource channelSource;

// A script's byte array: a Lua string, or an array of integers of which the low 8 bits count.
std::vector<uint8_t> LowBytes(const luabind::Value& v, const char* what) {
    if (v.kind() == luabind::Value::Kind::String) {
        const std::string& s = v.AsString();
        return {s.begin(), s.end()};
    }
    const luabind::Table t = v.AsTable();
    if (!t.valid()) throw std::invalid_argument(std::string("SaveServerConfigFile: ") + what + " must be bytes");
    const int64_t n = t.Length();
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(n));
    for (int64_t i = 1; i <= n; ++i) {
        const luabind::Value e = t.Get(i);
        // A nil inside the array fails here too, so an array with holes is refused rather than
        // shortened.
        const bool integral = e.kind() == luabind::Value::Kind::Integer ||
                              (e.kind() == luabind::Value::Kind::Number &&
                               static_cast<double>(e.AsInteger()) == e.AsNumber());
        if (!integral) {
            throw std::invalid_argument(std::string("SaveServerConfigFile: ") + what + " element " + std::to_string(i) +
                                        " is not an integer");
        }
        // Scripts may hold bytes as signed numbers: -1 becomes 255, and 256 becomes 0.
        out.push_back(static_cast<uint8_t>(e.AsInteger() & 0xFF));
    }
    return out;
}

// Replaces the file as a whole: a reader sees the old or the new content. Not synced: the scripts
// check what they stored by its CRC and fetch it again.
void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const sys::Result<> written = sys::ReplaceFileAtomically(path, content, sys::Durability::Cached);
    if (!written) throw std::runtime_error(written.message());
}

// An empty result means failure, not a device without properties: that one gives "{}".
// AddMachineInfo relies on the difference.
std::string MachineText() {
    try {
        json machine = json::object();
        for (const auto& [name, value] : engine::DeviceInfo::Current().Properties()) {
            if (name != "deviceName") machine[name] = value;
        }
        return machine.dump();
    } catch (const std::exception& e) {
        Debugger::LogError("produce machine des fail:");
        Debugger::LogException(e.what());
        return {};
    }
}

// Members as text: strings as they are, anything else in its JSON form.
void AddMembers(const json& object, const char* what, std::map<std::string, std::string>& out) {
    if (!object.is_object()) throw std::invalid_argument(std::string("AddMachineInfo: ") + what + " is no JSON object");
    for (const auto& [key, value] : object.items()) {
        // The number 5 becomes "5", true becomes "true", and a nested object becomes one string
        // with its JSON text.
        std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        // Both calls in AddMachineInfo fill the same map, so this catches a key that the device
        // text and the argument share; repeats within one object were already merged by the
        // parser.
        if (!out.emplace(key, std::move(text)).second)
            throw std::invalid_argument("AddMachineInfo: key '" + key + "' is given twice");
    }
}

}  // namespace

void LuaCallHostFunctions::LoadConfigBinFile() { LuaManager::Instance().LoadConfigBinFile(); }

std::optional<std::vector<uint8_t>> LuaCallHostFunctions::LoadConfigFile(const std::string& filename) {
    return LuaManager::Instance().LoadConfigFile(filename);
}

std::optional<std::vector<uint8_t>> LuaCallHostFunctions::LoadLanguageConfigFile(const std::string& filename) {
    return LuaManager::Instance().LoadLanguageConfigFile(filename);
}

std::optional<std::vector<uint8_t>> LuaCallHostFunctions::LoadPbFile(const std::string& path) {
    return LuaManager::Instance().LoadPbFile(path);
}

std::optional<std::vector<uint8_t>> LuaCallHostFunctions::LoadServerConfigFile(const std::string& filename) {
    const std::string path = ScriptPath(filename);
    std::error_code ec;
    // A folder, or a path whose state cannot be read, is treated like a missing file.
    if (!fs::is_regular_file(path, ec)) {
        Debugger::LogError("LUA: can't find config file : " + filename);
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator reads raw characters, so whitespace and zero bytes are kept. The extra
    // parentheses stop the line from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("LoadServerConfigFile: cannot read " + filename);
    return bytes;
}

bool LuaCallHostFunctions::SaveServerConfigFile(const luabind::Value& input, int64_t crc32,
                                                const luabind::Value& input2, int64_t orglen,
                                                const std::string& path) {
    // Argument errors are the script's to see; nothing is touched for them.
    const std::string target = ScriptPath(path);
    // Both conversions must stay outside the try: an exception inside it deletes the target, while
    // one from here leaves the stored file alone and reaches the script.
    const std::vector<uint8_t> data = LowBytes(input, "input");
    const std::vector<uint8_t> props = LowBytes(input2, "input2");
    try {
        // From here on a failure is not thrown at the script: the catch block logs it, deletes the
        // target and returns false. That includes a wrong property count or length.
        if (props.size() != kLzmaPropsSize)
            throw std::invalid_argument("LZMA properties must be 5 bytes, got " + std::to_string(props.size()));
        if (orglen < 0 || orglen > INT32_MAX) throw std::invalid_argument("bad length " + std::to_string(orglen));

        std::vector<uint8_t> container(Base::LzmaContainer::kHeaderSize + data.size());
        const uint32_t length = static_cast<uint32_t>(orglen);
        // The container starts with the length in 4 bytes, lowest first, then come the 5 property
        // bytes, and from kHeaderSize on the stream. An orglen of 300 (0x12C) is stored as 2C 01
        // 00 00.
        for (int i = 0; i < 4; ++i) container[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
        std::memcpy(container.data() + 4, props.data(), kLzmaPropsSize);
        // An empty vector may give a null data pointer, which memcpy must not get even for zero
        // bytes.
        if (!data.empty()) std::memcpy(container.data() + Base::LzmaContainer::kHeaderSize, data.data(), data.size());
        std::string error;
        const auto plain = Base::LzmaContainer::Decode(container, &error);
        if (!plain) throw std::runtime_error("LZMA: " + error);

        const uint32_t crc = FileHelper::GetCrc(*plain);
        // The cast lets scripts pass the CRC signed or unsigned: -1 and 4294967295 both mean
        // 0xFFFFFFFF. This return comes before any write, so the stored file stays.
        if (crc != static_cast<uint32_t>(crc32)) return false;
        WriteWhole(target, *plain);
        return true;
    } catch (const std::exception& e) {
        std::error_code ec;
        // The form with an error code does not throw, so trouble with the removal cannot replace
        // the failure about to be logged.
        fs::remove(target, ec);
        Debugger::LogException(e.what());
        Debugger::LogError("Save file : " + path + " fail!");
        return false;
    }
}

bool LuaCallHostFunctions::CheckFileCRC(const std::string& filename, int64_t crc32) {
    return FileHelper::GetFileCrc(ScriptPath(filename)) == static_cast<uint32_t>(crc32);
}

std::string LuaCallHostFunctions::AddMachineInfo(const std::string& text) {
    const std::string machine = MachineText();
    if (machine.empty()) return text;
    // Only an empty argument gets the device text as it stands; "{}" goes through the merge below.
    if (text.empty()) return machine;
    std::map<std::string, std::string> members;
    AddMembers(json::parse(machine), "the machine text", members);
    json given;
    try {
        given = json::parse(text);
    } catch (const json::parse_error& e) {
        throw std::invalid_argument(std::string("AddMachineInfo: ") + e.what());
    }
    AddMembers(given, "the argument", members);
    // The map orders the keys by name and holds only strings, so {"b":1,"a":true} comes back with
    // "a":"true" before "b":"1", among the device's members.
    return json(members).dump();
}

void LuaCallHostFunctions::SetMessageChannel(ChannelSource source) { channelSource = std::move(source); }

namespace {
Base::LuaPBChannel& Channel(const char* function) {
    // The source is asked on every call and the pointer is not kept, so a channel that is replaced
    // or goes away between calls is noticed.
    Base::LuaPBChannel* channel = channelSource ? channelSource() : nullptr;
    if (channel == nullptr) throw std::runtime_error(std::string(function) + ": no game client");
    return *channel;
}
}  // namespace

bool LuaCallHostFunctions::SendMsg(const std::vector<uint8_t>& buffer) { return Channel("SendMsg").SendBuffer(buffer); }

void LuaCallHostFunctions::SetRc4Key(const std::vector<int64_t>& table) {
    Base::LuaPBChannel& channel = Channel("SetRc4Key");
    // Channel has already thrown when there is no host object, so a refusal at this point is about
    // the key alone.
    if (!channel.SetRc4Key(table)) throw std::invalid_argument("SetRc4Key: the key must be 1 or more values of 0..255");
}

}  // namespace Zorv::Lua
