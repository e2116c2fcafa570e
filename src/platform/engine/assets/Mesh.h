#pragma once
// A mesh: vertices with optional texture coordinates and colours (one per vertex when present)
// and triangles as triples of vertex indices.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/Color.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/core/Vector.h"

namespace engine {

class Mesh : public Object {
    struct PassKey {};

public:
    static constexpr std::string_view kTypeName = "Mesh";
    static std::shared_ptr<Mesh> Create(std::string name = {}) { return std::make_shared<Mesh>(std::move(name), PassKey{}); }
    Mesh(std::string name, PassKey) : Object(std::move(name)) {}

    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;
    std::vector<Color> colors;
    std::vector<int> triangles;

    // Empty when the parts fit together, else what is wrong with them.
    std::string Validate() const;
    void Clear() {
        vertices.clear();
        uv.clear();
        colors.clear();
        triangles.clear();
    }

protected:
    void OnDestroyObject() override { Clear(); }
};

}  // namespace engine
