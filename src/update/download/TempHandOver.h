#pragma once
// The last step of a finished download: the temporary file becomes savePath (an atomic rename, so
// savePath is never half written), or its bytes go to the data callback, which writes savePath
// itself, and the temporary file is removed. Runs on the transfer thread.
//
// A stored file reaches the disk with the next sys::SyncDeferredFiles, which the current list's save
// runs first, so the list never names a file that a power cut could take back.
#include <string>

#include "platform/sys/Result.h"
#include "update/download/WebDownloaderBase.h"

namespace Base {

// Why it failed, when it did; a throwing callback counts as a failure.
sys::Result<> HandOverTemp(const std::string& tempPath, const std::string& savePath,
                           const WebDownloaderBase::DataCallback& callback);

}  // namespace Base
