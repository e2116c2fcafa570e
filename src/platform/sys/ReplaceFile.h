#pragma once
// Replacing a file as a whole: a reader opens the old content or the new one, never a mix, and a
// failure at any point leaves the target as it was (missing stays missing).
//
//   sys::ReplaceFileAtomically(path, bytes, sys::Durability::Synced);
//   sys::ReplaceFileAtomically(path, [&](int fd) { return WriteMyFormat(fd); }, durability);
//
// The content goes to a new file beside the target (".<name>.tmp-<pid>-<n>" in the target's own
// folder, so the rename never crosses file systems and two writers never share a name), which is
// renamed over the target once it is complete. The new file is removed on every failure, also
// when the writer throws. The folder must exist; the new file gets mode 0644 less the umask.
//
// Durability::Synced syncs the new file before the rename and the folder after it: once the call
// returns, the new content survives a power cut. The folder's sync is the one step that cannot fail
// the call, since the target has changed by then. Durability::Cached syncs nothing: the content
// survives a crash of the process at once, but a power cut soon after may leave the old content
// or, on some file systems, an empty file. Durability::Deferred is Cached now and Synced once
// SyncDeferredFiles (DeferredSync.h) has returned: for many files that a single record names
// later, which then costs one sync per file system instead of two per file. What each kind of file
// needs, decided once:
//
//   kind of file                                  durability  why
//   the current resource list (data folder)       Synced      the update takes its word for the
//                                                             files it names and reads none of them;
//                                                             the deferred files are synced first
//   every file the download scheduler's           Deferred    a bundle must be on disk before the
//   transfers store (bundles, chunks,                         current list that names it, and that
//   decompressed downloads)                                   list is saved only after the sync
//   a resumable single download (packages)        Synced      the installer takes it next
//   the package a patch builds                    Synced      the installer takes it next
//   the installed package the device replaces     Synced      a torn package no longer starts
//   resource lists written by path (tools)        Cached      made again from their source
//   packaged files copied to the data folder      Cached      the package still holds them
//   files the scripts store (server config)       Cached      the scripts check them by CRC and
//                                                             fetch them again
//   stored images (picked photos, crops)          Cached      made again from their source
//
// RenameIntoPlace is the last step alone, for a file that was written elsewhere (a download's
// temporary file): it syncs that file when asked, renames it over the target and syncs the folder.
// On failure the source stays where it is; what happens to it is the caller's choice.
//
// Errors carry the step, the path and the system's reason ("cannot write <path>: No space left on
// device"); their code is 0. Any thread; calls share nothing but the name counter.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sys/Result.h"

namespace sys {

enum class Durability {
    Cached,  // atomic for readers and against a crash of the process
    Synced,  // also on disk, with its name, when the call returns
    Deferred,  // Cached, and on disk with its name once SyncDeferredFiles has returned
};

// Writes the whole content to an open, empty file (open for reading and writing, so that it may be
// mapped); an error aborts the replacement.
using FileWriter = std::function<Result<>(int fd)>;

Result<> ReplaceFileAtomically(const std::string& path, std::string_view bytes, Durability durability);
Result<> ReplaceFileAtomically(const std::string& path, const FileWriter& writer, Durability durability);

// Moves an already written file over target (same file system), syncing as asked.
Result<> RenameIntoPlace(const std::string& source, const std::string& target, Durability durability);

// write() until every byte is out, retrying interruptions: for writers. `what` names the file in
// the error.
Result<> WriteFully(int fd, const void* data, size_t size, const std::string& what);

}  // namespace sys
