#pragma once
// The keys of the engine's stored settings that the host reads and writes, in one place. The
// texts are what earlier installs stored, so they never change (misspellings included).
namespace Base::StoredSettingKeys {

// Repair mode: 1 makes the next boot and update check every file by its real CRC.
inline constexpr const char* kFixGameClient = "FIX_GAME_CLIENT";
// Repairs tried in a row; the second clears repair mode instead of looping.
inline constexpr const char* kFixGameClientTimes = "FIX_GAME_CLIENT_TIMES";
// The restart guard: starts counted within its window, and when the last one was.
inline constexpr const char* kRestartTimes = "GAME_CLIENT_RESTART_TIMES";
inline constexpr const char* kLastStartTime = "GAME_CLIENT_LAST_START_TIME";
// Where a failed run's log is uploaded (from the gateway configuration).
inline constexpr const char* kBugUploadUrl = "BUG_UPLOAD_URL";
// Bit (level - 1) set for each optional content level that is installed.
inline constexpr const char* kResourceOptionalState = "RESOURCE_OPTIONAL_STATE";
// The host code version and package version code the current resource list was copied for.
inline constexpr const char* kClientCodeVersion = "CLIENT_CODE_VERSION";
inline constexpr const char* kNativeVersionCode = "NATIVE_VERSION_CODE";
// Download settings from the gateway configuration.
inline constexpr const char* kDownloadType = "DOWNlOAD_TYPE";
inline constexpr const char* kRetriesNum = "RETRIES_NUM";
inline constexpr const char* kMaxDownloadCnt = "MAX_DOWNLOAD_CNT";
inline constexpr const char* kMaxBreakSize = "MAX_BREAK_SIZE";
inline constexpr const char* kSingleThreadDownloadSize = "SINGLE_THREAD_DOWNLOAD_SIZE";
inline constexpr const char* kDownloaderTaskLimit = "DOWNLOADER_TASK_LIMIT";

}  // namespace Base::StoredSettingKeys
