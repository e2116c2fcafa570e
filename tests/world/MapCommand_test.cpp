// zorv map and zorv mesh as authors run them: the files they write, what they print (other tools
// read the path lines and "cost: N"), and a clear line with status 1 or 2 for each bad request.
// The walls' OBJ files are loaded with a standard mesh reader.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/ZorvCommand.h"
#include "platform/engine/assets/Texture2D.h"
#include "support/TempDir.h"
#include "world/MapData.h"
#include "world/WallMeshGenerator.h"

namespace {

using zorvcommand::Quoted;
using zorvcommand::RunZorv;

// The exit status of one run with the text it printed; the messages of failed runs are searched in
// output too.
struct Outcome {
    int status;
    std::string output;
};

// Each run in a directory uses the same output.txt, so the text is read back before returning, and
// two runs in one directory must not overlap.
Outcome Zorv(const testsupport::TempDir& dir, const std::string& args) {
    const auto out = dir / "output.txt";
    const int status = RunZorv(args, out);
    return {status, testsupport::ReadFile(out)};
}

// The newline that ends the last line adds no empty entry, so lines.back() is the last line
// printed, "cost: N" for a path.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(MapCommand, PathPrintsTheExpandedCountThePathAndItsCost) {
    testsupport::TempDir dir;
    // One row,col per line, with the # line skipped. Three blocked cells out of 4 x 5 = 20 leave
    // the 17 walkable ones expected below.
    testsupport::WriteFile(dir / "blocked.txt", "# the wall in the middle\n1,1\n1,2\n2,1\n");
    const auto map = Quoted(dir / "room.bytes");
    Outcome made = Zorv(dir, "map new --rows 4 --cols 5 --unit 0.5 --origin -1,2 --blocked " + Quoted(dir / "blocked.txt") +
                             " --out " + map);
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("4 rows x 5 columns, 17 walkable cells"), std::string::npos) << made.output;
    const auto read = ReadMapData(testsupport::ReadFile(dir / "room.bytes"));
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(read->mStartX, -1);
    // IsFilled takes the column first and is true for a walkable cell: (2, 1) is row 1, column 2,
    // which the file blocks, while (3, 1) is row 1, column 3, which it does not.
    EXPECT_FALSE(read->IsFilled(2, 1));
    EXPECT_TRUE(read->IsFilled(3, 1));

    Outcome path = Zorv(dir, "map path " + map + " --from 0,0 --to 3,3");
    ASSERT_EQ(path.status, 0) << path.output;
    const auto lines = Lines(path.output);
    // The shortest output for two different cells is the count, the start, the target and the
    // cost. The indexing below depends on this, so it is an ASSERT.
    ASSERT_GE(lines.size(), 4u) << path.output;
    EXPECT_EQ(lines.front().find_first_not_of("0123456789"), std::string::npos) << lines.front();
    EXPECT_EQ(lines[1], "0,0");
    EXPECT_EQ(lines[lines.size() - 2], "3,3");
    // The cost is the sum of the steps: 10 along a row or column, 14 across.
    int cost = 0;
    // lines[0] is the count and lines[1] the start, so the first step runs from lines[1] to
    // lines[2]. The condition i + 1 < size leaves out the cost line at the end.
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        int r0, c0, r1, c1;
        ASSERT_EQ(std::sscanf(lines[i - 1].c_str(), "%d,%d", &r0, &c0), 2);
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d,%d", &r1, &c1), 2);
        ASSERT_LE(std::abs(r1 - r0) + std::abs(c1 - c0), 2);
        EXPECT_TRUE(read->IsFilled(c1, r1)) << lines[i];
        // A step that changes both row and column costs 14, any other 10; two diagonal steps and
        // one straight one would give 38.
        cost += r1 != r0 && c1 != c0 ? 14 : 10;
    }
    EXPECT_EQ(lines.back(), "cost: " + std::to_string(cost));

    // Starting on the target expands nothing and costs nothing, yet the path still lists that one
    // cell.
    EXPECT_EQ(Zorv(dir, "map path " + map + " --from 2,2 --to 2,2").output, "0\n2,2\ncost: 0\n");
}

