#include "base/Downloader.h"

namespace Base {

// Initial values until the update flow loads the stored settings (whose defaults differ: chunks
// of 100 MiB and gaps of 500 KiB).
std::atomic<int> Downloader::downloadType{0};
std::atomic<int> Downloader::retriesNum{0};
std::atomic<int> Downloader::maxDownloadCnt{5};
std::atomic<int> Downloader::maxBreakSize{512000};
std::atomic<int> Downloader::singleThreadDownloadSize{10485760};
std::atomic<int> Downloader::downloaderTaskLimit{10};
std::atomic<bool> Downloader::SUPPORT_CLEAR_DOWNLOADING{true};

}  // namespace Base
