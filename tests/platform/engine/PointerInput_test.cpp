// The pointer of a headless client: what a press, a move and a release reach (the nearest
// handler above the hit, the graphic on top, through the camera when no UI is hit), what clicks
// and drags take, and handlers that destroy what they are called on.
#include <string>
#include <vector>

#include "UiSceneSupport.h"
#include "platform/engine/camera/Camera.h"
#include "platform/engine/input/PointerHandlers.h"
#include "platform/engine/input/PointerInput.h"
#include "platform/engine/input/PointerRaycast.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/ui/Mask.h"

using namespace engine;
using namespace enginetest;

namespace {

using Strings = std::vector<std::string>;

// Writes "<object>:<event>" for every pointer event it hears.
class Recorder : public Behaviour,
                 public PointerEnterHandler,
                 public PointerExitHandler,
                 public PointerDownHandler,
                 public PointerUpHandler,
                 public PointerClickHandler,
                 public BeginDragHandler,
                 public DragHandler,
                 public EndDragHandler,
                 public DropHandler {
public:
    // Shared by Recorder and ClickOnly. It points at the fixture's heard_ while a test runs and is
    // null otherwise, so both writers check it before they push.
    static inline Strings* out = nullptr;
    bool destroyOnDown = false;

    void OnPointerEnter(const PointerEvent&) override { Note("enter"); }
    void OnPointerExit(const PointerEvent&) override { Note("exit"); }
    void OnPointerDown(const PointerEvent&) override {
        Note("down");
        // The note comes first because it reads the object's name; after this call the object and
        // this component are destroyed, so nothing may touch them here.
        if (destroyOnDown) Object::DestroyImmediate(gameObject());
    }
    void OnPointerUp(const PointerEvent&) override { Note("up"); }
    // The count is part of the text, so a single tap reads "click1", while ClickOnly writes a bare
    // "click".
    void OnPointerClick(const PointerEvent& e) override { Note("click" + std::to_string(e->clickCount)); }
    void OnBeginDrag(const PointerEvent&) override { Note("begin"); }
    // Only the horizontal step is written, cut to a whole number: a move from x 25 to x 45 gives
    // "drag 20".
    void OnDrag(const PointerEvent& e) override { Note("drag " + std::to_string(static_cast<int>(e->delta.x))); }
    void OnEndDrag(const PointerEvent&) override { Note("end"); }
    void OnDrop(const PointerEvent&) override { Note("drop"); }

private:
    void Note(const std::string& event) {
        if (out) out->push_back(gameObject()->name() + ":" + event);
    }
};

// Hears clicks only.
class ClickOnly : public Behaviour, public PointerClickHandler {
public:
    void OnPointerClick(const PointerEvent&) override {
        if (Recorder::out) Recorder::out->push_back(gameObject()->name() + ":click");
    }
};

// PointerInput is one instance shared by all tests, so the fixture resets it on both sides of each
// test to keep a press or hover from leaking into the next one.
class PointerInputTest : public UiSceneTest {
protected:
    void SetUp() override {
        UiSceneTest::SetUp();
        PointerInput::Instance().Reset();
        Recorder::out = &heard_;
    }
    void TearDown() override {
        // The reset comes before the scene is torn down and while out still points at heard_, so
        // an event heard during it has a living list to go to. The pointer is cleared before
        // heard_ ends with the fixture.
        PointerInput::Instance().Reset();
        Recorder::out = nullptr;
        UiSceneTest::TearDown();
    }
    // Presses and releases at one point with no move between, so the enter and exit the tests see
    // come from the press and the release alone.
    void Tap(float x, float y) {
        PointerInput::Instance().Press({x, y});
        PointerInput::Instance().Release({x, y});
    }
    Strings heard_;
};

TEST_F(PointerInputTest, ATapReachesTheNearestHandlerAboveWhatIsHit) {
    auto canvas = CanvasRoot();
    auto button = ImageAt(canvas, {10, 10, 30, 20}, Color::white(), "Button")->gameObject();
    // The point (15, 15) lies inside Icon as well, which covers 12 to 22 on both axes. The hit
    // lands on Icon and has to climb to its parent to find this recorder.
    button->AddComponent<Recorder>();
    ImageAt(button, {12, 12, 10, 10}, Color::white(), "Icon");  // no handler of its own
    Tap(15, 15);
    EXPECT_EQ(heard_, (Strings{"Button:enter", "Button:down", "Button:up", "Button:click1", "Button:exit"}));

    heard_.clear();
    // The button ends at x 40 and y 30, so this point lies outside it and outside the icon.
    Tap(50, 40);  // nothing there
    EXPECT_TRUE(heard_.empty());
}

TEST_F(PointerInputTest, WhatIsDrawnOnTopTakesTheHitUnlessItLetsItThrough) {
    auto canvas = CanvasRoot();
    auto below = ImageAt(canvas, {0, 0, 64, 48}, Color::white(), "Below")->gameObject();
    below->AddComponent<Recorder>();
    // Added after Below under the same canvas, so it is drawn over it. The tap at (10, 10) lies in
    // both images, which leaves the order and the switches below to decide who is hit.
    auto over = ImageAt(canvas, {0, 0, 32, 48}, Color::white(), "Over");
    over->gameObject()->AddComponent<Recorder>();
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string expected;
    };
    // The cases run in order on the same two images and build on each other: each one puts back
    // what the case before it changed, so that a single cause explains its result.
    const Case cases[] = {
        {"on top", [] {}, "Over"},
        {"not a raycast target", [&] { over->raycastTarget = false; }, "Below"},
        {"under a group that lets hits through",
         [&] {
             // Hits are switched on again, so that the group alone can be what lets this tap
             // through.
             over->raycastTarget = true;
             over->gameObject()->AddComponent<CanvasGroup>()->blocksRaycasts = false;
         },
         "Below"},
        {"inactive", [&] {
             // The group from the case before is still on the object; it blocks again here, which
             // leaves the inactive object as the sole reason.
             over->GetComponent<CanvasGroup>()->blocksRaycasts = true;
             over->gameObject()->SetActive(false);
         },
         "Below"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        heard_.clear();
        Tap(10, 10);
        ASSERT_FALSE(heard_.empty());
        // Entry 0 is the enter, so the press is entry 1.
        EXPECT_EQ(heard_[1], c.expected + ":down");
    }
}

TEST_F(PointerInputTest, ClippedPartsTakeNoHits) {
    auto canvas = CanvasRoot();
    auto window = Child(canvas, {0, 0, 32, 48}, "Window");
    window->AddComponent<RectMask2D>();
    // The image is 64 wide but its window shows only the first 32. The tap at x 40 is inside the
    // image and outside the mask; the tap at x 10 is inside both.
    ImageAt(window, {0, 0, 64, 48}, Color::white(), "Wide")->gameObject()->AddComponent<Recorder>();
    Tap(40, 10);
    EXPECT_TRUE(heard_.empty());
    Tap(10, 10);
    EXPECT_FALSE(heard_.empty());
}

TEST_F(PointerInputTest, AClickNeedsTheReleaseOverThePressedObject) {
    auto canvas = CanvasRoot();
    ImageAt(canvas, {0, 0, 20, 20}, Color::white(), "A")->gameObject()->AddComponent<Recorder>();
    ImageAt(canvas, {40, 0, 20, 20}, Color::white(), "B")->gameObject()->AddComponent<ClickOnly>();
    auto& pointer = PointerInput::Instance();
    // Press and release lie 40 apart, which is past the usual 10.
    pointer.dragThreshold = 1000;  // no drag: only where the finger is counts
    pointer.Press({5, 5});
    pointer.Release({45, 5});
    // The exit comes before the up because the release point is already off A. A gets no click,
    // and B, which never had the press, hears nothing.
    EXPECT_EQ(heard_, (Strings{"A:enter", "A:down", "A:exit", "A:up"}));
    // A handler of clicks alone takes the press and its click.
    heard_.clear();
    Tap(45, 5);
    EXPECT_EQ(heard_, (Strings{"B:click"}));
    // The threshold sits on the shared instance, so it is put back for the tests that run after
    // this one.
    pointer.dragThreshold = 10;
}

TEST_F(PointerInputTest, ADragBeginsPastTheThresholdAndDropsWhereItEnds) {
    auto canvas = CanvasRoot();
    ImageAt(canvas, {0, 0, 20, 20}, Color::white(), "Handle")->gameObject()->AddComponent<Recorder>();
    auto target = ImageAt(canvas, {40, 0, 20, 20}, Color::white(), "Target")->gameObject();
    target->AddComponent<Recorder>();
    auto& pointer = PointerInput::Instance();
    pointer.Press({5, 5});
    pointer.Move({9, 5});   // under the threshold
    // Measured from the press at x 5: the move to 9 is 4 away, this one is 20 away, with a
    // threshold of 10. The point lies between Handle, which ends at 20, and Target, which starts
    // at 40, so Handle has been left before the list is cleared.
    pointer.Move({25, 5});  // past it: begins
    heard_.clear();
    pointer.Move({45, 5});
    pointer.Release({45, 5});
    // The drag stays with Handle although the pointer is over Target by now. On release the order
    // is up, drop on what lies below, then end; a drop handler therefore runs before the dragged
    // object hears that its drag is over.
    EXPECT_EQ(heard_, (Strings{"Target:enter", "Handle:drag 20", "Handle:up", "Target:drop", "Handle:end",
                               "Target:exit"}));
}

TEST_F(PointerInputTest, ADragTakenByAnotherObjectCancelsThePressClick) {
    auto canvas = CanvasRoot();
    auto list = ImageAt(canvas, {0, 0, 64, 48}, Color::white(), "List")->gameObject();
    // Takes drags but no clicks, the reverse of ClickOnly on the row. The press starts on the row,
    // and the drag has to climb to the list to find a handler.
    class DragOnly : public Behaviour, public DragHandler, public BeginDragHandler {
    public:
        void OnDrag(const PointerEvent&) override {}
        void OnBeginDrag(const PointerEvent&) override { Recorder::out->push_back("List:begin"); }
    };
    list->AddComponent<DragOnly>();
    ImageAt(list, {0, 0, 30, 30}, Color::white(), "Row")->gameObject()->AddComponent<ClickOnly>();
    auto& pointer = PointerInput::Instance();
    pointer.Press({5, 5});
    pointer.Move({5, 25});
    pointer.Release({5, 25});
    // Both points lie inside the row, so by position alone the release would be a click. The
    // missing "Row:click" shows that the drag took it away.
    EXPECT_EQ(heard_, (Strings{"List:begin"}));
}

TEST_F(PointerInputTest, WithoutUiTheMainCameraFindsColliders) {
    auto cameraObject = SceneObject::Create(Camera::kMainCameraName);
    auto camera = cameraObject->AddComponent<Camera>();
    camera->orthographic = true;
    // The camera is moved back along z so that the cube at the origin is in front of it; the
    // middle of the screen then looks straight at the cube.
    cameraObject->transform()->SetPosition({0, 0, -10});
    auto cube = SceneObject::Create("Cube");
    cube->AddComponent<BoxCollider>();
    cube->AddComponent<Recorder>();
    Frame();  // the physics step takes the new collider
    Tap(kWidth / 2.0f, kHeight / 2.0f);
    EXPECT_EQ(heard_, (Strings{"Cube:enter", "Cube:down", "Cube:up", "Cube:click1", "Cube:exit"}));
    EXPECT_FALSE(RaycastScreen({1, 1}).object);  // beside the cube

    // The UI in front takes the hit first.
    heard_.clear();
    // The canvas is made only now, so the taps above had no UI to hit. The overlay covers the same
    // middle point as the cube.
    ImageAt(CanvasRoot(), {0, 0, 64, 48}, Color::white(), "Overlay")->gameObject()->AddComponent<Recorder>();
    Tap(kWidth / 2.0f, kHeight / 2.0f);
    ASSERT_FALSE(heard_.empty());
    EXPECT_EQ(heard_[0], "Overlay:enter");
}

TEST_F(PointerInputTest, AHandlerThatDestroysItsObjectEndsThatObjectsPart) {
    auto canvas = CanvasRoot();
    auto doomed = ImageAt(canvas, {0, 0, 20, 20}, Color::white(), "Doomed")->gameObject();
    doomed->AddComponent<Recorder>()->destroyOnDown = true;
    Tap(5, 5);
    // No up, click or exit follows: the release finds the pressed object gone and must not call
    // into it.
    EXPECT_EQ(heard_, (Strings{"Doomed:enter", "Doomed:down"}));
    EXPECT_FALSE(PointerInput::Instance().pressed());
}

}  // namespace
