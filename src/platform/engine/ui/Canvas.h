#pragma once
// Canvas: the root of a piece of UI, and CanvasGroup: settings shared by a UI subtree.
//
// A canvas that has no canvas above it and draws in screen space covers the screen: while it is
// enabled its UI rectangle is kept at the screen's size (Screen, divided by scaleFactor, which
// becomes its scale), anchored at the screen's lower left corner. Nested canvases and world-space
// ones are laid out like any UI rectangle. Adding a canvas gives its object a RectTransform.
// Main thread.
#include <memory>

#include "platform/engine/scene/Behaviour.h"

namespace engine {

class RectTransform;

class Canvas : public Behaviour {
public:
    enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

    Canvas();
    ~Canvas() override;

    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    int sortingOrder = 0;
    bool overrideSorting = false;

    float scaleFactor() const { return scaleFactor_; }
    // False (nothing changed) unless positive and finite.
    bool SetScaleFactor(float factor);

    // No canvas on any object above this one.
    bool isRootCanvas() const;
    std::shared_ptr<RectTransform> rectTransform() const;

protected:
    void OnActivityChanged() override;
    void OnEnable() override;
    void LateUpdate() override;

private:
    // Brings a screen-covering canvas's rectangle up to date; writes only what differs.
    void CoverScreen();

    float scaleFactor_ = 1.0f;
};

// Settings for the graphics of a subtree: their opacity, and whether they take input.
class CanvasGroup : public Behaviour {
public:
    CanvasGroup();
    ~CanvasGroup() override;

    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    float alpha() const { return alpha_; }
    // Clamped to [0, 1]; false (nothing changed) for a value that is not a number.
    bool SetAlpha(float alpha);

private:
    float alpha_ = 1.0f;
};

}  // namespace engine
