#pragma once
// Small helpers the self-update flow's sources share (internal to update/).
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "log/Debugger.h"
#include "platform/engine/io/StoredSettings.h"

namespace Base::SelfUpdateHelpers {

inline engine::StoredSettings& Store() { return engine::StoredSettings::Instance(); }

inline bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// A deletion that fails is logged and does not stop the flow.
inline void RemoveLogged(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) Debugger::LogError("Delete " + path + " fail: " + ec.message());
}

// Callbacks into the screen and the host are the flow's boundary: what they throw is logged and
// the flow goes on. The layers above hand their functions down unguarded, so a script error in
// one is logged here, once.
template <class F>
void Guarded(const char* what, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        Debugger::LogException(std::string("SelfUpdateManager ") + what + ": " + e.what());
    } catch (...) {
        Debugger::LogException(std::string("SelfUpdateManager ") + what + ": unknown error");
    }
}

// A host function's result; the type's empty value when the function is missing or throws.
template <class R, class F, class... A>
R HostCall(const char* what, const F& function, const A&... args) {
    R result{};
    if (function) Guarded(what, [&] { result = function(args...); });
    return result;
}

}  // namespace Base::SelfUpdateHelpers
