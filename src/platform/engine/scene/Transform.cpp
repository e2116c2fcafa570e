/*
 * Computes world poses by walking raw parent pointers up to the root on each read, and turns world
 * writes into local values by undoing the parent's part. Hierarchy edits move an object's owning
 * pointer between a parent's child list and a scene's root list, while parent_ stays a plain back
 * pointer that has to change together with those lists. SetParent carries the main flow: check,
 * record the world pose, unlink, link, restore the pose, then run the parent hook and refresh
 * activity. The order inside it matters, because the pose getters read whatever parent_ holds at
 * that moment.
 */
#include "platform/engine/scene/Transform.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/core/Console.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {
namespace {

// A divisor of about zero gives 0 rather than infinity or NaN, so a parent flattened on one axis
// yields a finite local scale: 6 / 3 is 2, 6 / 0 is 0.
float SafeDivide(float a, float b) { return std::fabs(b) > 1e-12f ? a / b : 0.0f; }

}  // namespace

Transform::Transform() = default;

Transform::~Transform() {
    // Children may outlive this transform through shared pointers held elsewhere, so their raw
    // back pointers are cleared before they dangle.
    for (const std::shared_ptr<SceneObject>& child : children_) child->transform_->parent_ = nullptr;
}

bool Transform::CanDestroy() const {
    // Destruction is allowed with no owner, or once the owner's own teardown has begun; otherwise
    // a live object would lose its transform.
    if (owner_ == nullptr || owner_->tearingDown_) return true;
    Console::LogError("Destroy: the transform of '" + name() + "' goes only with its object; destroy the object");
    return false;
}

Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void Transform::SetPosition(const Vector3& p) {
    // The parent's inverse matrix also undoes its scale: under an unrotated parent at x = 10 with
    // scale 2, world x = 14 is stored as local x = 2.
    localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
    OnLocalPositionChanged();
}

Quaternion Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

void Transform::SetRotation(const Quaternion& q) {
    // Solves parent * local = q for local. Normalizing keeps rounding errors from building up over
    // repeated writes.
    localRotation_ = (parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q).Normalized();
}

Vector3 Transform::lossyScale() const {
    return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

Matrix4x4 Transform::localToWorldMatrix() const {
    const Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
    // The parent stands on the left, so a point goes through the local transform first and then
    // outwards to the root.
    return parent_ ? parent_->localToWorldMatrix() * local : local;
}

void Transform::Rotate(const Vector3& eulerDeg, Space relativeTo) {
    const Quaternion q = Quaternion::Euler(eulerDeg);
    // Multiplying on the right turns about the object's own axes; the world case multiplies on the
    // left of the world rotation and converts back through SetRotation.
    if (relativeTo == Space::Self)
        localRotation_ = (localRotation_ * q).Normalized();
    else
        SetRotation(q * rotation());
}

void Transform::Rotate(const Vector3& axis, float angleDeg, Space relativeTo) {
    const Quaternion q = Quaternion::AngleAxis(angleDeg, axis);
    if (relativeTo == Space::Self)
        localRotation_ = (localRotation_ * q).Normalized();
    else
        SetRotation(q * rotation());
}

void Transform::Translate(const Vector3& offset, Space relativeTo) {
    // A Self offset is rotated but not scaled, so (0, 0, 2) moves two world units along forward
    // whatever the object's scale.
    SetPosition(position() + (relativeTo == Space::Self ? TransformDirection(offset) : offset));
}

void Transform::LookAt(const Vector3& worldPoint, const Vector3& worldUp) {
    const Vector3 dir = worldPoint - position();
    // The limit is on the squared length, so points closer than about 1e-6 units leave the
    // rotation unchanged.
    if (dir.SqrMagnitude() < 1e-12f) return;  // no direction to look in
    SetRotation(Quaternion::LookRotation(dir, worldUp));
}

std::shared_ptr<Transform> Transform::parent() const {
    return parent_ ? std::static_pointer_cast<Transform>(parent_->shared_from_this()) : nullptr;
}

std::shared_ptr<Transform> Transform::root() const {
    const Transform* t = this;
    while (t->parent_ != nullptr) t = t->parent_;
    return std::const_pointer_cast<Transform>(std::static_pointer_cast<const Transform>(t->shared_from_this()));
}

bool Transform::SetParent(const std::shared_ptr<Transform>& newParent, bool worldPositionStays) {
    SceneObject* me = owner_;
    if (me == nullptr || IsDestroyed() || me->tearingDown_) {
        Console::LogError("SetParent: the object is destroyed");
        return false;
    }
    Transform* np = newParent.get();
    if (np != nullptr) {
        if (np->IsDestroyed() || np->owner_ == nullptr || np->owner_->tearingDown_) {
            Console::LogError("SetParent: the new parent of '" + name() + "' is destroyed");
            return false;
        }
        // IsChildOf counts the transform itself, so this also refuses making an object its own
        // parent.
        if (np->IsChildOf(*this)) {
            Console::LogError("SetParent: '" + np->name() + "' is inside '" + name() + "'; that would make a cycle");
            return false;
        }
    }
    // Setting the same parent again keeps the sibling order and runs no hooks.
    if (np == parent_) return true;

    // World values are derived from parent_, so they have to be read before it changes.
    const Vector3 worldPos = position();
    const Quaternion worldRot = rotation();
    const Vector3 worldScale = lossyScale();
    // A new root stays in the scene it was already in.
    const Transform* top = this;
    while (top->parent_ != nullptr) top = top->parent_;
    Scene* home = top->owner_ ? top->owner_->scene_ : nullptr;

    // Unlinking drops the list's owning pointer; this one keeps the object alive until the new
    // list holds it.
    std::shared_ptr<SceneObject> self = std::static_pointer_cast<SceneObject>(me->shared_from_this());
    if (parent_ != nullptr) {
        auto& siblings = parent_->children_;
        siblings.erase(std::find(siblings.begin(), siblings.end(), self));
    } else if (me->scene_ != nullptr) {
        me->scene_->RemoveRoot(me);
    }
    parent_ = np;
    if (np != nullptr) {
        np->children_.push_back(self);
    } else {
        // With no loaded scene to stay in, the object becomes a root of the active scene.
        if (home == nullptr || !home->isLoaded()) home = SceneManager::GetActiveScene().get();
        home->AddRoot(self);
    }
    // These writes convert through the new parent, so they come after parent_ is set. The scale is
    // restored per axis: world 6 under a parent of 3 is stored as 2.
    if (worldPositionStays) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        const Vector3 parentScale = np ? np->lossyScale() : Vector3::one();
        localScale_ = {SafeDivide(worldScale.x, parentScale.x), SafeDivide(worldScale.y, parentScale.y),
                       SafeDivide(worldScale.z, parentScale.z)};
    }
    OnParentChanged(worldPositionStays);
    // Runs last, since activity depends on the new chain of parents and the behaviours told about
    // it should find the move complete.
    me->PropagateActivity();
    return true;
}

