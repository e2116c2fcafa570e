#pragma once
// What scripts reach of walk maps, path finding and wall meshes:
//   MapData.LoadMap(scene) and the map's fields (mMapInfo, mStartX, mStartZ, mWidth, mLength, mUnit);
//   MapHelper(): the painting mode's fields, UpdateMapInfo, SetPointInfo, GetBorderPoint,
//     GetBorderAxis, PaintBox, GetMapXaxisMax, GetMapZaxisMax, AttachCamera(camera), the frame steps
//     Update, OnDrag, OnBrush and MoveCamera with a MapHelper.PaintInput() (mousePosition, leftAlt,
//     buttonDown0/1, buttonUp0/1, button0/1, the arrows left/right/up/down, keypadPlus, keypadMinus,
//     f, pageUp, pageDown), MapHelper.SaveMap(), MapHelper.Instance;
//   AStarPathfinding(rows, cols): Get(row, col) (the indexer: a node or nil), SetCornerPass,
//     GetNodeValue, SetNodeValue, FindPath (an array of nodes: row, col, val, gval, hval, fval,
//     parentRow, parentCol);
//   WallMeshGenerator(width, height, gridWidth, holes): the six meshes, SettWallSize, SetHoles,
//     GenerateWallMeshs, WallMeshGenerator.CreateMesh(name), WallMeshGenerator.ProcessFaceMesh(...).
// Walls and holes without size, and grids too large to hold, are script errors.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterWorldApi(luabind::Environment& env);
// Adds RegisterWorldApi to LuaManager's environment setups; later calls do nothing.
void InstallWorldBindings();

}  // namespace Zorv::Lua
