#pragma once
// The base of what the UI draws: a colour, a material (none: the default one) and whether
// pointer events may hit it. A graphic lives on a UI rectangle: attaching one gives its object a
// RectTransform in place of a plain transform.
//
// The headless engine draws nothing; these are the values the game sets and reads, kept as the
// drawing would use them. Main thread.
#include <memory>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/core/Color.h"

namespace engine {

class Canvas;
class Material;
class RectTransform;
class VertexHelper;

class Graphic : public Behaviour {
public:
    ~Graphic() override;

    Color color = Color::white();
    std::shared_ptr<Material> material;
    bool raycastTarget = true;

    // Null once the object has gone.
    std::shared_ptr<RectTransform> rectTransform() const;
    // The nearest canvas on this object or above it; null when there is none.
    std::shared_ptr<Canvas> canvas() const;

    // The mesh as it is drawn, in the rectangle's space: the graphic's own, then changed by
    // every enabled mesh modifier on its object (MeshModifier.h).
    void BuildMesh(VertexHelper& vh);
    // True for graphics the painter draws from their mesh (texts and mesh graphics); the others
    // draw their pictures over their rectangles.
    virtual bool drawsMesh() const { return false; }

protected:
    Graphic();
    void OnActivityChanged() override;
    // The graphic's own mesh: its rectangle as one quad in its colour.
    virtual void OnPopulateMesh(VertexHelper& vh);
};

}  // namespace engine
