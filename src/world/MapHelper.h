#pragma once
// MapHelper: the painting mode of walk maps. It holds the geometry of the map being painted and
// its bits, turns world points into set or cleared cells, paints boxes and brush squares, and
// saves the map under the active scene's name.
//
// The painter works through a top-down camera (AttachCamera places it at (0, 100, 0) looking
// straight down). Each frame, Update takes that frame's mouse and keys (PaintInput) and runs, in
// order: the box tool (OnDrag: a box from the point under the mouse where a button went down to
// the point where it went up; button 0 paints, button 1 clears), the brush (OnBrush: with Left Alt
// held, a square of mBrushWidth cells around the point under the mouse), the camera keys
// (MoveCamera: arrows and keypad plus and minus move the camera one world unit along its own
// axes, F toggles painting and clearing), then Page Up and Page Down change mBrushWidth. Points
// under the mouse come from a ray cast from the camera against the scene's colliders. A point
// outside the grid, such as one on the rectangle's far edge when the extent is a whole number of
// cells, is not written.
//
// Instance is the first helper created, until it is destroyed. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/camera/Camera.h"
#include "platform/engine/core/Vector.h"
#include "platform/sys/Result.h"
#include "world/MapData.h"

// One frame of the painter's mouse and keys, as the authoring view reports them.
struct PaintInput {
    engine::Vector3 mousePosition;  // screen pixels
    bool leftAlt = false;           // held
    bool buttonDown[2] = {};        // mouse buttons 0 and 1 went down this frame
    bool buttonUp[2] = {};          // ... went up this frame
    bool button[2] = {};            // ... are held
    bool left = false, right = false, up = false, down = false;  // arrow keys held
    bool keypadPlus = false, keypadMinus = false;                 // held
    bool f = false, pageUp = false, pageDown = false;             // pressed this frame
};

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

    // The painting mode's camera, placed at (0, 100, 0) looking straight down.
    void AttachCamera(std::shared_ptr<engine::Camera> camera);
    engine::Camera* camera() const { return mCamera.get(); }
    void Update(const PaintInput& input);
    void OnDrag(const PaintInput& input);
    void OnBrush(const PaintInput& input);
    void MoveCamera(const PaintInput& input);
    engine::Vector3 mBeginPos;
    engine::Vector3 mEndPos;

    MapData ToMapData() const;

    // Saves the instance's map at "Assets/GameResources/Scene/MapData/<active scene>.bytes" below
    // the working folder and gives that path; "" without an instance or when writing failed (the
    // reason is logged).
    static std::string SaveMap();
    // The same for a path of the caller's choice.
    sys::Result<> SaveMapAs(const std::string& path) const;

private:
    // The point of the nearest collider under a screen position; nothing without a camera or a hit.
    std::optional<engine::Vector3> PointUnder(const engine::Vector3& screen) const;

    std::shared_ptr<engine::Camera> mCamera;
    static inline MapHelper* s_instance = nullptr;
};
