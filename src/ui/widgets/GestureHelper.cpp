/*
 * Connects one shared gesture object to a single set of callbacks. Registration finds or builds
 * the object and fills in the helper's callbacks; Start then creates the recognizers and hooks
 * listeners to them. Those listeners look up the callbacks at each event, so registering again
 * replaces the receivers without touching the recognizers. Unregistering destroys the object, and
 * the next registration builds a new one.
 */
#include "ui/widgets/GestureHelper.h"

#include <string>

#include "log/Debugger.h"
#include "platform/engine/assets/AssetTypes.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/input/Gestures.h"
#include "platform/engine/scene/SceneObject.h"
#include "resources/ResourceLoader.h"

namespace ui {
namespace {

// Held weakly, so this reference does not keep the object alive; users must lock it and test for a
// destroyed object.
std::weak_ptr<engine::SceneObject>& SystemObject() {
    static std::weak_ptr<engine::SceneObject> object;
    return object;
}

bool Running(engine::GestureState state) {
    return state == engine::GestureState::Began || state == engine::GestureState::Executing;
}

}  // namespace

// Tries the remembered object, then the template, then an empty object made in code. Whichever way
// a new one is made, it leaves here with both components.
std::shared_ptr<engine::SceneObject> GestureHelper::GestureObject() {
    if (auto object = SystemObject().lock(); !engine::IsNullOrDestroyed(object)) return object;
    const std::string name =
        std::string(kTemplate) + std::string(engine::AssetTypes::ExtensionOf(engine::GameObjectTemplate::kTypeName));
    std::shared_ptr<engine::SceneObject> object;
    if (const auto made = Base::ResourceLoader::Load<engine::GameObjectTemplate>(name)) object = engine::Instantiate(made);
    if (!object) {
        Debugger::LogWarning("no template " + name + "; the gesture system is made in code");
        object = engine::SceneObject::Create("GestureHelper");
    }
    // The system goes on before the helper because the helper's Start looks for it on the same
    // object and gives up without it.
    if (!object->GetComponent<engine::GestureSystem>()) object->AddComponent<engine::GestureSystem>();
    if (!object->GetComponent<GestureHelper>()) object->AddComponent<GestureHelper>();
    SystemObject() = object;
    return object;
}

// Replaces all six callbacks, so an empty argument switches off that event for an earlier caller
// too. Mind the order: both scale actions come before the pan actions.
std::shared_ptr<GestureHelper> GestureHelper::RegistGestureCallback(std::function<void(engine::Vector2)> pan,
                                                                    std::function<void(float)> scale, Action scaleBegin,
                                                                    Action scaleEnd, Action panBegin, Action panEnd) {
    const auto helper = GestureObject()->GetComponent<GestureHelper>();
    helper->onPanGesture = std::move(pan);
    helper->onScaleGesture = std::move(scale);
    helper->onScaleGestureBegin = std::move(scaleBegin);
    helper->onScaleGestureEnd = std::move(scaleEnd);
    helper->onPanGestureBegin = std::move(panBegin);
    helper->onPanGestureEnd = std::move(panEnd);
    return helper;
}

void GestureHelper::UnregistGestureCallback() {
    if (const auto object = SystemObject().lock(); !engine::IsNullOrDestroyed(object))
        engine::Object::DestroyImmediate(object);
    // Forgets the object so that the next registration starts afresh.
    SystemObject().reset();
}

void GestureHelper::Start() {
    const auto object = gameObject();
    const auto system = object ? object->GetComponent<engine::GestureSystem>() : nullptr;
    if (!system) {
        Debugger::LogError("GestureHelper: no gesture system on " + name());
        return;
    }
    panGesture = std::make_shared<engine::PanGestureRecognizer>();
    panGesture->minimumNumberOfTouches = 2;
    scaleGesture = std::make_shared<engine::ScaleGestureRecognizer>();
    // The helper owns the recognizers and they hold these listeners; a strong capture would close
    // a cycle and keep the helper alive.
    const std::weak_ptr<GestureHelper> self = std::static_pointer_cast<GestureHelper>(shared_from_this());
    panListener_ = panGesture->AddStateUpdated([self](engine::GestureRecognizer& g) {
        const auto helper = self.lock();
        // The lock can still succeed after the engine has destroyed the helper, while someone
        // holds a pointer to it.
        if (engine::IsNullOrDestroyed(helper)) return;
        const auto& pan = static_cast<engine::PanGestureRecognizer&>(g);
        if (g.State() == engine::GestureState::Executing) {
            if (helper->onPanGesture) helper->onPanGesture({pan.DeltaX, pan.DeltaY});
        } else if (g.State() == engine::GestureState::Began) {
            if (helper->onPanGestureBegin) helper->onPanGestureBegin();
        } else if (!Running(g.State()) && helper->onPanGestureEnd) {
            helper->onPanGestureEnd();
        }
    });
    scaleListener_ = scaleGesture->AddStateUpdated([self](engine::GestureRecognizer& g) {
        const auto helper = self.lock();
        if (engine::IsNullOrDestroyed(helper)) return;
        const auto& scale = static_cast<engine::ScaleGestureRecognizer&>(g);
        if (g.State() == engine::GestureState::Executing) {
            if (helper->onScaleGesture) helper->onScaleGesture(scale.ScaleMultiplier);
        } else if (g.State() == engine::GestureState::Began) {
            if (helper->onScaleGestureBegin) helper->onScaleGestureBegin();
        } else if (!Running(g.State()) && helper->onScaleGestureEnd) {
            helper->onScaleGestureEnd();
        }
    });
    system->AddGesture(panGesture);
    system->AddGesture(scaleGesture);
    // True gives the finger to the UI. The null test comes first, so a finger on nothing is not
    // captured and name() is not called on null. The lambda captures nothing and so does not
    // depend on the helper's lifetime.
    system->captureTest = [](const std::shared_ptr<engine::SceneObject>& hit) {
        return hit && hit->name() != kPassingObject;
    };
}

void GestureHelper::OnDestroy() {
    // The recognizers are null when Start never ran or found no system. The system was given them
    // too, so the listeners are taken off explicitly.
    if (panGesture) panGesture->RemoveStateUpdated(panListener_);
    if (scaleGesture) scaleGesture->RemoveStateUpdated(scaleListener_);
    onPanGesture = nullptr;
    onScaleGesture = nullptr;
}

}  // namespace ui
