#pragma once
// Small screens of UI for the renderer's and the pointer's tests: a root canvas over a 64 x 48
// screen, and rectangles placed by their lower left corner in screen pixels (y up).
#include <memory>

#include "EngineTestSupport.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Rect.h"
#include "platform/engine/core/Screen.h"
#include "platform/engine/render/Frame.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"

namespace enginetest {

class UiSceneTest : public EngineTest {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override {
        EngineTest::SetUp();
        engine::Screen::SetResolution(kWidth, kHeight);
    }
    void TearDown() override {
        EngineTest::TearDown();
        engine::Screen::SetResolution(1280, 720);
    }

    static std::shared_ptr<engine::SceneObject> CanvasRoot(int sortingOrder = 0) {
        auto go = engine::SceneObject::Create("Canvas");
        go->AddComponent<engine::Canvas>()->sortingOrder = sortingOrder;
        return go;
    }

    // A child whose rectangle covers `screen` (the parent's rectangle starts at the screen's corner).
    static std::shared_ptr<engine::SceneObject> Child(const std::shared_ptr<engine::SceneObject>& parent,
                                                      const engine::Rect& screen, const char* name = "Child") {
        auto go = engine::SceneObject::Create(name);
        auto rect = engine::RectTransform::Of(*go);
        rect->SetParent(parent->transform(), false);
        const auto parentRect = std::dynamic_pointer_cast<engine::RectTransform>(parent->transform());
        rect->SetAnchorMin({0, 0});
        rect->SetAnchorMax({0, 0});
        rect->SetPivot({0, 0});
        rect->SetSizeDelta(screen.size());
        rect->SetAnchoredPosition(screen.position() - ScreenCorner(parentRect));
        return go;
    }

    static std::shared_ptr<engine::Image> ImageAt(const std::shared_ptr<engine::SceneObject>& parent,
                                                  const engine::Rect& screen, const engine::Color& color,
                                                  const char* name = "Image") {
        auto image = Child(parent, screen, name)->AddComponent<engine::Image>();
        image->color = color;
        return image;
    }

    // A 4 x 4 texture of four quadrants: red bottom left, green bottom right, blue top left,
    // white top right (texture rows count from the bottom).
    static std::shared_ptr<engine::Texture2D> Quadrants() {
        auto texture = engine::Texture2D::Create(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool right = x >= 2, top = y >= 2;
                texture->SetPixel(x, y, top ? (right ? engine::Color(1, 1, 1) : engine::Color(0, 0, 1))
                                            : (right ? engine::Color(0, 1, 0) : engine::Color(1, 0, 0)));
            }
        return texture;
    }

    // The frame's pixel at a screen point (y up).
    static engine::Color32 ScreenPixel(const engine::Frame& frame, int x, int y) {
        return frame.At(x, frame.height - 1 - y);
    }

private:
    // Where the parent's lower left corner is on the screen.
    static engine::Vector2 ScreenCorner(const std::shared_ptr<engine::RectTransform>& parent) {
        if (!parent) return {};
        const engine::Vector3 corner = parent->TransformPoint({parent->rect().x, parent->rect().y, 0});
        return {corner.x, corner.y};
    }
};

}  // namespace enginetest
