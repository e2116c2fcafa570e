#pragma once
// DemoCheck: after the demo's run, whether the client's data folder holds what the content server
// lists: the current list is the server's list, and every resource the client keeps a downloaded
// copy of has the listed size and CRC-32. Resources still current in the package are not copied.
#include <string>
#include <vector>

struct DataFolderReport {
    bool listMatches = false;   // the data folder's current list is the server's (same CRC-32)
    int listed = 0;             // entries of the server's list
    int downloaded = 0;         // of them, present in the data folder and matching
    int packaged = 0;           // of them, served from the package (no downloaded copy)
    std::vector<std::string> problems;  // one line per mismatch
};

// serverFolder: the content server's platform folder (".../Android"); dataFolder: the client's
// persistent folder + "/files/".
DataFolderReport CheckDataFolder(const std::string& serverFolder, const std::string& dataFolder);
