#pragma once
// JSON from a content folder (content.json and the JSON assets), read so that no document can
// crash the packer: its nesting is bounded before it is parsed, and error messages show a value
// by its kind or a short excerpt, never the whole of it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The parsed document; PackError naming `where` when it nests too deep or is not JSON.
nlohmann::json ParseContentJson(const std::vector<uint8_t>& bytes, const std::string& where);

// A value as an error message shows it: a string quoted (its first 64 bytes), anything else by
// its kind ("an array").
std::string ShownValue(const nlohmann::json& value);
