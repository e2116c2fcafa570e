#pragma once
// zorv pack CONTENT --out DIR: a content folder (see ContentFolder.h) into what the client and the
// content server read.
//
//   DIR/package.zpk        the package (PackageWriter.h)
//   DIR/server/Android/    the content server's folder (ServerFolderWriter.h)
//   DIR/server/Patch/      with --patch-from OLD: the patch server's folder (PatchFolderWriter.h)
//
// Call flow: ContentFolder::Read -> BundlePlanner::Plan -> bundle and archive bytes ->
// ServerFolderWriter::PlaceCombined -> ListWriter -> PackageWriter / ServerFolderWriter -> files.
// Everything is made in memory first: a content folder with an error writes nothing at all.
// The outputs are then written to a staging folder beside DIR that takes DIR's place in one
// rename (OutputFolder.h), so DIR holds the previous outputs or the new ones, whole, whenever the
// pack stops. The same content gives the same bytes.
#include <string>

struct PackOptions {
    std::string contentDir;
    std::string outDir;
    std::string patchFrom;  // an earlier package of the same application; empty: no patch folder
};

// 0 on success; otherwise the error was printed to stderr and nothing outside DIR was touched.
int RunPack(const PackOptions& options);
