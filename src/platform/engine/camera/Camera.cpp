/*
 * Converts points between world, viewport and screen space, and keeps the list of enabled cameras
 * that allCameras and main search. World points pass through the camera's own frame and are scaled
 * by HalfExtentAt; the way back runs the same steps in reverse. The screen conversions add only
 * pixelRect, which is worked out from the current Screen size at each call, so results follow a
 * resize.
 */
#include "platform/engine/camera/Camera.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/core/Screen.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace engine {
namespace {

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
// The nearest a perspective camera divides by: points on its plane count as this far in front.
constexpr float kMinDepth = 1e-6f;

// Enabled cameras in enabling order; main thread only.
std::vector<Camera*>& Enabled() {
    static std::vector<Camera*> cameras;
    return cameras;
}

// The list holds raw pointers, so the destructor calls this too; erasing a camera that is not
// listed does nothing.
void Forget(const Camera* camera) { std::erase(Enabled(), camera); }

}  // namespace

Camera::Camera() = default;

Camera::~Camera() { Forget(this); }

void Camera::OnEnable() { Enabled().push_back(this); }

void Camera::OnDisable() { Forget(this); }

Rect Camera::pixelRect() const {
    const float w = static_cast<float>(Screen::width());
    const float h = static_cast<float>(Screen::height());
    // The rectangle is clipped to the screen, as a camera cannot draw outside it.
    const float x0 = std::clamp(rect.x, 0.0f, 1.0f), y0 = std::clamp(rect.y, 0.0f, 1.0f);
    // The edges are clamped, not the size: x = -0.5 with width 1 gives edges 0 and 0.5, half the
    // screen. A negative width leaves x1 below x0 and becomes 0 in the result.
    const float x1 = std::clamp(rect.x + rect.width, 0.0f, 1.0f), y1 = std::clamp(rect.y + rect.height, 0.0f, 1.0f);
    return {x0 * w, y0 * h, std::max(x1 - x0, 0.0f) * w, std::max(y1 - y0, 0.0f) * h};
}

int Camera::pixelWidth() const { return static_cast<int>(std::lround(pixelRect().width)); }
int Camera::pixelHeight() const { return static_cast<int>(std::lround(pixelRect().height)); }

float Camera::aspect() const {
    const Rect r = pixelRect();
    return r.width > 0 && r.height > 0 ? r.width / r.height : 1.0f;
}

// The range is tested first because shifting a 32-bit mask by a negative count or by 32 and more
// is undefined.
bool Camera::Shows(int layer) const { return layer >= 0 && layer < 32 && ((cullingMask >> layer) & 1u) != 0; }

Vector3 Camera::WorldToCamera(const Vector3& world) const {
    const auto t = transform();
    if (!t) return world;
    return Quaternion::Inverse(t->rotation()) * (world - t->position());
}

Vector3 Camera::CameraToWorld(const Vector3& local) const {
    const auto t = transform();
    if (!t) return local;
    return t->position() + t->rotation() * local;
}

Vector2 Camera::HalfExtentAt(float z) const {
    // With 60 degrees and z = 10 the half height is 10 * tan(30°), about 5.77. The orthographic
    // extent ignores z.
    const float halfHeight = orthographic ? orthographicSize : z * std::tan(fieldOfView * 0.5f * kDegToRad);
    return {halfHeight * aspect(), halfHeight};
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
    const Vector3 c = WorldToCamera(world);
    float z = c.z;
    // Only the divisor is moved off the plane; the returned z stays the true c.z.
    if (!orthographic && std::fabs(z) < kMinDepth) z = kMinDepth;
    const Vector2 half = HalfExtentAt(orthographic ? 1.0f : z);
    // A field of view or orthographicSize of 0 gives a zero extent, which must not be divided by.
    const float hx = half.x != 0 ? half.x : kMinDepth, hy = half.y != 0 ? half.y : kMinDepth;
    return {0.5f + 0.5f * c.x / hx, 0.5f + 0.5f * c.y / hy, c.z};
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& viewport) const {
    const Vector2 half = HalfExtentAt(viewport.z);
    // Viewport 0 to 1 becomes -1 to 1 here, so x = 0.75 lies half way from the centre to the right
    // edge. In perspective, z = 0 has no extent and every x and y lands on the camera's position.
    return CameraToWorld({(viewport.x * 2 - 1) * half.x, (viewport.y * 2 - 1) * half.y, viewport.z});
}

Vector3 Camera::ViewportToScreenPoint(const Vector3& viewport) const {
    const Rect r = pixelRect();
    return {r.x + viewport.x * r.width, r.y + viewport.y * r.height, viewport.z};
}

Vector3 Camera::ScreenToViewportPoint(const Vector3& screen) const {
    const Rect r = pixelRect();
    // An empty rectangle maps every point to its corner.
    return {r.width > 0 ? (screen.x - r.x) / r.width : 0, r.height > 0 ? (screen.y - r.y) / r.height : 0, screen.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(screen));
}

Ray Camera::ViewportPointToRay(const Vector3& viewport) const {
    const Vector3 nearPoint = ViewportToWorldPoint({viewport.x, viewport.y, nearClipPlane});
    if (orthographic) {
        const auto t = transform();
        // Orthographic rays are parallel; perspective ones fan out from the eye.
        return Ray(nearPoint, t ? t->forward() : Vector3::forward());
    }
    const Vector3 eye = CameraToWorld(Vector3::zero());
    return Ray(nearPoint, nearPoint - eye);
}

Ray Camera::ScreenPointToRay(const Vector3& screen) const { return ViewportPointToRay(ScreenToViewportPoint(screen)); }

std::vector<std::shared_ptr<Camera>> Camera::allCameras() {
    std::vector<std::shared_ptr<Camera>> out;
    for (Camera* c : Enabled()) {
        if (c->IsDestroyed()) continue;
        out.push_back(std::static_pointer_cast<Camera>(c->shared_from_this()));
    }
    // A plain sort could reorder cameras of equal depth and so change which one main() picks.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->depth < b->depth; });
    return out;
}

std::shared_ptr<Camera> Camera::main() {
    for (const auto& c : allCameras())
        if (c->name() == kMainCameraName) return c;
    return nullptr;
}

}  // namespace engine
