// Cameras: the six point conversions agree with each other on a table of cameras (perspective
// and orthographic, moved, turned, on part of the screen), land where the projection says, give
// rays that pass through the points they were made from, and cameras are found by depth and name.
#include <cmath>

#include "EngineTestSupport.h"
#include "platform/engine/camera/Camera.h"
#include "platform/engine/core/Layers.h"
#include "platform/engine/core/Screen.h"

using namespace engine;
using namespace enginetest;

namespace {

struct CameraCase {
    const char* name;
    bool orthographic;
    Vector3 position;
    Vector3 euler;
    Rect rect;
};

const CameraCase kCameras[] = {
    {"perspective at the origin", false, {0, 0, 0}, {0, 0, 0}, {0, 0, 1, 1}},
    {"perspective moved and turned", false, {3, -2, 7}, {20, 135, 10}, {0, 0, 1, 1}},
    {"perspective on the right half", false, {1, 1, 1}, {0, -30, 0}, {0.5f, 0, 0.5f, 1}},
    {"orthographic at the origin", true, {0, 0, 0}, {0, 0, 0}, {0, 0, 1, 1}},
    {"orthographic looking down", true, {0, 100, 0}, {90, 0, 0}, {0.25f, 0.1f, 0.5f, 0.8f}},
};

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

class CameraTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Screen::SetResolution(1280, 720);
    }
    std::shared_ptr<Camera> Make(const CameraCase& c, const std::string& name = "Camera") {
        auto object = SceneObject::Create(name);
        object->transform()->SetPosition(c.position);
        object->transform()->SetEulerAngles(c.euler);
        auto camera = object->AddComponent<Camera>();
        camera->orthographic = c.orthographic;
        camera->rect = c.rect;
        return camera;
    }
};

TEST_F(CameraTest, ConversionsRoundTripOnEveryCamera) {
    const Vector3 worldPoints[] = {{0.5f, -1, 4}, {-3, 2, 12}, {10, 10, 40}};
    const Vector3 screenPoints[] = {{640, 360, 5}, {0, 0, 1}, {1279, 719, 30}, {700, 100, 0.5f}};
    for (const CameraCase& c : kCameras) {
        SCOPED_TRACE(c.name);
        auto camera = Make(c);
        for (const Vector3& w : worldPoints) {
            // Only points in front of the camera have a place on the screen.
            const Vector3 v = camera->WorldToViewportPoint(w);
            if (v.z <= 0) continue;
            ExpectNear(camera->ViewportToWorldPoint(v), w, 1e-3f, "world -> viewport -> world");
            const Vector3 s = camera->WorldToScreenPoint(w);
            ExpectNear(camera->ScreenToWorldPoint(s), w, 1e-3f, "world -> screen -> world");
            ExpectNear(camera->ScreenToViewportPoint(s), v, 1e-4f, "screen and viewport agree");
        }
        for (const Vector3& s : screenPoints) {
            ExpectNear(camera->WorldToScreenPoint(camera->ScreenToWorldPoint(s)), s, 2e-2f, "screen -> world -> screen");
            ExpectNear(camera->ViewportToScreenPoint(camera->ScreenToViewportPoint(s)), s, 1e-3f,
                       "screen -> viewport -> screen");
            // z is the distance along the camera's forward axis.
            const Vector3 w = camera->ScreenToWorldPoint(s);
            EXPECT_NEAR(Vector3::Dot(w - c.position, camera->transform()->forward()), s.z, 1e-3f);
            // The ray through a screen point passes through its world points at every depth.
            const Ray ray = camera->ScreenPointToRay(s);
            const Vector3 along = w - ray.origin;
            ExpectNear(Vector3::Cross(along, ray.direction), {}, 1e-3f * (1 + along.Magnitude()), "ray through point");
        }
    }
}

TEST_F(CameraTest, ProjectionPutsPointsWhereTheFieldOfViewSays) {
    auto perspective = Make(kCameras[0]);
    perspective->fieldOfView = 90;  // the top edge at distance d is d up
    ExpectNear(perspective->WorldToViewportPoint({0, 0, 10}), {0.5f, 0.5f, 10}, 1e-5f, "centre");
    ExpectNear(perspective->WorldToViewportPoint({0, 10, 10}), {0.5f, 1, 10}, 1e-5f, "top edge");
    const float halfWidth = 10 * 1280.0f / 720.0f;
    ExpectNear(perspective->WorldToScreenPoint({-halfWidth, -10, 10}), {0, 0, 10}, 1e-2f, "bottom left pixel");
    // A point behind the camera has a negative distance.
    EXPECT_LT(perspective->WorldToViewportPoint({0, 0, -5}).z, 0);
    // One on the camera plane has no screen position but gives finite numbers.
    const Vector3 onPlane = perspective->WorldToScreenPoint({1, 1, 0});
    EXPECT_TRUE(std::isfinite(onPlane.x) && std::isfinite(onPlane.y));

    auto ortho = Make(kCameras[3]);
    ortho->orthographicSize = 2;
    ExpectNear(ortho->WorldToViewportPoint({0, 2, 50}), {0.5f, 1, 50}, 1e-5f, "orthographic top edge");
    EXPECT_EQ(ortho->ScreenPointToRay({0, 0, 0}).direction, Vector3::forward());

    // A camera on part of the screen: its viewport spans its own pixels only.
    auto half = Make(kCameras[2]);
    EXPECT_EQ(half->pixelRect(), Rect(640, 0, 640, 720));
    EXPECT_FLOAT_EQ(half->aspect(), 640.0f / 720.0f);
    ExpectNear(half->ViewportToScreenPoint({0, 0, 1}), {640, 0, 1}, 1e-4f, "viewport origin");
}

TEST_F(CameraTest, CullingMaskAndTheMainCamera) {
    auto far = Make(kCameras[0], Camera::kMainCameraName);
    far->depth = 5;
    auto near = Make(kCameras[0], Camera::kMainCameraName);
    near->depth = -1;
    auto other = Make(kCameras[0], "UI Camera");
    other->depth = -10;
    other->cullingMask = 1u << Layers::NameToLayer("UI");

    EXPECT_TRUE(other->Shows(Layers::NameToLayer("UI")));
    EXPECT_FALSE(other->Shows(Layers::Default));
    EXPECT_FALSE(other->Shows(32));
    EXPECT_FALSE(other->Shows(-1));

    const auto all = Camera::allCameras();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], other);
    EXPECT_EQ(all[1], near);
    EXPECT_EQ(Camera::main(), near);
    near->SetEnabled(false);
    EXPECT_EQ(Camera::main(), far);
    far->gameObject()->SetActive(false);
    EXPECT_EQ(Camera::main(), nullptr);
    Object::DestroyImmediate(other->gameObject());
    EXPECT_TRUE(Camera::allCameras().empty());
}

}  // namespace
