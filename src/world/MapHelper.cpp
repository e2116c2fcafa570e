/*
 * Turns a painter's mouse and key input into set and cleared bits of a walk map and saves the
 * result. The box and the brush both cast screen positions into the scene, clamp the hits to the
 * map rectangle and end in PaintRect, which hands single points to SetPointInfo. The tools share
 * isFillGrid: each sets it from the mouse button before it paints, and SetPointInfo reads it for
 * each cell. UpdateMapInfo has to run after the geometry is set and before painting, since points
 * outside mMapInfo are dropped.
 */
#include "world/MapHelper.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "log/Debugger.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/physics/RaycastHit.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/Transform.h"

MapHelper::MapHelper() {
    if (!s_instance) s_instance = this;
}

MapHelper::~MapHelper() {
    // Other helpers still alive are not promoted: Instance stays null until another one is
    // constructed.
    if (s_instance == this) s_instance = nullptr;
}

void MapHelper::UpdateMapInfo() {
    const int outer = MapData::OuterCount(mWidth, mUnit);
    const int inner = MapData::InnerCount(mLength, mUnit);
    // Everything painted so far is discarded. The counts are held at 0 or more because a negative
    // one would become a huge size_t. A width of 100 with unit 0.5 gives ceil(3.125) = 4 words per
    // row.
    mMapInfo.assign(static_cast<size_t>(std::max(outer, 0)), std::vector<int64_t>(static_cast<size_t>(std::max(inner, 0))));
}

// Adding half a unit makes a cell reach half a unit to each side of its centre. With start 0, unit
// 0.5 and posX 40.1, x is 40.35, w is floor(1.26) = 1 and b is floor(80.7 - 64) = 16: column 80,
// centred on 40.
void MapHelper::SetPointInfo(float posX, float posZ) {
    if (!(mUnit > 0)) return;
    const float h = mUnit * 0.5f;
    const float x = posX - mStartX + h;
    const float w = std::floor(x * (1.0f / 64) / mUnit);
    const float j = std::floor((h + posZ - mStartZ) / mUnit);
    const float b = std::floor(x / mUnit - 64 * w);
    // Points off the grid (also those the far edge maps one past it) are not written.
    if (!(w >= 0 && w < static_cast<float>(mMapInfo.size()))) return;
    auto& words = mMapInfo[static_cast<size_t>(w)];
    // The tests are written so that NaN fails them too, and b is known to be below 64 before it is
    // used as a shift count.
    if (!(j >= 0 && j < static_cast<float>(words.size())) || !(b >= 0 && b < 64)) return;
    const uint64_t mask = uint64_t{1} << static_cast<int>(b);
    auto& word = words[static_cast<size_t>(j)];
    // Bit 63 is the sign bit of the stored word, so the masking is done on unsigned values.
    word = static_cast<int64_t>(isFillGrid ? static_cast<uint64_t>(word) | mask : static_cast<uint64_t>(word) & ~mask);
}

engine::Vector3 MapHelper::GetBorderPoint(const engine::Vector3& point) const {
    // std::clamp needs its upper bound not to be below the lower one, which std::max ensures even
    // for a negative width or length.
    return {std::clamp(point.x, mStartX, std::max(mStartX, GetMapXaxisMax())), 0,
            std::clamp(point.z, mStartZ, std::max(mStartZ, GetMapZaxisMax()))};
}

void MapHelper::PaintRect(const engine::Vector3& a, const engine::Vector3& b, float startX, float startZ) {
    if (!(mUnit > 0)) return;
    const engine::Vector3 d = a - b;
    const float nx = std::fabs(std::floor(d.x / mUnit));
    const float nz = std::fabs(std::floor(d.z / mUnit));
    // This takes the cell of `a` itself, because the start may lie elsewhere: with unit 0.25 and
    // a.x = 3.6, PaintBox passes 3.0.
    if (nx == 0 && nz == 0) {
        SetPointInfo(a.x, a.z);
        return;
    }
    // d points from b to a, so a negative component means stepping upwards. For a.x = 2, b.x = 5
    // and unit 1, d.x is -3 and columns at startX + 0 to startX + 3 are written, both ends
    // included.
    const float sx = d.x < 0 ? 1.0f : -1.0f;
    const float sz = d.z < 0 ? 1.0f : -1.0f;
    for (float i = 0; i <= nx; ++i)
        for (float j = 0; j <= nz; ++j) SetPointInfo(startX + mUnit * i * sx, startZ + mUnit * j * sz);
}

void MapHelper::PaintBox(const engine::Vector3& begin, const engine::Vector3& end) {
    // Many cells step from the begin corner rounded down to whole world units; one cell is begin's own.
    PaintRect(begin, end, std::floor(begin.x), std::floor(begin.z));
}

