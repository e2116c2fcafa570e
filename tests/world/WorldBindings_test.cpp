// Walk maps, path finding and walls as scripts use them, and their refusals as script errors.
#include <gtest/gtest.h>

#include <string>

#include "lua/bindings/HostApiBindings.h"
#include "lua/bindings/UiBindings.h"
#include "lua/bindings/WorldBindings.h"
#include "platform/luabind/Environment.h"

namespace {

// GoogleTest constructs the fixture anew for each test, so Lua globals set by one script do not
// reach the next. The constructor registers the bindings before a script can run.
class WorldScripts : public ::testing::Test {
protected:
    WorldScripts() {
        Zorv::Lua::RegisterHostApi(env);
        Zorv::Lua::RegisterUiApi(env);
        Zorv::Lua::RegisterWorldApi(env);
    }
    // The chunk's results as text, joined by spaces.
    std::string Run(const std::string& chunk) {
        // The chunk becomes a function body, so it can have its own locals and return. Counting
        // with select('#') keeps nil results, which "#" on a table could lose. The closing text
        // follows on the chunk's last line, so that line must not end in a Lua comment.
        const auto results = env.DoString(
            "local function join(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
            "return table.concat(t, ' ') end return join((function() " + chunk + " end)())",
            "test");
        return results.empty() ? "" : results[0].AsString();
    }
    luabind::Environment env;
};

}  // namespace

TEST_F(WorldScripts, BuildAGridFromAPaintedMapAndFindAPath) {
    // Painting fills all nine cells, then F switches to clearing and SetPointInfo(1, 0) clears
    // column 1 of row 0. Bit col of a row's number says whether the cell is open; cells not set to
    // 1 in the grid keep -1. The path is (0, 0), (1, 0), (1, 1), (1, 2), (0, 2): five nodes with
    // the start, four steps of 10, so gval is 40. From (1, 1) the goal is two steps away, hence
    // hval 20.
    EXPECT_EQ(Run(R"(
        local helper = MapHelper()
        helper.mWidth, helper.mLength, helper.mUnit = 3, 3, 1
        helper:UpdateMapInfo()
        helper.isFillGrid = true
        helper:PaintBox(engine.Vector3(0, 0, 0), engine.Vector3(2, 0, 2))
        local keys = MapHelper.PaintInput()
        keys.f, keys.buttonUp1 = true, true
        helper:Update(keys)  -- F toggles to clearing; a button going up without a box does nothing
        helper:SetPointInfo(1, 0)
        local info = helper.mMapInfo
        local grid = AStarPathfinding(3, 3)
        for row = 0, 2 do
            for col = 0, 2 do
                if (info[1][row + 1] >> col) & 1 == 1 then grid:SetNodeValue(row, col, 1) end
            end
        end
        local path = grid:FindPath(0, 0, 0, 2)  -- (0, 1) is blocked
        local last = path[#path]
        return #path, path[2].row, path[2].col, last.gval, last.parentRow, grid:GetNodeValue(0, 1),
               grid:Get(3, 0) == nil, grid:Get(1, 1).hval, rawequal(MapHelper.Instance, helper)
    )"), "5 1 0 40 1 -1 true 20 true");  // round the blocked cell: no corner cutting
}

TEST_F(WorldScripts, WallsAndTheirRefusals) {
    // The index count is read before SetHoles({}) closes the door, which takes the upper front
    // from three pieces (18) to one (6). The refused hole raises a Lua error that pcall turns into
    // false, and the hole list stays empty. The single rect given to ProcessFaceMesh yields 4
    // vertices.
    EXPECT_EQ(Run(R"(
        local wall = WallMeshGenerator(4, 3, 0.5, { engine.Rect(1, 0, 1, 2) })
        local before = #wall.frontup.triangles
        wall:SetHoles({})
        local ok, why = pcall(function() wall:SetHoles({ engine.Rect(1, 0, 0, 2) }) end)
        local big = pcall(function() return AStarPathfinding(100000, 100000) end)
        local mesh = WallMeshGenerator.CreateMesh("face")
        WallMeshGenerator.ProcessFaceMesh(mesh, { engine.Rect(0, 0, 2, 1) }, 2, 1, 1, true)
        return before, #wall.frontup.triangles, wall.frontbase.name, ok, why:find("zero or negative size") ~= nil,
               big, #mesh.vertices, #wall.holes
    )"), "18 6 front_base false true false 4 0");
}
