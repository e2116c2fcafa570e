#pragma once
// What scripts reach of the download machinery: Base.DownloadFile (the record: constructor with
// url, url2, savePath, size, crc and optionally uncompress; SetBigDownloadParam; its fields),
// Base.Downloader (DownloadFiles, PauseDownload, StopDownload, Dispose, ClearDownloadingTask,
// StartWaitingDownloads, the download settings as static properties, TotoalSize, Progress, IsDone,
// Id) and Base.FileDownloader (DownloadFile, DownloadData, Close, finish, error, process).
//
// Callbacks reach scripts on the main thread only. Downloader.DownloadFiles(files, onFinish,
// onProgress, onSingleFinish, tempArgs): onFinish(tempArgs); onProgress({fraction, totalSize,
// tempArgs}); onSingleFinish(file), which the scheduler reports from its worker, arrives at the
// start of a later frame (before the onFinish of a list that ran to its end; StopDownload calls
// onFinish at once). FileDownloader:DownloadData(url, path, callback): callback({bytes, path})
// with the bytes as a Lua string, also moved over from the piece thread to the main thread, so
// finish may read true a frame before the callback runs. A callback's error is logged and stops
// nothing.
//
// Save paths from scripts lie inside the persistent data folder (LuaCallHostFunctions::ScriptPath);
// others are refused as script errors.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterDownloadApi(luabind::Environment& env);
// Adds RegisterDownloadApi to LuaManager's environment setups; later calls do nothing.
void InstallDownloadBindings();

}  // namespace Zorv::Lua
