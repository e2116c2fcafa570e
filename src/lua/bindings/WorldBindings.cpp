/*
 * Binds walk maps, path finding and wall meshes to Lua. InstallWorldBindings hands
 * RegisterWorldApi to LuaManager, and that function fills an environment through RegisterMaps,
 * RegisterPathFinding and RegisterWalls. Plain fields and methods are bound directly. Where a
 * script's arguments can be refused, as with grid sizes, wall sizes and holes, the binding goes
 * through an adapter that throws std::invalid_argument with the name of the class or call in its
 * text.
 */
#include "lua/bindings/WorldBindings.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lua/LuaManager.h"
#include "platform/engine/assets/Mesh.h"
#include "platform/engine/core/Rect.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "world/AStarPathfinding.h"
#include "world/MapData.h"
#include "world/MapHelper.h"
#include "world/WallMeshGenerator.h"

namespace Zorv::Lua {
namespace {

using luabind::Class;
using luabind::detail::AddConstructor;
using luabind::detail::MakeLambda;
using Node = AStarPathfinding::Node;

// A grid of this many nodes takes about 1.5 GiB; scripts ask for a few hundred thousand.
constexpr int64_t kMaxGridNodes = int64_t{1} << 26;

// The limit applies to the product and is inclusive: 8192 x 8192 is exactly 2^26 and passes, 8192
// x 8193 throws. Both factors are widened before multiplying, because 65536 x 65536 is 2^32, which
// does not fit a 32-bit int. The test comes before make_shared so that nothing of that size is
// allocated first.
std::shared_ptr<AStarPathfinding> NewGrid(int rows, int cols) {
    if (int64_t{rows} * int64_t{cols} > kMaxGridNodes)
        throw std::invalid_argument("AStarPathfinding: a grid of " + std::to_string(rows) + " x " + std::to_string(cols) +
                                    " nodes is too large");
    return std::make_shared<AStarPathfinding>(rows, cols);
}

// The node is returned by value, so a script that writes to its fields changes its own copy. To
// change the grid itself it has to call SetNodeValue.
std::optional<Node> GridNode(AStarPathfinding& grid, int row, int col) { return grid.At(row, col); }

// Turns a failed result into the exception that becomes a script error. The prefix names the
// script call, since the result's own message need not say where it came from.
void Check(const sys::Result<>& done, const char* what) {
    if (!done) throw std::invalid_argument(std::string(what) + ": " + done.message());
}

// Create can refuse its arguments, which a constructor could report only by throwing, so the
// failure is turned into an exception here. On success the wall is moved out of the result and the
// returned shared_ptr owns it.
std::shared_ptr<WallMeshGenerator> NewWall(int width, int height, float gridWidth, std::vector<engine::Rect> holes) {
    auto made = WallMeshGenerator::Create(width, height, gridWidth, holes);
    if (!made) throw std::invalid_argument("WallMeshGenerator: " + made.message());
    return std::move(*made);
}

// The spelling SettWallSize is the one scripts call, so the error text uses it too and a logged
// message can be matched to the script line. A rename has to change the binding, this text and the
// scripts together.
void SetWallSize(WallMeshGenerator& wall, int width, int height, float gridWidth, std::vector<engine::Rect> holes) {
    Check(wall.SettWallSize(width, height, gridWidth, holes), "WallMeshGenerator.SettWallSize");
}

void SetWallHoles(WallMeshGenerator& wall, std::vector<engine::Rect> holes) {
    Check(wall.SetHoles(holes), "WallMeshGenerator.SetHoles");
}

// ProcessFaceMesh takes the mesh by reference, so a nil from the script must be stopped before it
// is dereferenced. The sizes are tested as !(x > 0) and not as x <= 0 because comparisons with NaN
// are false: this form refuses NaN along with zero and negative values.
void FaceMesh(std::shared_ptr<engine::Mesh> mesh, std::vector<engine::Rect> rects, float width, float height,
              float gridWidth, bool front) {
    if (!mesh) throw std::invalid_argument("WallMeshGenerator.ProcessFaceMesh: no mesh");
    if (!(width > 0) || !(height > 0)) throw std::invalid_argument("WallMeshGenerator.ProcessFaceMesh: the wall has no area");
    WallMeshGenerator::ProcessFaceMesh(*mesh, rects, width, height, gridWidth, front);
}

// Hands out a plain pointer to the shared helper, unlike NewGrid and NewWall, whose shared_ptr
// gives the script a share in the ownership.
MapHelper* HelperInstance() { return MapHelper::Instance(); }

// A mouse button's flag of the frame's input, as a property.
template <bool (PaintInput::*Flags)[2], int Button>
bool ButtonFlag(const PaintInput& input) {
    // Flags selects one of the two-element arrays and Button the element in it:
    // ButtonFlag<&PaintInput::buttonDown, 1> reads input.buttonDown[1]. Both are template
    // arguments, so each combination is an ordinary function whose address can be given to
    // Property.
    return (input.*Flags)[Button];
}
// The writing half of the pair. Its template arguments must match those of the getter it is
// registered with, or a property would read one flag and write another.
template <bool (PaintInput::*Flags)[2], int Button>
void SetButtonFlag(PaintInput& input, bool value) {
    (input.*Flags)[Button] = value;
}

// A script creates this object, fills it in and passes it to the frame steps of MapHelper. C++ has
// no pointer to a single element of a member array, so the button flags need accessor pairs, while
// the other fields are bound by member pointer. The digit in a property name is the array index.
void RegisterPaintInput(luabind::Environment& env) {
    Class<PaintInput>(env, "MapHelper.PaintInput")
        .Constructor<>()
        .Property("mousePosition", &PaintInput::mousePosition)
        .Property("leftAlt", &PaintInput::leftAlt)
        .Property("buttonDown0", &ButtonFlag<&PaintInput::buttonDown, 0>, &SetButtonFlag<&PaintInput::buttonDown, 0>)
        .Property("buttonDown1", &ButtonFlag<&PaintInput::buttonDown, 1>, &SetButtonFlag<&PaintInput::buttonDown, 1>)
        .Property("buttonUp0", &ButtonFlag<&PaintInput::buttonUp, 0>, &SetButtonFlag<&PaintInput::buttonUp, 0>)
        .Property("buttonUp1", &ButtonFlag<&PaintInput::buttonUp, 1>, &SetButtonFlag<&PaintInput::buttonUp, 1>)
        .Property("button0", &ButtonFlag<&PaintInput::button, 0>, &SetButtonFlag<&PaintInput::button, 0>)
        .Property("button1", &ButtonFlag<&PaintInput::button, 1>, &SetButtonFlag<&PaintInput::button, 1>)
        .Property("left", &PaintInput::left)
        .Property("right", &PaintInput::right)
        .Property("up", &PaintInput::up)
        .Property("down", &PaintInput::down)
        .Property("keypadPlus", &PaintInput::keypadPlus)
        .Property("keypadMinus", &PaintInput::keypadMinus)
        .Property("f", &PaintInput::f)
        .Property("pageUp", &PaintInput::pageUp)
        .Property("pageDown", &PaintInput::pageDown);
}

// MapData gets no constructor here, only the static LoadMap. MapHelper has both a constructor and
// Instance, so a script can work on a helper of its own or on the shared one.
void RegisterMaps(luabind::Environment& env) {
    Class<MapData>(env, "MapData")
        .Static("LoadMap", &MapData::LoadMap)
        .Property("mMapInfo", &MapData::mMapInfo)
        .Property("mStartX", &MapData::mStartX)
        .Property("mStartZ", &MapData::mStartZ)
        .Property("mWidth", &MapData::mWidth)
        .Property("mLength", &MapData::mLength)
        .Property("mUnit", &MapData::mUnit);
    Class<MapHelper>(env, "MapHelper")
        .Constructor<>()
        .Property("mStartX", &MapHelper::mStartX)
        .Property("mStartZ", &MapHelper::mStartZ)
        .Property("mWidth", &MapHelper::mWidth)
        .Property("mLength", &MapHelper::mLength)
        .Property("mUnit", &MapHelper::mUnit)
        .Property("mMapInfo", &MapHelper::mMapInfo)
        .Property("isFillGrid", &MapHelper::isFillGrid)
        .Property("mBrushWidth", &MapHelper::mBrushWidth)
        .Property("mIsBoxSelect", &MapHelper::mIsBoxSelect)
        .Method("UpdateMapInfo", &MapHelper::UpdateMapInfo)
        .Method("GetMapXaxisMax", &MapHelper::GetMapXaxisMax)
        .Method("GetMapZaxisMax", &MapHelper::GetMapZaxisMax)
        .Method("SetPointInfo", &MapHelper::SetPointInfo)
        .Method("GetBorderPoint", &MapHelper::GetBorderPoint)
        .Method("GetBorderAxis", &MapHelper::GetBorderAxis)
        .Method("PaintBox", &MapHelper::PaintBox)
        .Method("AttachCamera", &MapHelper::AttachCamera)
        .Method("Update", &MapHelper::Update)
        .Method("OnDrag", &MapHelper::OnDrag)
        .Method("OnBrush", &MapHelper::OnBrush)
        .Method("MoveCamera", &MapHelper::MoveCamera)
        .Property("mBeginPos", &MapHelper::mBeginPos)
        .Property("mEndPos", &MapHelper::mEndPos)
        .Static("SaveMap", &MapHelper::SaveMap)
        .StaticProperty("Instance", &HelperInstance);
    // After its outer class, so that MapHelper.PaintInput lands in MapHelper's table.
    RegisterPaintInput(env);
}

void RegisterPathFinding(luabind::Environment& env) {
    // No constructor is bound, as scripts receive nodes from Get and FindPath and do not build
    // them.
    Class<Node>(env, "AStarPathfinding.Node")
        .Property("row", &Node::row)
        .Property("col", &Node::col)
        .Property("val", &Node::val)
        .Property("gval", &Node::gval)
        .Property("hval", &Node::hval)
        .Property("fval", &Node::fval)
        .Property("parentRow", &Node::parentRow)
        .Property("parentCol", &Node::parentCol);
    // Kept in a variable because AddConstructor is a free function that needs the class's info;
    // the chain of bindings goes on afterwards.
    auto grid = Class<AStarPathfinding>(env, "AStarPathfinding");
    // The constructor goes through NewGrid and not straight to the class, since otherwise the size
    // limit would be skipped. The lambda ignores its first parameter.
    AddConstructor(grid.info(), MakeLambda<std::shared_ptr<AStarPathfinding>, int, int>(
                                    [](void*, int rows, int cols) { return NewGrid(rows, cols); }));
    grid.Method("Get", &GridNode)
        .Method("SetCornerPass", &AStarPathfinding::SetCornerPass)
        .Method("GetNodeValue", &AStarPathfinding::GetNodeValue)
        .Method("SetNodeValue", &AStarPathfinding::SetNodeValue)
        .Method("FindPath", &AStarPathfinding::FindPath)
        .Property("rows", &AStarPathfinding::rows)
        .Property("cols", &AStarPathfinding::cols);
}

// Object is registered ahead of Mesh, which names it as its base. It gets no members here and
// serves to give the mesh its parent class.
void RegisterWalls(luabind::Environment& env) {
    Class<engine::Object>(env, "engine.Object");
    Class<engine::Mesh>(env, "engine.Mesh")
        .Base<engine::Object>()
        .Property("vertices", &engine::Mesh::vertices)
        .Property("uv", &engine::Mesh::uv)
        .Property("triangles", &engine::Mesh::triangles);
    auto wall = Class<WallMeshGenerator>(env, "WallMeshGenerator");
    // Construction goes through NewWall so that a refused wall becomes a script error. The holes
    // arrive by value and are moved on, which spares a second copy of the list.
    AddConstructor(wall.info(), MakeLambda<std::shared_ptr<WallMeshGenerator>, int, int, float, std::vector<engine::Rect>>(
                                    [](void*, int w, int h, float g, std::vector<engine::Rect> holes) {
                                        return NewWall(w, h, g, std::move(holes));
                                    }));
    // The size and hole properties have a getter and no setter, so changes have to go through
    // SettWallSize and SetHoles, which report refused values. The holes getter returns a copy:
    // editing the list it gives leaves the wall as it was. The unary plus turns each lambda into a
    // plain function pointer.
    wall.Property("frontup", &WallMeshGenerator::frontup)
        .Property("backup", &WallMeshGenerator::backup)
        .Property("middleup", &WallMeshGenerator::middleup)
        .Property("frontbase", &WallMeshGenerator::frontbase)
        .Property("backbase", &WallMeshGenerator::backbase)
        .Property("middlebase", &WallMeshGenerator::middlebase)
        .Property("gridWidth", +[](const WallMeshGenerator& w) { return w.gridWidth; })
        .Property("width", +[](const WallMeshGenerator& w) { return w.width; })
        .Property("height", +[](const WallMeshGenerator& w) { return w.height; })
        .Property("holes", +[](const WallMeshGenerator& w) { return w.holes; })
        .Method("SettWallSize", &SetWallSize)
        .Method("SetHoles", &SetWallHoles)
        .Method("GenerateWallMeshs", &WallMeshGenerator::GenerateWallMeshs)
        .Static("CreateMesh", &WallMeshGenerator::CreateMesh)
        .Static("ProcessFaceMesh", &FaceMesh);
}

}  // namespace

// No group names a class of another group as its base or outer class. Within RegisterMaps and
// RegisterWalls the order does matter.
void RegisterWorldApi(luabind::Environment& env) {
    RegisterMaps(env);
    RegisterPathFinding(env);
    RegisterWalls(env);
}

// The static's initialiser runs on the first call only, and a thread arriving meanwhile waits for
// it to finish.
void InstallWorldBindings() {
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterWorldApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
