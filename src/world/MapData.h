#pragma once
// MapData: a scene's walk map, as it is stored: the floor's rectangle and one bit per cell.
//
// Geometry: cell column i is centred on x = mStartX + i * mUnit, row j on z = mStartZ + j * mUnit.
// mMapInfo has one element per 64 columns; each holds one 64-bit word per row, and cell (i, j) is
// bit (i mod 64) of mMapInfo[i / 64][j]. A set bit is a painted cell.
//
// The file is one object in the binary object stream (world/Nrbf.h): a class record "MapData"
// with the members mMapInfo (an array of arrays of Int64), mStartX, mStartZ, mWidth, mLength and
// mUnit (Single), in that order. Reading matches the class and its members by name and ignores
// what follows the end record; it refuses maps whose numbers are not finite, whose unit is not
// positive, or whose rows differ in length.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/Result.h"

struct MapData {
    static constexpr std::string_view kClassName = "MapData";
    // Where the authoring tool saves maps, and the resource name they are shipped under.
    static constexpr std::string_view kAuthoringFolder = "Assets/GameResources/Scene/MapData/";
    static constexpr std::string_view kResourceFolder = "Scene/MapData/";

    std::vector<std::vector<int64_t>> mMapInfo;
    float mStartX = 0;
    float mStartZ = 0;
    float mWidth = 0;
    float mLength = 0;
    float mUnit = 0;

    bool operator==(const MapData&) const = default;

    // The outer and inner counts of a fresh grid for this geometry: ceil(mWidth / 64 / mUnit) and
    // ceil(mLength / mUnit), as float arithmetic gives them; 0 for a unit that is not positive.
    static int OuterCount(float width, float unit);
    static int InnerCount(float length, float unit);

    // The grid the data holds: rows are the words per outer element; columns are those the width
    // covers, at most 64 per outer element.
    int Rows() const;
    int Columns() const;
    // Whether cell (col, row) is painted; false outside the data.
    bool IsFilled(int col, int row) const;

    // The scene's map from the resource "Scene/MapData/<scene>.bytes"; null when there is none or
    // it is not a map (the reason is logged).
    static std::shared_ptr<MapData> LoadMap(const std::string& sceneName);
};

sys::Result<MapData> ReadMapData(std::string_view bytes);
std::string WriteMapData(const MapData& map);
// Writes the map's file at path, replacing any file there as a whole.
sys::Result<> SaveMapFile(const std::string& path, const MapData& map);
