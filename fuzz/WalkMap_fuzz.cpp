// Walk map files from content packages: the object-stream reader and the map built from it. A map
// that reads must write out and read back equal.
#include <cstdint>
#include <string_view>

#include "world/MapData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto map = ReadMapData(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!map) return 0;
    const auto again = ReadMapData(WriteMapData(*map));
    if (!again || !(*again == *map)) __builtin_trap();
    for (int r = 0; r < map->Rows() && r < 64; ++r)
        for (int c = 0; c < map->Columns() && c < 64; ++c) (void)map->IsFilled(c, r);
    return 0;
}
