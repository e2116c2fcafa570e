#pragma once
// Typed reads of JSON object members for the update flow's configuration parsers (internal).
//
// A missing or null member leaves the target as it is. Servers written for these files sometimes
// write a number as a string ("7001") or a boolean as 0 or 1: both are read, with a warning in the
// log. Anything else that is not the member's type throws JsonFields::Error naming the member,
// which the parser turns into its failure.
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace Base::JsonFields {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The member, or null when it is missing or null.
const nlohmann::json* Member(const nlohmann::json& object, const char* name);

void Read(const nlohmann::json& object, const char* name, std::string& out);
void Read(const nlohmann::json& object, const char* name, bool& out);
void Read(const nlohmann::json& object, const char* name, int& out);

// An int: a JSON integer, or a string of one in decimal; what names the value in errors.
int ToInt(const nlohmann::json& v, const std::string& what);

// The member when it is an array, null when it is missing.
const nlohmann::json* Array(const nlohmann::json& object, const char* name);
void RequireObject(const nlohmann::json& v, const std::string& what);

}  // namespace Base::JsonFields
