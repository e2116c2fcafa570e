/*
 * Gives scripts the logging facade, file writers and part of LuaManager. Script values arrive as
 * luabind values, TextOf turns them into plain text, and thin free functions pass that text to
 * Debugger with the fixed signatures the binding needs. Writers are built through NewLogWriter,
 * which checks the file name before the file is opened. InstallLogBindings queues RegisterLogApi
 * with LuaManager, and the setup then registers the three classes in the environment it receives.
 */
#include "lua/bindings/LogBindings.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "log/Debugger.h"
#include "log/LogWriter.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "platform/luabind/Value.h"

namespace Zorv::Lua {
namespace {

using luabind::Value;

// The text of what a script logs: strings as they are, numbers and booleans as Lua prints them,
// nil as "nil", host objects and tables by their kind.
std::string TextOf(const Value& v) {
    // There is no default case: a kind outside the listed ones falls through to the empty string
    // at the end, so logging it gives an empty text rather than an error.
    switch (v.kind()) {
        case Value::Kind::Nil:
            return "nil";
        case Value::Kind::Boolean:
            return v.AsBool() ? "true" : "false";
        // Integers have their own case because %.14g below would turn a long one such as
        // 123456789012345678 into 1.2345678901235e+17.
        case Value::Kind::Integer:
            return std::to_string(v.AsInteger());
        case Value::Kind::Number: {
            // The longest result of %.14g is about 21 characters (sign, 14 digits, point and an
            // exponent such as e+308), so 32 bytes hold it with its terminator. 0.5 gives "0.5"
            // and 1e15 gives "1e+15".
            char text[32];
            std::snprintf(text, sizeof text, "%.14g", v.AsNumber());
            return text;
        }
        case Value::Kind::String:
            return v.AsString();
        case Value::Kind::Object:
            return "host object";
        case Value::Kind::List:
        case Value::Kind::Ref:
            return "table";
    }
    return {};
}

// Default arguments do not survive a function pointer: one function per argument count.
void Log1(const Value& obj) { Debugger::Log(TextOf(obj), true); }
// Shares the script name Log with Log1. The one-argument form passes true for write, so a script
// must give false explicitly to change that.
void Log2(const Value& obj, bool write) { Debugger::Log(TextOf(obj), write); }
void LogWarning(const Value& obj) { Debugger::LogWarning(TextOf(obj)); }
void LogError(const Value& obj) { Debugger::LogError(TextOf(obj)); }
void LogException(const Value& obj) { Debugger::LogException(TextOf(obj)); }
void LogAssertion(const Value& obj) { Debugger::LogAssertion(TextOf(obj)); }
// As with Log, the form without a write argument passes true. The color comes first here, while
// AddColor below takes the message first.
void LogColor2(const std::string& color, const Value& obj) { Debugger::LogColor(color, TextOf(obj), true); }
void LogColor3(const std::string& color, const Value& obj, bool write) { Debugger::LogColor(color, TextOf(obj), write); }
std::string AddColor(const std::string& message, const std::string& color) { return Debugger::AddColor(message, color); }
std::string GetLogFormat(int logType, const std::string& str) { return Debugger::GetLogFormat(logType, str); }
std::string GetTypeStr(int logType) { return Debugger::GetTypeStr(logType); }

// A script's writer writes inside the persistent data folder only, and never to the facade's own
// files there: a new writer empties its file, and two writers of one file would interleave.
std::shared_ptr<LogWriter> NewLogWriter(const std::string& fileName) {
    // Resolved once, so the path that is checked is the same one the writer opens.
    const std::string path = LuaCallHostFunctions::ScriptPath(fileName);
    for (const char* own : {"log.txt", "error.txt"}) {
        // Both sides go through ScriptPath, so the resolved paths are compared and not the raw
        // name from the script. The check stands before make_shared because creating the writer
        // would already empty the file.
        if (path == LuaCallHostFunctions::ScriptPath(own))
            throw std::invalid_argument("LogWriter: " + std::string(own) + " is the client log's own file");
    }
    return std::make_shared<LogWriter>(path);
}
void WriterLog(LogWriter& w, const std::string& record) { w.Log(record); }
void WriterLogAssertion(LogWriter& w, const std::string& record) { w.LogAssertion(record); }
void WriterLogError(LogWriter& w, const std::string& record) { w.LogError(record); }
void WriterLogException(LogWriter& w, const std::string& record) { w.LogException(record); }
void WriterLogWarning(LogWriter& w, const std::string& record) { w.LogWarning(record); }
// The record is taken by value, so whatever writeLogToFile does with its argument touches this
// copy alone.
void WriterWrite(LogWriter& w, std::string record) { w.writeLogToFile(record); }

LuaManager& Manager() { return LuaManager::Instance(); }
// The optional is passed on as it is, which keeps "no result" distinct from a file of zero bytes.
// The two loaders below do the same.
std::optional<std::vector<uint8_t>> LoadPbFile(LuaManager& m, const std::string& path) { return m.LoadPbFile(path); }
std::optional<std::vector<uint8_t>> LoadConfigFile(LuaManager& m, const std::string& name) {
    return m.LoadConfigFile(name);
}
std::optional<std::vector<uint8_t>> LoadLanguageConfigFile(LuaManager& m, const std::string& name) {
    return m.LoadLanguageConfigFile(name);
}
// LuaManager::LuaLoader works on filepath.value itself, so the text it leaves there is what the
// InOut wrapper holds after the call.
std::optional<std::vector<uint8_t>> LuaLoader(LuaManager& m, luabind::InOut<std::string>& filepath) {
    return m.LuaLoader(filepath.value);
}

}  // namespace

void RegisterLogApi(luabind::Environment& env) {
    using luabind::Class;
    // Log and LogColor are each registered twice under one name, once per argument count. The
    // second registration adds a form and must keep a different number of arguments from the
    // first.
    Class<Debugger>(env, "Debugger")
        .Static("Log", &Log1)
        .Static("Log", &Log2)
        .Static("LogWarning", &LogWarning)
        .Static("LogError", &LogError)
        .Static("LogException", &LogException)
        .Static("LogAssertion", &LogAssertion)
        .Static("LogColor", &LogColor2)
        .Static("LogColor", &LogColor3)
        .Static("AddColor", &AddColor)
        .Static("GetLogFormat", &GetLogFormat)
        .Static("GetTypeStr", &GetTypeStr)
        .StaticProperty("HasInit", &Debugger::HasInit);
    // The builder is kept in a variable because the constructor is added through its info() before
    // the method chain goes on.
    auto writer = Class<LogWriter>(env, "LogWriter");
    // The constructor goes through a lambda instead of the usual Constructor form so that
    // NewLogWriter runs its path check; a directly bound constructor would bypass it. The void* is
    // the self argument, unused because no object exists yet. The shared_ptr result gives the
    // object shared ownership.
    luabind::detail::AddConstructor(writer.info(), luabind::detail::MakeLambda<std::shared_ptr<LogWriter>, std::string>(
                                                       [](void*, std::string file) { return NewLogWriter(file); }));
    writer.Method("Log", &WriterLog)
        .Method("LogAssertion", &WriterLogAssertion)
        .Method("LogError", &WriterLogError)
        .Method("LogException", &WriterLogException)
        .Method("LogWarning", &WriterLogWarning)
        .Method("writeLogToFile", &WriterWrite)
        .Method("Flush", &LogWriter::Flush)
        .Method("Release", &LogWriter::Release)
        .Property("writeFile", &LogWriter::writeFile);
    // Init and Release stay with the host: a script cannot make or dispose the environment it
    // runs in.
    Class<LuaManager>(env, "LuaManager")
        .StaticProperty("Instance", &Manager)
        .Method("LuaLoader", &LuaLoader)
        .Method("LoadPbFile", &LoadPbFile)
        .Method("LoadConfigBinFile", &LuaManager::LoadConfigBinFile)
        .Method("LoadConfigFile", &LoadConfigFile)
        .Method("LoadLanguageConfigFile", &LoadLanguageConfigFile)
        .Method("StartUpdate", &LuaManager::StartUpdate)
        .Method("OnErrorLog", &LuaManager::OnErrorLog)
        .Property("IsLuaRunning", &LuaManager::IsLuaRunning)
        .Property("IsLuaStarting", &LuaManager::IsLuaStarting);
}

void InstallLogBindings() {
    // The initialiser of a local static runs on the first call, which keeps the setup from being
    // queued twice. If AddEnvironmentSetup throws, the static stays uninitialised and the next
    // call tries again.
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterLogApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
