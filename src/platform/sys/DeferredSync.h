#pragma once
// Files stored with Durability::Deferred reach the disk together, when a record that names them is
// about to be written:
//
//   sys::RenameIntoPlace(temp, bundlePath, sys::Durability::Deferred);   // many times, any thread
//   ...
//   if (sys::Result<> synced = sys::SyncDeferredFiles(); !synced) { /* keep the old record */ }
//   WriteTheRecord(sys::Durability::Synced);
//
// SyncDeferredFiles returns once every file stored Deferred before the call began is on disk with
// its name. It syncs each file system that holds such files once (syncfs), however many files were
// stored there, which lets the file system commit them in one journal transaction instead of one
// per file. Calls are serialised: a call that begins while another one runs waits for it, then
// syncs what was stored since. A file nobody syncs this way is as durable as a Cached one.
//
// The folder of every Deferred file is noted by ReplaceFile itself; callers only sync. Any thread.
#include <cstddef>
#include <string>

#include "platform/sys/Result.h"

namespace sys {

// Notes that a file was just given its name in `folder` without a sync of its own.
void NoteDeferredFile(const std::string& folder);

// Syncs every file system noted since the last call. A failure names the folder and the system's
// reason; the file systems stay noted, so the next call tries them again.
Result<> SyncDeferredFiles();

// How many file systems hold deferred files that no sync has covered yet.
size_t DeferredFileSystemCount();

}  // namespace sys