TEST(MapCommand, RandomMapsFollowTheirSeed) {
    testsupport::TempDir dir;
    // Ends in --out so that each run adds only its own file name. The first two runs are otherwise
    // identical, so a difference between a.bytes and b.bytes could only come from the generator.
    const std::string args = "map new --rows 40 --cols 70 --unit 1 --origin 0,0 --random 30 --seed 7 --out ";
    const Outcome first = Zorv(dir, args + Quoted(dir / "a.bytes"));
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("1960 walkable cells"), std::string::npos) << first.output;  // 2800 less 840
    ASSERT_EQ(Zorv(dir, args + Quoted(dir / "b.bytes")).status, 0);
    EXPECT_EQ(testsupport::ReadFile(dir / "a.bytes"), testsupport::ReadFile(dir / "b.bytes"));
    // Spelled out again because only the seed may differ from args; size and share of blocked
    // cells stay the same, so the files can differ only in which cells are blocked.
    ASSERT_EQ(Zorv(dir, "map new --rows 40 --cols 70 --unit 1 --origin 0,0 --random 30 --seed 8 --out " +
                            Quoted(dir / "c.bytes")).status, 0);
    EXPECT_NE(testsupport::ReadFile(dir / "a.bytes"), testsupport::ReadFile(dir / "c.bytes"));
}

TEST(MapCommand, BadRequestsSayWhy) {
    testsupport::TempDir dir;
    // Blocks all three neighbours of 0,0, the diagonal one included. The corner is walkable itself
    // but cannot be left, which gives the "no path" cases.
    testsupport::WriteFile(dir / "blocked.txt", "0,1\n1,0\n1,1\n");
    ASSERT_EQ(Zorv(dir, "map new --rows 3 --cols 3 --unit 1 --origin 0,0 --blocked " + Quoted(dir / "blocked.txt") +
                            " --out " + Quoted(dir / "corner.bytes")).status, 0);
    // A grid without cells is accepted when it is made; the refusals come later, from map path and
    // map show.
    ASSERT_EQ(Zorv(dir, "map new --rows 0 --cols 0 --unit 1 --origin 0,0 --out " + Quoted(dir / "empty.bytes")).status, 0);
    testsupport::WriteFile(dir / "text.bytes", "not a map at all");
    // Column 9 does not exist in the 3 x 3 grid this file is used with.
    testsupport::WriteFile(dir / "cells.txt", "1,9\n");
    const auto corner = Quoted(dir / "corner.bytes");
    // says is only a part of the expected output, so the wording around it may change without
    // breaking the case.
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    // In these cases status 2 goes with an option value that is refused as written, and 1 with a
    // request that is understood but cannot be carried out. The same option can give either: map
    // new refuses --unit 0 with 2, while mesh wall reports --unit -1 with 1. Holes are numbered
    // from 1 in messages.
    const std::vector<Case> cases = {
        {"map path " + corner + " --from 0,0 --to 2,2", 1, "no path from 0,0 to 2,2"},
        {"map path " + corner + " --from 0,0 --to 3,0", 1, "target 3,0 is outside the 3 x 3 grid"},
        {"map path " + corner + " --from -1,0 --to 2,2", 1, "start -1,0 is outside"},
        {"map path " + corner + " --from 2,2 --to 1,1", 1, "target 1,1 is on a blocked cell"},
        {"map path " + corner + " --from 1,1 --to 2,2", 1, "start 1,1 is on a blocked cell"},
        {"map path " + corner + " --from 0 --to 2,2", 2, "ROW,COL"},
        {"map path " + Quoted(dir / "empty.bytes") + " --from 0,0 --to 0,0", 1, "outside the 0 x 0 grid"},
        {"map path " + Quoted(dir / "text.bytes") + " --from 0,0 --to 0,0", 1, "is not a walk map: not an object stream"},
        {"map path " + Quoted(dir / "missing.bytes") + " --from 0,0 --to 0,0", 1, "cannot read"},
        {"map new --rows 3 --cols 3 --unit 0 --origin 0,0 --out " + Quoted(dir / "x.bytes"), 2, "--unit"},
        {"map new --rows 3 --cols 3 --unit 1 --origin '0;0' --out " + Quoted(dir / "x.bytes"), 2, "--origin"},
        {"map new --rows 3 --cols 3 --unit 1 --origin 0,0 --random 130 --out " + Quoted(dir / "x.bytes"), 2, "--random"},
        {"map new --rows 3 --cols 3 --unit 1 --origin 0,0 --blocked " + Quoted(dir / "cells.txt") + " --out " +
             Quoted(dir / "x.bytes"), 1, "line 1: \"1,9\" is not a row,col of the grid"},
        {"map show " + corner + " --png " + Quoted(dir / "c.png") + " --path 0,0:2,2", 1, "no path"},
        {"map show " + Quoted(dir / "empty.bytes") + " --png " + Quoted(dir / "e.png"), 1, "no cells to draw"},
        {"mesh wall --cells 4,3 --unit 1 --holes 1,0,0,2 --out " + Quoted(dir / "w"), 1, "hole 1 has zero or negative size"},
        {"mesh wall --cells 4,3 --unit 1 --holes 1,0,1 --out " + Quoted(dir / "w"), 2, "--holes"},
        {"mesh wall --cells 4.5,3 --unit 1 --out " + Quoted(dir / "w"), 2, "--cells"},
        {"mesh wall --cells 4,3 --unit -1 --out " + Quoted(dir / "w"), 1, "cell size"},
    };
    for (const auto& c : cases) {
        const Outcome run = Zorv(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    }
    // The refused map new cases all name x.bytes and the refused mesh wall cases all name w, so
    // one look after the loop shows that none of them left any output.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bytes"));
    EXPECT_FALSE(std::filesystem::exists(dir / "w"));
}

TEST(MapCommand, ShowDrawsTheGridAndThePath) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "blocked.txt", "1,1\n");
    ASSERT_EQ(Zorv(dir, "map new --rows 3 --cols 4 --unit 1 --origin 0,0 --blocked " + Quoted(dir / "blocked.txt") +
                            " --out " + Quoted(dir / "m.bytes")).status, 0);
    // --path takes start and target as row,col pairs joined by a colon.
    const Outcome run = Zorv(dir, "map show " + Quoted(dir / "m.bytes") + " --png " + Quoted(dir / "m.png") + " --path 0,0:2,3");
    ASSERT_EQ(run.status, 0) << run.output;
    auto picture = engine::Texture2D::Create();
    ASSERT_TRUE(picture->LoadImage(testsupport::ReadFile(dir / "m.png")));
    // The size of a square is not fixed here but derived from the width: four columns must divide
    // it evenly, and the height must then be three such squares.
    ASSERT_EQ(picture->width() % 4, 0);
    const int cell = picture->width() / 4;
    EXPECT_EQ(picture->height(), 3 * cell);
    // Samples the middle of a square, away from its edges. With 16-pixel squares, row 2, column 3
    // is read at x = 56, y = 40.
    const auto pixel = [&](int row, int col) { return picture->GetPixel(col * cell + cell / 2, row * cell + cell / 2); };
    EXPECT_GT(pixel(0, 0).g, 0.5f);                        // the start
    EXPECT_GT(pixel(2, 3).b, 0.5f);                        // the target
    EXPECT_LT(pixel(1, 1).r + pixel(1, 1).g, 0.6f);        // blocked, dark
    // Cell 0,3 lies on no cheapest path: going through it takes five straight steps, cost 50,
    // while 0,0 0,1 0,2 1,2 2,3 costs 44. A sum above 2.5 of 3 means nearly white.
    EXPECT_GT(pixel(0, 3).r + pixel(0, 3).g + pixel(0, 3).b, 2.5f);  // walkable, off the path
}

