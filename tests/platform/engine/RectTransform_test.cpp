// UI rectangles: the layout math from anchors, pivot, size and offsets; what is kept when the
// parent changes; taking the place of a plain transform; root canvases covering the screen.
#include <cmath>
#include <limits>

#include "EngineTestSupport.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/core/Screen.h"

using namespace engine;
using namespace enginetest;

namespace {

void ExpectNear(const Vector2& a, const Vector2& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f) << "x";
    EXPECT_NEAR(a.y, b.y, 1e-3f) << "y";
}
void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f) << "x";
    EXPECT_NEAR(a.y, b.y, 1e-3f) << "y";
    EXPECT_NEAR(a.z, b.z, 1e-3f) << "z";
}

class RectTransformTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Screen::SetResolution(1280, 720);
    }
    void TearDown() override {
        Screen::SetResolution(1280, 720);
        EngineTest::TearDown();
    }
    // An 800 x 600 rectangle centred on its pivot, under no UI: its rect spans (-400, -300)-(400, 300).
    static std::shared_ptr<RectTransform> Panel(const char* name = "Panel") {
        auto rect = RectTransform::Of(*SceneObject::Create(name));
        rect->SetSizeDelta({800, 600});
        return rect;
    }
    static std::shared_ptr<RectTransform> ChildRect(const std::shared_ptr<RectTransform>& parent, const char* name) {
        auto obj = SceneObject::Create(name);
        obj->transform()->SetParent(parent, false);
        return RectTransform::Of(*obj);
    }
};

TEST_F(RectTransformTest, SizeAndPlaceFollowFromAnchorsPivotAndOffsets) {
    struct Case {
        const char* name;
        Vector2 anchorMin, anchorMax, pivot;
        Vector2 sizeDelta, anchoredPosition;
        Vector2 size, localPosition, offsetMin, offsetMax;
    };
    const Case cases[] = {
        {"centred fixed size", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {100, 50}, {10, 20},
         {100, 50}, {10, 20}, {-40, -5}, {60, 45}},
        {"stretched over the parent", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0},
         {800, 600}, {0, 0}, {0, 0}, {0, 0}},
        {"pinned to the top left corner", {0, 1}, {0, 1}, {0, 1}, {200, 100}, {15, -25},
         {200, 100}, {-385, 275}, {15, -125}, {215, -25}},
        {"bottom bar across, 10 in from each side", {0, 0}, {1, 0}, {.5f, 0}, {-20, 80}, {0, 10},
         {780, 80}, {0, -290}, {10, 10}, {-10, 90}},
    };
    auto panel = Panel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rect = ChildRect(panel, c.name);
        ASSERT_TRUE(rect->SetAnchorMin(c.anchorMin) && rect->SetAnchorMax(c.anchorMax) && rect->SetPivot(c.pivot));
        ASSERT_TRUE(rect->SetSizeDelta(c.sizeDelta) && rect->SetAnchoredPosition(c.anchoredPosition));
        ExpectNear(rect->rect().size(), c.size);
        ExpectNear(rect->rect().position(), -Vector2(c.pivot.x * c.size.x, c.pivot.y * c.size.y));
        ExpectNear(rect->localPosition(), {c.localPosition.x, c.localPosition.y, 0});
        ExpectNear(rect->offsetMin(), c.offsetMin);
        ExpectNear(rect->offsetMax(), c.offsetMax);
    }

    // Offsets set the edges straight: an inset of 10 left, 20 below, 30 right and 40 above.
    auto inset = ChildRect(panel, "inset");
    inset->SetAnchorMin({0, 0});
    inset->SetAnchorMax({1, 1});
    ASSERT_TRUE(inset->SetOffsetMin({10, 20}));
    ASSERT_TRUE(inset->SetOffsetMax({-30, -40}));
    ExpectNear(inset->rect().size(), {760, 540});
    ExpectNear(inset->sizeDelta(), {-40, -60});
    const Vector3 lowerLeft = inset->TransformPoint({inset->rect().xMin(), inset->rect().yMin(), 0});
    const Vector3 upperRight = inset->TransformPoint({inset->rect().xMax(), inset->rect().yMax(), 0});
    ExpectNear(lowerLeft, {-400 + 10, -300 + 20, 0});
    ExpectNear(upperRight, {400 - 30, 300 - 40, 0});

    // One axis at a time, keeping the anchors.
    ASSERT_TRUE(inset->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 100));
    EXPECT_FLOAT_EQ(inset->rect().width, 100);
    EXPECT_FLOAT_EQ(inset->rect().height, 540);
    // Values that are not numbers change nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(inset->SetSizeDelta({nan, 1}));
    EXPECT_FALSE(inset->SetAnchoredPosition({1, std::numeric_limits<float>::infinity()}));
    EXPECT_FLOAT_EQ(inset->rect().width, 100);
}

