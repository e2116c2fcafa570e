/*
 * Describes the Camera component to a component registry, so that its fields can be read and
 * written by name. Fields whose stored type is also the registered one bind straight to the
 * member; rect and cullingMask go through CameraField, which converts in both directions.
 */
#include "platform/engine/camera/CameraComponentTypes.h"

#include "platform/engine/camera/Camera.h"

namespace engine {
namespace {

using Field = ComponentRegistry::Field;

// A field read and written through two plain functions of the camera.
template <class V>
Field CameraField(std::string name, FieldKind kind, std::string type, V (*get)(const Camera&),
                  bool (*set)(Camera&, const V&)) {
    // Callers must name V explicitly: it cannot be deduced from the lambdas they pass, which then
    // convert to these function pointers.
    Field f;
    f.name = std::move(name);
    f.type = std::move(type);
    f.kind = kind;
    f.get = [get](const Component& c) -> FieldValue {
        const auto* camera = dynamic_cast<const Camera*>(&c);
        // A component that is not a Camera yields a default FieldValue.
        return camera ? FieldValue(get(*camera)) : FieldValue{};
    };
    f.set = [set](Component& c, const FieldValue& v) {
        auto* camera = dynamic_cast<Camera*>(&c);
        // The value must hold exactly V; nothing is converted, and a mismatch returns false with
        // the camera unchanged.
        const V* value = std::get_if<V>(&v);
        return camera != nullptr && value != nullptr && set(*camera, *value);
    };
    return f;
}

}  // namespace

void AddCameraComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add) {
    add("Camera",
        ComponentRegistry::InfoOf<Camera>({
            Field::Member("orthographic", &Camera::orthographic),
            Field::Member("fieldOfView", &Camera::fieldOfView),
            Field::Member("orthographicSize", &Camera::orthographicSize),
            Field::Member("nearClipPlane", &Camera::nearClipPlane),
            Field::Member("farClipPlane", &Camera::farClipPlane),
            Field::Member("depth", &Camera::depth),
            Field::Member("backgroundColor", &Camera::backgroundColor),
            // x, y, width, height of the camera's part of the screen, in viewport units.
            CameraField<Vector4>(
                "rect", FieldKind::Vector4, "Vector4",
                [](const Camera& c) { return Vector4(c.rect.x, c.rect.y, c.rect.width, c.rect.height); },
                [](Camera& c, const Vector4& r) {
                    // z and w carry width and height. Values are stored unchecked, since pixelRect
                    // clips them to the screen.
                    c.rect = Rect(r.x, r.y, r.z, r.w);
                    return true;
                }),
            // One bit per layer; all 32 bits are the int's.
            CameraField<int>(
                "cullingMask", FieldKind::Int, "int", [](const Camera& c) { return static_cast<int>(c.cullingMask); },
                [](Camera& c, const int& mask) {
                    // The bits survive the round trip: a mask with all layers set reads as -1, and
                    // -1 sets them all again.
                    c.cullingMask = static_cast<unsigned>(mask);
                    return true;
                }),
            Field::Enum("clearFlags", &Camera::clearFlags, 1, 4),
        }));
}

}  // namespace engine