TEST(MapCommand, WallObjFilesLoadWithTheirFacesAndVertices) {
    testsupport::TempDir dir;
    // Holes are separated by colons, and the last two of the four numbers are the size. Fractions
    // such as 1.5 are accepted here, unlike in --cells. The list must stay equal to the one given
    // to WallMeshGenerator below.
    const std::string holes = "1,0,1,3:3,2,2,2:6,1.5,3,3:10,0,2,4:13,3,1,1:16,2,3,2.5";
    const Outcome run = Zorv(dir, "mesh wall --cells 20,6 --unit 0.5 --holes " + holes + " --out " + Quoted(dir / "wall"));
    ASSERT_EQ(run.status, 0) << run.output;
    // Builds the same wall in memory, to supply the names and counts the files on disk are
    // compared with.
    auto wall = WallMeshGenerator::Create(20, 6, 0.5f,
                                          {{1, 0, 1, 3}, {3, 2, 2, 2}, {6, 1.5f, 3, 3}, {10, 0, 2, 4}, {13, 3, 1, 1}, {16, 2, 3, 2.5f}});
    ASSERT_TRUE(wall);
    for (const auto& mesh : (*wall)->Meshes()) {
        // The importer owns the scene it returns, so it has to live as long as scene and read are
        // in use.
        Assimp::Importer importer;
        const auto path = (dir / "wall" / (mesh->name() + ".obj")).string();
        // An OBJ import gives every face its own vertices. JoinIdenticalVertices merges the equal
        // ones again; without it the vertex count would be three per triangle and could not be
        // compared with the mesh.
        const aiScene* scene = importer.ReadFile(path, aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure);
        ASSERT_NE(scene, nullptr) << path << ": " << importer.GetErrorString();
        ASSERT_EQ(scene->mNumMeshes, 1u) << path;
        const aiMesh* read = scene->mMeshes[0];
        // triangles is a flat list of indices, three to a face.
        EXPECT_EQ(read->mNumFaces, mesh->triangles.size() / 3) << path;
        EXPECT_EQ(read->mNumVertices, mesh->vertices.size()) << path;
        EXPECT_TRUE(read->HasTextureCoords(0)) << path;
        for (unsigned f = 0; f < read->mNumFaces; ++f) ASSERT_EQ(read->mFaces[f].mNumIndices, 3u);
    }
}
