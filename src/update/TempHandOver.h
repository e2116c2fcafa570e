#pragma once
// The last step of a finished download: the temporary file becomes savePath (an atomic rename, so
// savePath is never half written), or its bytes go to the data callback, which writes savePath
// itself, and the temporary file is removed. Runs on the transfer thread.
#include <optional>
#include <string>

#include "update/WebDownloaderBase.h"

namespace Base {

// Nothing on success, else why it failed; a throwing callback counts as a failure.
std::optional<std::string> HandOverTemp(const std::string& tempPath, const std::string& savePath,
                                        const WebDownloaderBase::DataCallback& callback);

}  // namespace Base
