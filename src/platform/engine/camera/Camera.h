#pragma once
// Camera: how a scene object sees the scene, and the conversions between the three spaces
// scripts and the input feed use.
//
//   world     the scene's coordinates;
//   viewport  (0,0) bottom left to (1,1) top right of the camera's rectangle on the screen;
//   screen    pixels, (0,0) bottom left of the screen; the camera covers pixelRect().
// In viewport and screen points z is the distance from the camera along its forward axis, in
// world units; a world point converted with z = 0 lies in the camera's own plane. The camera looks
// along its transform's forward (+z), up is its transform's up; position and rotation count, the
// transform's scale does not. Perspective cameras open `fieldOfView` degrees vertically;
// orthographic ones show `orthographicSize` world units from the centre to the top edge. Both
// take their aspect from pixelRect (width over height). A point on the camera plane of a
// perspective camera has no screen position: it is treated as lying just in front of the camera.
//
// cullingMask holds one bit per layer (Layers.h): the camera shows objects whose layer's bit is
// set. Cameras that are enabled and active are listed in allCameras(), lowest depth first; main()
// is the first of them whose object is named "Main Camera" (the name scenes give it).
// Main thread.
#include <memory>
#include <vector>

#include "platform/engine/core/Color.h"
#include "platform/engine/core/Ray.h"
#include "platform/engine/core/Rect.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {

class Camera : public Behaviour {
public:
    static constexpr const char* kMainCameraName = "Main Camera";
    enum class ClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

    Camera();
    ~Camera() override;

    bool orthographic = false;
    float fieldOfView = 60.0f;      // degrees, vertical
    float orthographicSize = 5.0f;  // half the view's height, world units
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    // The camera's part of the screen, in viewport units of the screen (0,0,1,1: all of it).
    Rect rect{0, 0, 1, 1};
    float depth = 0;  // cameras draw lowest depth first
    unsigned cullingMask = ~0u;
    ClearFlags clearFlags = ClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 0};

    // rect on the current screen, in pixels.
    Rect pixelRect() const;
    int pixelWidth() const;
    int pixelHeight() const;
    // pixelRect's width over its height; 1 while it is empty.
    float aspect() const;
    // Whether objects of the layer (0-31) are shown; false for other values.
    bool Shows(int layer) const;

    Vector3 WorldToScreenPoint(const Vector3& world) const;
    Vector3 WorldToViewportPoint(const Vector3& world) const;
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    Vector3 ScreenToViewportPoint(const Vector3& screen) const;
    Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
    Vector3 ViewportToScreenPoint(const Vector3& viewport) const;
    // From the near plane through the point (x, y; z is ignored), into the scene.
    Ray ScreenPointToRay(const Vector3& screen) const;
    Ray ViewportPointToRay(const Vector3& viewport) const;

    // Enabled cameras on active objects, lowest depth first (in enabling order among equals).
    static std::vector<std::shared_ptr<Camera>> allCameras();
    // The first of allCameras() on an object named "Main Camera"; null if none.
    static std::shared_ptr<Camera> main();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    // The point in the camera's own frame (x right, y up, z forward).
    Vector3 WorldToCamera(const Vector3& world) const;
    Vector3 CameraToWorld(const Vector3& local) const;
    // Half the view's width and height at distance z from the camera.
    Vector2 HalfExtentAt(float z) const;
};

}  // namespace engine
