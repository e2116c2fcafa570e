// Vector texts come from scripts and stored data.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "base/VectorTextHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const engine::Vector3 v3 = VectorTextHelper::ParseVector3(text);
    // A parsed vector prints to a text that parses back to itself.
    const engine::Vector3 again = VectorTextHelper::ParseVector3(VectorTextHelper::Vector3ToString(v3));
    const bool same = (again.x == v3.x || (std::isnan(again.x) && std::isnan(v3.x))) &&
                      (again.y == v3.y || (std::isnan(again.y) && std::isnan(v3.y))) &&
                      (again.z == v3.z || (std::isnan(again.z) && std::isnan(v3.z)));
    if (!same) __builtin_trap();
    VectorTextHelper::ParseVector2(text);
    VectorTextHelper::ParseVector4(text);
    return 0;
}
