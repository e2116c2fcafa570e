#include "base/DownloadSettings.h"

namespace Base {

// Initial values until the update flow loads the stored settings (whose defaults differ: chunks
// of 100 MiB and gaps of 500 KiB).
std::atomic<int> DownloadSettings::downloadType{0};
std::atomic<int> DownloadSettings::retriesNum{0};
std::atomic<int> DownloadSettings::maxDownloadCnt{5};
std::atomic<int> DownloadSettings::maxBreakSize{512000};
std::atomic<int> DownloadSettings::singleThreadDownloadSize{10485760};
std::atomic<int> DownloadSettings::downloaderTaskLimit{10};
std::atomic<bool> DownloadSettings::SUPPORT_CLEAR_DOWNLOADING{true};

}  // namespace Base
