#pragma once
// Lower-casing of names (asset names, archive entry names) before they are hashed or compared.
//
// Letters outside ASCII are lowered by their Unicode simple case mapping, so that "Ä" and "ä"
// name the same resource; bytes that are not valid UTF-8 are kept as they are.
#include <string>
#include <string_view>

namespace Base {

std::string ToLowerText(std::string_view text);

}  // namespace Base
