#pragma once
// Typed reads of JSON object members for the update flow's configuration parsers (internal).
//
// A missing or null member leaves the target as it is; a member of another type throws
// JsonFields::Error naming the member, which the parser turns into its failure.
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Base::JsonFields {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline const nlohmann::json* Member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

inline void Read(const nlohmann::json& object, const char* name, std::string& out) {
    const nlohmann::json* v = Member(object, name);
    if (v == nullptr) return;
    if (!v->is_string()) throw Error(std::string("\"") + name + "\" is not a string");
    out = v->get<std::string>();
}

inline void Read(const nlohmann::json& object, const char* name, bool& out) {
    const nlohmann::json* v = Member(object, name);
    if (v == nullptr) return;
    if (!v->is_boolean()) throw Error(std::string("\"") + name + "\" is not a boolean");
    out = v->get<bool>();
}

inline int ToInt(const nlohmann::json& v, const std::string& what) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<uint64_t>();
            if (u <= static_cast<uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(u);
        } else {
            const auto i = v.get<int64_t>();
            if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max()) return static_cast<int>(i);
        }
        throw Error(what + " is out of range");
    }
    throw Error(what + " is not an integer");
}

inline void Read(const nlohmann::json& object, const char* name, int& out) {
    const nlohmann::json* v = Member(object, name);
    if (v == nullptr) return;
    out = ToInt(*v, std::string("\"") + name + "\"");
}

inline const nlohmann::json* Array(const nlohmann::json& object, const char* name) {
    const nlohmann::json* v = Member(object, name);
    if (v != nullptr && !v->is_array()) throw Error(std::string("\"") + name + "\" is not an array");
    return v;
}

inline void RequireObject(const nlohmann::json& v, const std::string& what) {
    if (!v.is_object()) throw Error(what + " is not an object");
}

}  // namespace Base::JsonFields
