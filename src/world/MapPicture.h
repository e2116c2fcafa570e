#pragma once
// A picture of a walk map for people: painted (walkable) cells light, the others dark, a path on
// top (its start green, its target blue, the cells between red). Row 0 is at the bottom, as the
// map's z axis runs up a top-down view; each cell is a square of pixels.
#include <cstdint>
#include <vector>

#include "platform/sys/Result.h"
#include "world/AStarPathfinding.h"
#include "world/MapData.h"

// PNG bytes; an error when the map is empty or too large for a picture.
sys::Result<std::vector<uint8_t>> DrawMapPng(const MapData& map, const std::vector<AStarPathfinding::Node>& path);
