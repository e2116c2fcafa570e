#pragma once
// Syncs the folder a finished download was just renamed into, so that its new name survives a
// power cut. Transfers that end together share the work: one sync of the folder covers every rename
// made into it before that sync began, so a caller starts a sync, or waits for the next one when a
// sync that may have begun before its rename is running. Best effort, like any folder sync: the
// file already has its name when this is called. Any thread.
#include <string>

namespace Base {

void SyncFolderAfterRename(const std::string& folder);

}  // namespace Base
