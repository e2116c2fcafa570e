#pragma once
// What a component implements to change the mesh of the graphic on its object after the graphic
// made it and before it is drawn (letter spacing, gradients). Every enabled one runs, in the
// order of the object's components. Main thread.
namespace engine {

class VertexHelper;

class MeshModifier {
public:
    virtual ~MeshModifier() = default;
    virtual void ModifyMesh(VertexHelper& vh) = 0;
};

}  // namespace engine
