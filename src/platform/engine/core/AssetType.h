#pragma once
// The type name of an asset class, as bundles, loaders and scripts name it: T::kTypeName, with
// "Texture2D" for textures and "Object" for anything else.
#include <string_view>
#include <type_traits>

namespace engine {

class Texture2D;

template <class T>
constexpr std::string_view AssetTypeName() {
    if constexpr (std::is_same_v<T, Texture2D>)
        return "Texture2D";
    else if constexpr (requires { T::kTypeName; })
        return T::kTypeName;
    else
        return "Object";
}

}  // namespace engine
