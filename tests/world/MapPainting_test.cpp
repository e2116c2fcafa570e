// The painting mode: cells under world points, grid sizes, boxes and brush squares painted through
// the top-down camera from a frame's mouse and keys, and points off the grid left alone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/engine/camera/Camera.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "world/MapHelper.h"

namespace {

using engine::Vector3;

void Geometry(MapHelper& h, float width, float length, float unit) {
    h.mStartX = 0;
    h.mStartZ = 0;
    h.mWidth = width;
    h.mLength = length;
    h.mUnit = unit;
    h.UpdateMapInfo();
}

std::vector<std::pair<int, int>> Painted(const MapHelper& h) {
    const MapData map = h.ToMapData();
    std::vector<std::pair<int, int>> cells;  // (col, row)
    for (int r = 0; r < map.Rows(); ++r)
        for (int c = 0; c < map.Columns(); ++c)
            if (map.IsFilled(c, r)) cells.emplace_back(c, r);
    return cells;
}

// A floor of colliders under a top-down camera.
class PaintingView : public ::testing::Test {
protected:
    PaintingView() {
        engine::Screen::SetResolution(400, 400);
        floor_ = engine::SceneObject::Create("floor");
        floor_->transform()->SetPosition({10, -0.5f, 10});
        floor_->AddComponent<engine::BoxCollider>()->SetSize({60, 1, 60});
        eye_ = engine::SceneObject::Create("painter");
        auto camera = eye_->AddComponent<engine::Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 20;
        helper.AttachCamera(camera);
        Geometry(helper, 10, 10, 1);
        engine::Physics::SyncTransforms();
    }
    ~PaintingView() override {
        engine::Object::DestroyImmediate(floor_);
        engine::Object::DestroyImmediate(eye_);
    }
    Vector3 Screen(float x, float z) const { return helper.camera()->WorldToScreenPoint({x, 0, z}); }
    // A press at one world point and a release at another, over three frames.
    void Box(int button, Vector3 from, Vector3 to) {
        PaintInput down;
        down.mousePosition = Screen(from.x, from.z);
        down.buttonDown[button] = down.button[button] = true;
        helper.Update(down);
        PaintInput held = down;
        held.buttonDown[button] = false;
        held.mousePosition = Screen(to.x, to.z);
        helper.Update(held);
        PaintInput up;
        up.mousePosition = held.mousePosition;
        up.buttonUp[button] = true;
        helper.Update(up);
    }
    MapHelper helper;
    std::shared_ptr<engine::SceneObject> floor_, eye_;
};

}  // namespace

TEST(MapPainting, GridSizesFollowTheGeometry) {
    struct Case {
        float width, length, unit;
        size_t outer, inner;
    };
    for (const auto& c : {Case{10, 3, 0.5f, 1, 6}, Case{64, 2, 1, 1, 2}, Case{65, 2, 1, 2, 2}, Case{0, 0, 1, 0, 0}}) {
        MapHelper h;
        Geometry(h, c.width, c.length, c.unit);
        ASSERT_EQ(h.mMapInfo.size(), c.outer) << c.width;
        for (const auto& words : h.mMapInfo) EXPECT_EQ(words.size(), c.inner) << c.width;
    }
}

TEST(MapPainting, CellsUnderPointsAndTheFarEdge) {
    MapHelper h;
    Geometry(h, 66, 4, 1);
    h.isFillGrid = true;
    h.SetPointInfo(64.2f, 2.4f);  // column 64: bit 0 of the second outer element, row 2
    h.SetPointInfo(66, 4);        // the far corner maps one past the grid: not written
    h.SetPointInfo(-0.6f, 0);     // before the first column
    EXPECT_EQ(h.mMapInfo[1][2], 1);
    EXPECT_EQ(Painted(h), (std::vector<std::pair<int, int>>{{64, 2}}));
    h.isFillGrid = false;
    h.SetPointInfo(64, 2);
    EXPECT_TRUE(Painted(h).empty());
    EXPECT_EQ(h.GetBorderPoint({70, 3, -2}), Vector3(66, 0, 0));
    EXPECT_EQ(h.GetMapXaxisMax(), 66);
}

TEST_F(PaintingView, ABoxFromCell33ToCell15PaintsThreeByThree) {
    std::vector<std::pair<int, int>> block;
    for (int r = 3; r <= 5; ++r)
        for (int c = 1; c <= 3; ++c) block.emplace_back(c, r);
    helper.isFillGrid = true;
    helper.PaintBox({3, 0, 3}, {1, 0, 5});
    EXPECT_EQ(Painted(helper), block);
    helper.UpdateMapInfo();
    // The same through the mouse, from inside cell (3, 3) to inside cell (1, 5); the box's size
    // counts whole units of the corners' distance, so the points keep clear of unit steps.
    Box(0, {3.4f, 0, 3.4f}, {1.0f, 0, 5.0f});
    EXPECT_EQ(Painted(helper), block);
    // Button 1 clears, and a box shorter than a unit both ways is the cell under the press.
    Box(1, {2.3f, 0, 4.2f}, {2.2f, 0, 4.1f});
    EXPECT_EQ(Painted(helper).size(), 8u);
    EXPECT_FALSE(helper.ToMapData().IsFilled(2, 4));
}

TEST_F(PaintingView, LeftAltTurnsTheBoxIntoABrush) {
    PaintInput brush;
    brush.leftAlt = true;
    brush.button[0] = true;
    brush.mousePosition = Screen(5, 5);
    helper.Update(brush);  // a 3 x 3 square for width 1
    EXPECT_EQ(Painted(helper).size(), 9u);
    brush.pageUp = true;
    helper.Update(brush);  // the square is painted, then the brush widens
    EXPECT_EQ(helper.mBrushWidth, 2);
    brush.pageUp = false;
    helper.Update(brush);
    EXPECT_EQ(Painted(helper).size(), 25u);
    brush.button[0] = false;
    brush.button[1] = true;
    helper.Update(brush);
    EXPECT_TRUE(Painted(helper).empty());
    // Alt cancels a box being drawn.
    PaintInput down;
    down.buttonDown[0] = true;
    down.mousePosition = Screen(1, 1);
    helper.Update(down);
    PaintInput alt;
    alt.leftAlt = true;
    helper.Update(alt);
    PaintInput up;
    up.buttonUp[0] = true;
    up.mousePosition = Screen(4, 4);
    helper.Update(up);
    EXPECT_TRUE(Painted(helper).empty());
}

TEST_F(PaintingView, CameraKeysMoveTheCameraAndFToggles) {
    ASSERT_EQ(helper.camera()->transform()->position(), Vector3(0, 100, 0));
    PaintInput keys;
    keys.right = keys.up = keys.keypadPlus = true;
    keys.f = true;
    const bool filling = helper.isFillGrid;
    helper.Update(keys);
    const Vector3 moved = helper.camera()->transform()->position();
    EXPECT_NEAR(moved.x, 1, 1e-4);
    EXPECT_NEAR(moved.y, 99, 1e-4);  // forward is down
    EXPECT_NEAR(moved.z, 1, 1e-4);   // the camera's up is +z
    EXPECT_NE(helper.isFillGrid, filling);
}
