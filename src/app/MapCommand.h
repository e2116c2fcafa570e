#pragma once
// zorv map: walk maps for content authors, headless.
//   new   paints a map through the painting mode (painted cells are the walkable ones) and saves it
//   path  builds the path-finding grid as the game's scripts do and prints what the search finds
//   show  draws a map, and a path on it, as a PNG picture
// Each gives the command's exit status: 0, 1 with a line on stderr saying why, 2 for bad usage.
#include <cstdint>
#include <optional>
#include <string>

struct MapNewOptions {
    int rows = 0;
    int cols = 0;
    float unit = 1;
    std::string origin = "0,0";  // world x,z of the centre of cell (0, 0)
    std::string blockedFile;     // lines "row,col" of cells left unpainted
    std::optional<double> randomPercent;
    uint64_t seed = 0;
    std::string out;
};

struct MapPathOptions {
    std::string file;
    std::string from;  // "row,col"
    std::string to;
    bool cornerPass = false;
};

struct MapShowOptions {
    std::string file;
    std::string png;
    std::string path;  // "row,col:row,col", or empty
};

int RunMapNew(const MapNewOptions& options);
int RunMapPath(const MapPathOptions& options);
int RunMapShow(const MapShowOptions& options);