std::shared_ptr<Transform> Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<size_t>(index)]->transform();
}

// Goes down one name per step: "a/b" matches child a, then b among a's children. The first child
// with a matching name is taken without backtracking, so a second a is not tried when the first
// has no b. An empty path, a leading slash or a doubled slash gives null.
std::shared_ptr<Transform> Transform::Find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part.empty()) return nullptr;
        const Transform* next = nullptr;
        for (const std::shared_ptr<SceneObject>& child : t->children_)
            if (child->name() == part) {
                next = child->transform().get();
                break;
            }
        if (next == nullptr) return nullptr;
        t = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
        if (path.empty()) return nullptr;  // trailing slash
    }
    if (t == this) return nullptr;
    return std::const_pointer_cast<Transform>(std::static_pointer_cast<const Transform>(t->shared_from_this()));
}

bool Transform::IsChildOf(const Transform& other) const {
    for (const Transform* t = this; t != nullptr; t = t->parent_)
        if (t == &other) return true;
    return false;
}

int Transform::GetSiblingIndex() const {
    if (owner_ == nullptr) return 0;
    if (parent_ != nullptr) {
        const auto& siblings = parent_->children_;
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == owner_) return static_cast<int>(i);
        return 0;
    }
    // A root takes its index from the scene's list; a negative result from RootIndex is raised to
    // 0.
    return owner_->scene_ ? std::max(owner_->scene_->RootIndex(owner_), 0) : 0;
}

void Transform::SetSiblingIndex(int index) {
    if (owner_ == nullptr) return;
    std::vector<std::shared_ptr<SceneObject>>* list = nullptr;
    if (parent_ != nullptr)
        list = &parent_->children_;
    else if (owner_->scene_ != nullptr)
        list = &owner_->scene_->roots_;
    if (list == nullptr || list->empty()) return;
    const auto it = std::find_if(list->begin(), list->end(), [this](const auto& o) { return o.get() == owner_; });
    if (it == list->end()) return;
    std::shared_ptr<SceneObject> self = *it;
    list->erase(it);
    // Clamped after the erase, so the index refers to the list without this object: in [a, b, c],
    // moving a to 1 gives [b, a, c], and moving it to 5 clamps to 2, the end.
    const size_t at = static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list->size())));
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), std::move(self));
}

// Relies on the clamp in SetSiblingIndex to turn a huge index into the last place.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

void Transform::DetachChildren() {
    // SetParent erases from children_, so the loop has to run over a copy.
    const std::vector<std::shared_ptr<SceneObject>> snapshot = children_;
    for (const std::shared_ptr<SceneObject>& child : snapshot) child->transform()->SetParent(nullptr, true);
}

}  // namespace engine
