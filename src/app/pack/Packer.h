#pragma once
// zorv pack CONTENT --out DIR: a content folder (see ContentFolder.h) into what the client and the
// content server read.
//
//   DIR/package.zpk        the package (PackageWriter.h)
//   DIR/server/Android/    the content server's folder (ServerFolderWriter.h)
//   DIR/server/Patch/      with --patch-from OLD: the patch server's folder (PatchFolderWriter.h)
//
// Call flow: ContentFolder::Read -> BundlePlanner::Plan -> each resource's file, made on a few
// threads and written at once (only its CRC and size are kept), reaching the content server's
// folder through ManyFilesWriter beside the next steps -> ServerFolderWriter::PlaceCombined /
// WriteCombined -> ListWriter -> the served list's compression starts on a thread of its own ->
// the last moves end -> PackageWriter, which reads the packaged files back one at a time ->
// patch folder.
// A content folder with an error is refused before anything is made; everything is written to a
// staging folder beside DIR that takes DIR's place in one rename (OutputFolder.h), so DIR holds
// the previous outputs or the new ones, whole, whenever the pack stops. The same content gives
// the same bytes. On a terminal, a progress bar shows on stdout while the pack works.
#include <string>

struct PackOptions {
    std::string contentDir;
    std::string outDir;
    std::string patchFrom;  // an earlier package of the same application; empty: no patch folder
};

// 0 on success; otherwise the error was printed to stderr and nothing outside DIR was touched.
int RunPack(const PackOptions& options);
