#pragma once
// Position, rotation and scale of a scene object, and its place in the hierarchy.
//
// Every scene object has exactly one transform, made with it; it cannot be added, removed or
// destroyed on its own. Local values are relative to the parent; world values are computed from
// the chain of parents when read (nothing cached, nothing to go stale). Children are held by
// their parent; a root is held by its scene. Directions follow a left-handed frame: x right,
// y up, z forward.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/engine/scene/Component.h"
#include "platform/engine/core/Matrix4x4.h"
#include "platform/engine/core/Quaternion.h"
#include "platform/engine/core/Vector.h"

namespace engine {

enum class Space { World, Self };

class Transform : public Component {
public:
    Transform();
    ~Transform() override;

    Vector3 localPosition() const { return localPosition_; }
    void SetLocalPosition(const Vector3& p) {
        localPosition_ = p;
        OnLocalPositionChanged();
    }
    Quaternion localRotation() const { return localRotation_; }
    void SetLocalRotation(const Quaternion& q) { localRotation_ = q.Normalized(); }
    Vector3 localScale() const { return localScale_; }
    void SetLocalScale(const Vector3& s) { localScale_ = s; }
    Vector3 localEulerAngles() const { return localRotation_.EulerAngles(); }
    void SetLocalEulerAngles(const Vector3& deg) { localRotation_ = Quaternion::Euler(deg); }

    Vector3 position() const;
    void SetPosition(const Vector3& p);
    Quaternion rotation() const;
    void SetRotation(const Quaternion& q);
    Vector3 eulerAngles() const { return rotation().EulerAngles(); }
    void SetEulerAngles(const Vector3& deg) { SetRotation(Quaternion::Euler(deg)); }
    // World scale, ignoring the skew a rotated parent with uneven scale gives its children.
    Vector3 lossyScale() const;

    Matrix4x4 localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().Inverse(); }

    // Points move with position, rotation and scale; directions only rotate; vectors also scale.
    Vector3 TransformPoint(const Vector3& p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
    Vector3 InverseTransformPoint(const Vector3& p) const { return worldToLocalMatrix().MultiplyPoint3x4(p); }
    Vector3 TransformDirection(const Vector3& d) const { return rotation() * d; }
    Vector3 InverseTransformDirection(const Vector3& d) const { return Quaternion::Inverse(rotation()) * d; }
    Vector3 TransformVector(const Vector3& v) const { return localToWorldMatrix().MultiplyVector(v); }
    Vector3 InverseTransformVector(const Vector3& v) const { return worldToLocalMatrix().MultiplyVector(v); }

    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }

    void Rotate(const Vector3& eulerDeg, Space relativeTo = Space::Self);
    void Rotate(const Vector3& axis, float angleDeg, Space relativeTo = Space::Self);
    void Translate(const Vector3& offset, Space relativeTo = Space::Self);
    // Turns forward towards the point, up as close to worldUp as it can be.
    void LookAt(const Vector3& worldPoint, const Vector3& worldUp = Vector3::up());
    void LookAt(const Transform& target, const Vector3& worldUp = Vector3::up()) { LookAt(target.position(), worldUp); }

    // Hierarchy.
    std::shared_ptr<Transform> parent() const;
    // Null makes it a root of its scene. worldPositionStays keeps the world pose, otherwise the
    // local values are kept. False (logged) for a destroyed parent or one inside this subtree.
    bool SetParent(const std::shared_ptr<Transform>& parent, bool worldPositionStays = true);
    std::shared_ptr<Transform> root() const;
    int childCount() const { return static_cast<int>(children_.size()); }
    // Null for an index out of range.
    std::shared_ptr<Transform> GetChild(int index) const;
    // A descendant by path of names ("a/b/c"), inactive ones included; null if none.
    std::shared_ptr<Transform> Find(std::string_view path) const;
    // Whether this is `other` or below it.
    bool IsChildOf(const Transform& other) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // Every child becomes a root, keeping its world pose.
    void DetachChildren();

protected:
    // For a derived transform (a UI rectangle) that keeps values of its own in step with the pose:
    // after every write of the local position, and after a change of parent.
    virtual void OnLocalPositionChanged() {}
    virtual void OnParentChanged(bool /*worldPositionStays*/) {}

    bool CanDestroy() const override;
    // Stays attached: a destroyed object keeps its (destroyed) transform.
    void OnDestroyObject() override {}

private:
    friend class SceneObject;
    friend class SceneManager;
    friend std::shared_ptr<Component> FindComponents(const SceneObject*, ComponentMatcher, LookupScope, bool,
                                                     std::vector<std::shared_ptr<Component>>*);
    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_ = Vector3::one();
    Transform* parent_ = nullptr;  // cleared when the parent goes
    std::vector<std::shared_ptr<SceneObject>> children_;
};

}  // namespace engine
