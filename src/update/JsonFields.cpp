/*
 * Reads members of a JSON object into typed variables, accepts a few mistyped forms and throws
 * Error for the rest. The Read overloads and Array first go through Member, which folds a missing
 * and a null member into one null pointer, so a default the caller has set survives. Integers pass
 * through ToInt, which takes a JSON integer or a decimal string and holds both to the range of
 * int.
 */
#include "update/JsonFields.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "log/Debugger.h"

namespace Base::JsonFields {
namespace {

std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

// Server text quoted in a warning, cut to a length that fits one log line.
std::string Sample(const std::string& text) {
    constexpr size_t kMax = 40;
    return "\"" + text.substr(0, kMax) + (text.size() > kMax ? "...\"" : "\"");
}

bool FitsInt(int64_t value) {
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// A decimal integer with an optional "-", and nothing else: no spaces, "+", point or exponent.
bool ParseDecimalInt(const std::string& text, int& out) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes a leading "-" but no space or "+", and stops at the first character it
    // cannot use, so "7001x" ends with stop before end and is refused. "4294967296" parses as
    // int64_t but fails FitsInt. On refusal out is left untouched.
    if (text.empty() || ec != std::errc() || stop != end || !FitsInt(value)) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

const nlohmann::json* Member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

void Read(const nlohmann::json& object, const char* name, std::string& out) {
    const nlohmann::json* v = Member(object, name);
    if (v == nullptr) return;
    if (!v->is_string()) throw Error(Quoted(name) + " is not a string");
    out = v->get<std::string>();
}

void Read(const nlohmann::json& object, const char* name, bool& out) {
    const nlohmann::json* v = Member(object, name);
    if (v == nullptr) return;
    if (v->is_boolean()) {
        out = v->get<bool>();
        return;
    }
    // Only the integers 0 and 1 pass; 2 or 1.0 falls through to the error.
    if (v->is_number_integer() && (*v == 0 || *v == 1)) {
        out = *v == 1;
        Debugger::LogWarning(Quoted(name) + " is " + v->dump() + ", not a boolean; read as " + (out ? "true" : "false"));
        return;
    }
    throw Error(Quoted(name) + " is not a boolean");
}

int ToInt(const nlohmann::json& v, const std::string& what) {
    if (v.is_number_integer()) {
        // The library keeps unsigned integers apart. Reading one as int64_t first could wrap it:
        // 18446744073709551615 would become -1 and pass the range check.
        if (v.is_number_unsigned()) {
            const auto u = v.get<uint64_t>();
            if (u <= static_cast<uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(u);
        } else if (const auto i = v.get<int64_t>(); FitsInt(i)) {
            return static_cast<int>(i);
        }
        throw Error(what + " is out of range");
    }
    if (v.is_string()) {
        int value = 0;
        if (ParseDecimalInt(v.get_ref<const std::string&>(), value)) {
            Debugger::LogWarning(what + " is the string " + Sample(v.get_ref<const std::string&>()) +
                                 ", not a number; read as " + std::to_string(value));
            return value;
        }
    }
    throw Error(what + " is not an integer");
}

void Read(const nlohmann::json& object, const char* name, int& out) {
    const nlohmann::json* v = Member(object, name);
    if (v == nullptr) return;
    out = ToInt(*v, Quoted(name));
}

const nlohmann::json* Array(const nlohmann::json& object, const char* name) {
    const nlohmann::json* v = Member(object, name);
    if (v != nullptr && !v->is_array()) throw Error(Quoted(name) + " is not an array");
    return v;
}

void RequireObject(const nlohmann::json& v, const std::string& what) {
    if (!v.is_object()) throw Error(what + " is not an object");
}

}  // namespace Base::JsonFields