void MapHelper::GetBorderAxis(const engine::Vector3& point) {
    if (point.x < mStartX || point.x > GetMapXaxisMax() || point.z < mStartZ || point.z > GetMapZaxisMax()) return;
    // The reach goes to both sides: at x = 2 with unit 0.5 and width 1 the stroke runs from 1.5 to
    // 2.5, which is three cells. Near an edge the clamping cuts the square short.
    const float reach = mUnit * static_cast<float>(mBrushWidth);
    const engine::Vector3 a = GetBorderPoint({point.x - reach, point.y, point.z - reach});
    const engine::Vector3 b = GetBorderPoint({point.x + reach, point.y, point.z + reach});
    PaintRect(a, b, a.x, a.z);
}

void MapHelper::AttachCamera(std::shared_ptr<engine::Camera> camera) {
    mCamera = std::move(camera);
    if (!mCamera) return;
    mCamera->transform()->SetPosition({0, 100, 0});
    mCamera->transform()->SetEulerAngles({90, 0, 0});
}

std::optional<engine::Vector3> MapHelper::PointUnder(const engine::Vector3& screen) const {
    if (!mCamera) return std::nullopt;
    engine::RaycastHit hit;
    if (!engine::Physics::Raycast(mCamera->ScreenPointToRay(screen), &hit)) return std::nullopt;
    return hit.point;
}

// Both tools run before the F key and the Page keys are handled, so those take effect from the
// next frame's strokes.
void MapHelper::Update(const PaintInput& input) {
    OnDrag(input);
    OnBrush(input);
    MoveCamera(input);
    if (input.pageUp) ++mBrushWidth;
    if (input.pageDown) --mBrushWidth;
}

void MapHelper::OnDrag(const PaintInput& input) {
    // Left Alt gives the mouse to OnBrush and drops a box already begun, so releasing the button
    // then paints nothing.
    if (input.leftAlt) {
        mIsBoxSelect = false;
        return;
    }
    if (input.buttonDown[0] || input.buttonDown[1]) {
        isFillGrid = input.buttonDown[0];
        mIsBoxSelect = true;
        mBeginPos = input.mousePosition;
    }
    if ((input.buttonUp[0] || input.buttonUp[1]) && mIsBoxSelect) {
        mEndPos = input.mousePosition;
        // Only screen positions are kept during the drag; both rays are cast at release, through
        // the camera as it stands then.
        const auto begin = PointUnder(mBeginPos);
        const auto end = PointUnder(mEndPos);
        PaintBox(begin ? GetBorderPoint(*begin) : engine::Vector3::zero(), end ? GetBorderPoint(*end) : engine::Vector3::zero());
    }
}

void MapHelper::OnBrush(const PaintInput& input) {
    for (int button = 0; button < 2; ++button) {
        if (!input.leftAlt || !input.button[button]) continue;
        if (const auto point = PointUnder(input.mousePosition)) {
            // With both buttons held, the clearing pass comes second and wins.
            isFillGrid = button == 0;
            GetBorderAxis(*point);
        }
    }
}

void MapHelper::MoveCamera(const PaintInput& input) {
    if (mCamera) {
        engine::Transform& t = *mCamera->transform();
        engine::Vector3 move;
        if (input.left) move -= t.right();
        if (input.right) move += t.right();
        if (input.up) move += t.up();
        if (input.down) move -= t.up();
        if (input.keypadPlus) move += t.forward();
        if (input.keypadMinus) move -= t.forward();
        t.SetPosition(t.position() + move);
    }
    // This works without a camera as well. The tools overwrite the flag from the mouse button when
    // they next paint.
    if (input.f) isFillGrid = !isFillGrid;
}

MapData MapHelper::ToMapData() const {
    MapData map;
    map.mMapInfo = mMapInfo;
    map.mStartX = mStartX;
    map.mStartZ = mStartZ;
    map.mWidth = mWidth;
    map.mLength = mLength;
    map.mUnit = mUnit;
    return map;
}

sys::Result<> MapHelper::SaveMapAs(const std::string& path) const { return SaveMapFile(path, ToMapData()); }

std::string MapHelper::SaveMap() {
    if (!s_instance) return "";
    const auto scene = engine::SceneManager::GetActiveScene();
    const std::string path = std::string(MapData::kAuthoringFolder) + (scene ? scene->name() : std::string()) + ".bytes";
    std::error_code ec;
    // The error code keeps this call from throwing and is not looked at; SaveMapAs decides whether
    // saving worked.
    std::filesystem::create_directories(MapData::kAuthoringFolder, ec);
    if (auto saved = s_instance->SaveMapAs(path); !saved) {
        Debugger::LogError("MapHelper.SaveMap: " + saved.message());
        return "";
    }
    return path;
}