TEST_F(RectTransformTest, AnchoredPositionsAreKeptAsTheParentChanges) {
    auto panel = Panel();
    auto corner = ChildRect(panel, "corner");  // 20 in from the panel's top right corner
    corner->SetAnchorMin({1, 1});
    corner->SetAnchorMax({1, 1});
    corner->SetPivot({1, 1});
    corner->SetAnchoredPosition({-20, -20});
    auto fill = ChildRect(panel, "fill");
    fill->SetAnchorMin({0, 0});
    fill->SetAnchorMax({1, 1});
    fill->SetSizeDelta({0, 0});
    auto inner = ChildRect(fill, "inner");  // the fill's lower left corner
    inner->SetAnchorMin({0, 0});
    inner->SetAnchorMax({0, 0});
    inner->SetPivot({0, 0});

    // The panel grows: what hangs on its corner moves with it, what stretches grows, all the way down.
    panel->SetSizeDelta({1000, 800});
    ExpectNear(corner->localPosition(), {480, 380, 0});
    ExpectNear(corner->anchoredPosition(), {-20, -20});
    ExpectNear(fill->rect().size(), {1000, 800});
    ExpectNear(inner->localPosition(), {-500, -400, 0});
    panel->SetPivot({0, 0});  // the panel's rect now starts at its pivot
    ExpectNear(fill->localPosition(), {500, 400, 0});
    ExpectNear(inner->position(), {0, 0, 0});

    // Moved to another parent without keeping the world pose: the same place on the new parent.
    auto other = Panel("Other");
    other->SetSizeDelta({200, 100});
    ASSERT_TRUE(corner->SetParent(other, false));
    ExpectNear(corner->anchoredPosition(), {-20, -20});
    ExpectNear(corner->localPosition(), {80, 30, 0});
    // Keeping the world pose: the anchored position gives way.
    const Vector3 world = corner->position();
    ASSERT_TRUE(corner->SetParent(panel, true));
    ExpectNear(corner->position(), world);
    ExpectNear(corner->anchoredPosition(), Vector2(world.x, world.y) - Vector2(1000, 800));
    // A plain write of the local position moves the anchored position too; depth is the position's.
    corner->SetLocalPosition({990, 790, 5});
    ExpectNear(corner->anchoredPosition(), {-10, -10});
    ASSERT_TRUE(corner->SetAnchoredPosition3D({-30, -40, 7}));
    ExpectNear(corner->localPosition(), {970, 760, 7});
}

TEST_F(RectTransformTest, TakesThePlaceOfThePlainTransform) {
    auto parent = SceneObject::Create("parent");
    auto obj = SceneObject::Create("obj");
    obj->transform()->SetParent(parent->transform(), false);
    obj->transform()->SetLocalPosition({3, 4, 5});
    obj->transform()->SetLocalScale({2, 2, 2});
    auto child = SceneObject::Create("child");
    child->transform()->SetParent(obj->transform(), false);
    const std::shared_ptr<Transform> plain = obj->transform();

    auto rect = obj->AddComponent<RectTransform>();
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(obj->transform(), rect);
    EXPECT_EQ(obj->components().front(), rect);
    EXPECT_TRUE(plain->IsDestroyed());
    EXPECT_EQ(rect->parent(), parent->transform());
    EXPECT_EQ(parent->transform()->GetChild(0), rect);
    ASSERT_EQ(rect->childCount(), 1);
    EXPECT_EQ(child->transform()->parent(), rect);
    ExpectNear(rect->localPosition(), {3, 4, 5});
    ExpectNear(rect->localScale(), {2, 2, 2});
    ExpectNear(rect->anchoredPosition(), {3, 4});  // under a plain parent the anchors sit at its origin

    // Asking again gives the one it has; a plain transform is never added; a graphic brings its own.
    EXPECT_EQ(obj->AddComponent("RectTransform"), rect);
    EXPECT_EQ(obj->AddComponent<Transform>(), nullptr);
    EXPECT_EQ(obj->components().size(), 1u);
    auto picture = SceneObject::Create("picture");
    auto image = picture->AddComponent<Image>();
    EXPECT_NE(std::dynamic_pointer_cast<RectTransform>(picture->transform()), nullptr);
    EXPECT_EQ(image->rectTransform(), picture->transform());
}

TEST_F(RectTransformTest, RootCanvasesCoverTheScreenNestedOnesDoNot) {
    Screen::SetResolution(800, 600);
    auto root = SceneObject::Create("UI");
    auto canvas = root->AddComponent<Canvas>();
    auto window = SceneObject::Create("Window");
    window->transform()->SetParent(root->transform(), false);
    auto nested = window->AddComponent<Canvas>();
    auto rect = std::dynamic_pointer_cast<RectTransform>(window->transform());
    ASSERT_NE(rect, nullptr);
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 1});
    rect->SetSizeDelta({-100, -100});

    EXPECT_TRUE(canvas->isRootCanvas());
    EXPECT_FALSE(nested->isRootCanvas());
    ExpectNear(canvas->rectTransform()->rect().size(), {800, 600});
    ExpectNear(canvas->rectTransform()->position(), {400, 300, 0});  // screen pixels, origin lower left
    ExpectNear(rect->rect().size(), {700, 500});

    // A new resolution or scale factor reaches the layout after the frame's updates.
    Screen::SetResolution(1024, 768);
    ASSERT_TRUE(canvas->SetScaleFactor(2));
    Frame();
    ExpectNear(canvas->rectTransform()->rect().size(), {512, 384});
    ExpectNear(canvas->rectTransform()->localScale(), {2, 2, 2});
    ExpectNear(rect->rect().size(), {412, 284});
    EXPECT_FALSE(canvas->SetScaleFactor(0));
    EXPECT_FALSE(Screen::SetResolution(0, 10));
}

}  // namespace
