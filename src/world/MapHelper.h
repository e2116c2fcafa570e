#pragma once
// MapHelper: the painting mode of walk maps. It holds the geometry of the map being painted and
// its bits, turns world points into set or cleared cells, paints boxes and brush squares, and
// saves the map under the active scene's name.
//
// The input steps (mouse boxes, the brush, the camera keys) reach the painting through world
// points: a box from the point under the mouse at its start to the point at its end (PaintBox),
// a brush square at the point under the mouse (GetBorderAxis). A point outside the grid, such as
// one on the rectangle's far edge when the extent is a whole number of cells, is not written.
//
// Instance is the first helper created, until it is destroyed. Main thread only.
#include <string>

#include "platform/engine/core/Vector.h"
#include "platform/sys/Result.h"
#include "world/MapData.h"

class MapHelper {
public:
    MapHelper();
    ~MapHelper();
    MapHelper(const MapHelper&) = delete;
    MapHelper& operator=(const MapHelper&) = delete;

    static MapHelper* Instance() { return s_instance; }

    float mStartX = 0;
    float mStartZ = 0;
    float mWidth = 0;
    float mLength = 0;
    float mUnit = 0;
    std::vector<std::vector<int64_t>> mMapInfo;
    bool isFillGrid = false;
    int mBrushWidth = 1;
    bool mIsBoxSelect = false;

    // A fresh all-zero grid for the current geometry.
    void UpdateMapInfo();
    float GetMapXaxisMax() const { return mStartX + mWidth; }
    float GetMapZaxisMax() const { return mStartZ + mLength; }
    // Sets (isFillGrid) or clears the cell under a world point.
    void SetPointInfo(float posX, float posZ);
    // The point clamped to the map rectangle, at y = 0.
    engine::Vector3 GetBorderPoint(const engine::Vector3& point) const;
    // Paints the brush square of mBrushWidth around a point inside the rectangle.
    void GetBorderAxis(const engine::Vector3& point);
    // The box tool's stroke between two world points (already clamped to the rectangle).
    void PaintBox(const engine::Vector3& begin, const engine::Vector3& end);
    // Paints the cells from corner a toward corner b, stepping from (startX, startZ).
    void PaintRect(const engine::Vector3& a, const engine::Vector3& b, float startX, float startZ);

    MapData ToMapData() const;

    // Saves the instance's map at "Assets/GameResources/Scene/MapData/<active scene>.bytes" below
    // the working folder and gives that path; "" without an instance or when writing failed (the
    // reason is logged).
    static std::string SaveMap();
    // The same for a path of the caller's choice.
    sys::Result<> SaveMapAs(const std::string& path) const;

private:
    static inline MapHelper* s_instance = nullptr;
};
