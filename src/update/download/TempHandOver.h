#pragma once
// The last step of a finished download: the temporary file becomes savePath (an atomic rename, so
// savePath is never half written), or its bytes go to the data callback, which writes savePath
// itself, and the temporary file is removed. Runs on the transfer thread.
//
// A stored file is synced before its rename and its folder after it (transfers that end together
// share the folder's sync); tempSynced says the caller has synced the temporary file already.
#include <string>

#include "platform/sys/Result.h"
#include "update/download/WebDownloaderBase.h"

namespace Base {

// Why it failed, when it did; a throwing callback counts as a failure.
sys::Result<> HandOverTemp(const std::string& tempPath, const std::string& savePath,
                           const WebDownloaderBase::DataCallback& callback, bool tempSynced = false);

}  // namespace Base
