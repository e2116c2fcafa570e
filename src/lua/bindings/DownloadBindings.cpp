// The registration of the download machinery's script face.
//
// Lua references may be touched on the main thread only, but the scheduler and the file
// downloader report from their own threads and may let go of their callbacks there. So every
// script value a download keeps lives in one MainThreadOwned holder: a report from another thread
// is posted to the main thread with the holder, and whoever drops the holder last off the main
// thread hands its deletion to the main thread as well.
#include "lua/bindings/DownloadBindings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/DownloadFile.h"
#include "base/DownloadSettings.h"
#include "lua/GuardedScriptCall.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "update/download/Downloader.h"
#include "update/download/BigDownloader.h"
#include "update/download/FileDownloader.h"
#include "update/download/SmallDownloader.h"
#include "update/download/WebDownloader.h"
#include "update/download/WebDownloaderBase.h"

namespace Zorv::Lua {
namespace {

using Base::DownloadFile;
using Base::Downloader;
using Base::DownloadSettings;
using Base::FileDownloader;
using luabind::Class;
using luabind::Function;
using luabind::Value;
using DownloaderPtr = std::shared_ptr<Downloader>;

// ---- script values kept by downloads ----

template <class T>
std::shared_ptr<T> MainThreadOwned(T value) {
    // The deleter runs on whichever thread drops the last reference, so the thread is tested there
    // and not at creation. The value is moved in, which spares a second script reference; call
    // this on the main thread, where such values may be handled.
    return std::shared_ptr<T>(new T(std::move(value)), [](T* p) {
        if (engine::IsMainThread()) {
            delete p;
        } else {
            // From here the posted call is the sole owner of p, and the script references inside
            // are released when the queue runs it.
            engine::MainThreadQueue::Instance().Post([p] { delete p; });
        }
    });
}

// Runs `call` on the main thread: at once there, else at the start of the next frame.
void OnMainThread(std::function<void()> call) {
    // On the main thread the call has finished when this returns; from elsewhere it has only been
    // queued. A caller must therefore capture by value whatever the call uses, and must not count
    // on its effects yet.
    if (engine::IsMainThread()) {
        call();
    } else {
        engine::MainThreadQueue::Instance().Post(std::move(call));
    }
}

// ---- Base.DownloadFile ----

std::shared_ptr<DownloadFile> NewDownloadFile(const std::string& url, const std::string& url2,
                                              const std::string& savePath, int size, uint32_t crc, bool uncompress) {
    // Only the save path is rewritten, through ScriptPath; the URLs, size and checksum go in as
    // the script gave them.
    return std::make_shared<DownloadFile>(url, url2, LuaCallHostFunctions::ScriptPath(savePath), size, crc, uncompress);
}

void SetSavePath(DownloadFile& file, const std::string& savePath) {
    // Assigning savePath later passes through the same confinement as construction, so the
    // property is no way round it.
    file.savePath = LuaCallHostFunctions::ScriptPath(savePath);
}

void RegisterDownloadFile(luabind::Environment& env) {
    auto cls = Class<DownloadFile>(env, "Base.DownloadFile");
    using luabind::detail::MakeLambda;
    // The constructors are added by hand so that creation goes through NewDownloadFile and its
    // path handling. The five-argument form passes false for uncompress, and the six-argument form
    // takes it from the script.
    luabind::detail::AddConstructor(
        cls.info(), MakeLambda<std::shared_ptr<DownloadFile>, std::string, std::string, std::string, int, uint32_t>(
                        [](void*, std::string url, std::string url2, std::string savePath, int size, uint32_t crc) {
                            return NewDownloadFile(url, url2, savePath, size, crc, false);
                        }));
    luabind::detail::AddConstructor(
        cls.info(),
        MakeLambda<std::shared_ptr<DownloadFile>, std::string, std::string, std::string, int, uint32_t, bool>(
            [](void*, std::string url, std::string url2, std::string savePath, int size, uint32_t crc,
               bool uncompress) { return NewDownloadFile(url, url2, savePath, size, crc, uncompress); }));
    // Most fields are bound straight to the members. savePath has a getter and setter instead,
    // because a plain member binding would let a script store an unconfined path.
    cls.Method("SetBigDownloadParam", &DownloadFile::SetBigDownloadParam)
        .Property("url", &DownloadFile::url)
        .Property("url2", &DownloadFile::url2)
        .Property("size", &DownloadFile::size)
        .Property("savePath", +[](const DownloadFile& f) { return f.savePath; }, &SetSavePath)
        .Property("uncompress", &DownloadFile::uncompress)
        .Property("crc", &DownloadFile::crc)
        .Property("bigFileUrl", &DownloadFile::bigFileUrl)
        .Property("bigFileUrl2", &DownloadFile::bigFileUrl2)
        .Property("startpos", &DownloadFile::startpos)
        .Property("endpos", &DownloadFile::endpos)
        .Property("bigfile", &DownloadFile::bigfile);
}

// ---- Base.Downloader ----

struct ListCallbacks {
    // All four values share one holder, so they live until the last host callback using any of
    // them is gone, and are then released together on the main thread.
    Function onFinish;
    Function onProgress;
    Function onSingleFinish;
    Value tempArgs;
};

DownloaderPtr DownloadFiles5(std::vector<DownloadFile> files, Function onFinish, Function onProgress,
                             Function onSingleFinish, Value tempArgs) {
    // Validity is noted before the functions are moved into the holder; afterwards the parameters
    // no longer tell whether the script gave a callback.
    const bool finish = onFinish.valid();
    const bool progress = onProgress.valid();
    const bool single = onSingleFinish.valid();
    auto cb = MainThreadOwned(ListCallbacks{std::move(onFinish), std::move(onProgress), std::move(onSingleFinish),
                                            std::move(tempArgs)});
    Downloader::FinishCallback hostFinish;
    // The host callback stays empty when the script gave none. The scheduler's own TempArgs is
    // ignored, since the script gets back the value kept in the holder. Finish and progress call
    // the script directly, without a hop, so they must be invoked on the main thread.
    if (finish) {
        // The scheduler's own boundary logs what the script's callbacks throw.
        hostFinish = [cb](const Downloader::TempArgs&) { cb->onFinish.Call({cb->tempArgs}); };
    }
    Downloader::ProgressCallback hostProgress;
    if (progress) {
        hostProgress = [cb](const Downloader::ProgressParam& p) {
            // The script receives one argument, a list of three: for half of 2048 bytes it holds
            // 0.5, 2048 and the script's own tempArgs.
            cb->onProgress.Call({Value(std::vector<Value>{Value(p.fraction), Value(p.totalSize), cb->tempArgs})});
        };
    }
    Downloader::SingleFinishCallback hostSingle;
    if (single) {
        // This callback gets no tempArgs, only the file. The file is captured by value because the
        // reference need not outlive the report, while the posted call runs later.
        hostSingle = [cb](const DownloadFile& file) {
            // Always a later frame, also for files reported during the start: one order of events.
            engine::MainThreadQueue::Instance().Post([cb, file] {
                // The posted call runs outside the scheduler's boundary, so it needs a guard of
                // its own. The script gets a fresh copy of the file, and changing it does not
                // touch the scheduler's record.
                RunGuarded("Downloader onSingleFinish",
                           [&] { cb->onSingleFinish.Call({Value::Object(std::make_shared<DownloadFile>(file))}); });
            });
        };
    }
    return Downloader::DownloadFiles(std::move(files), std::move(hostFinish), std::move(hostProgress),
                                     std::move(hostSingle));
}
// The shorter forms fill the missing places with empty values, and DownloadFiles5 then leaves the
// matching host callbacks unset. The scheduling thus has a single path, whatever number of
// arguments the script passes.
DownloaderPtr DownloadFiles1(std::vector<DownloadFile> files) {
    return DownloadFiles5(std::move(files), {}, {}, {}, {});
}
DownloaderPtr DownloadFiles2(std::vector<DownloadFile> files, Function onFinish) {
    return DownloadFiles5(std::move(files), std::move(onFinish), {}, {}, {});
}
DownloaderPtr DownloadFiles3(std::vector<DownloadFile> files, Function onFinish, Function onProgress) {
    return DownloadFiles5(std::move(files), std::move(onFinish), std::move(onProgress), {}, {});
}
DownloaderPtr DownloadFiles4(std::vector<DownloadFile> files, Function onFinish, Function onProgress,
                             Function onSingleFinish) {
    return DownloadFiles5(std::move(files), std::move(onFinish), std::move(onProgress), std::move(onSingleFinish), {});
}

// The setting is a template argument, not a captured variable, so every setting gets its own plain
// function whose address can be registered as a getter.
template <class V, std::atomic<V>& setting>
V GetSetting() {
    return setting.load();
}
template <class V, std::atomic<V>& setting>
void SetSetting(V value) {
    // An atomic store, so a script can change a setting while other threads read it, without a
    // lock.
    setting.store(value);
}

void RegisterDownloader(luabind::Environment& env) {
    using S = DownloadSettings;
    // No constructor is registered: a script obtains a Downloader from DownloadFiles, whose five
    // overloads differ in taking one to five arguments. The settings are static properties and so
    // apply to the whole scheduler, not to one list of files.
    Class<Downloader>(env, "Base.Downloader")
        .Static("DownloadFiles", &DownloadFiles1)
        .Static("DownloadFiles", &DownloadFiles2)
        .Static("DownloadFiles", &DownloadFiles3)
        .Static("DownloadFiles", &DownloadFiles4)
        .Static("DownloadFiles", &DownloadFiles5)
        .Static("ClearDownloadingTask", &Downloader::ClearDownloadingTask)
        .Static("StartWaitingDownloads", &Downloader::StartWaitingDownloads)
        .StaticProperty("downloadType", &GetSetting<int, S::downloadType>, &SetSetting<int, S::downloadType>)
        .StaticProperty("retriesNum", &GetSetting<int, S::retriesNum>, &SetSetting<int, S::retriesNum>)
        .StaticProperty("maxDownloadCnt", &GetSetting<int, S::maxDownloadCnt>, &SetSetting<int, S::maxDownloadCnt>)
        .StaticProperty("maxBreakSize", &GetSetting<int, S::maxBreakSize>, &SetSetting<int, S::maxBreakSize>)
        .StaticProperty("singleThreadDownloadSize", &GetSetting<int, S::singleThreadDownloadSize>,
                        &SetSetting<int, S::singleThreadDownloadSize>)
        .StaticProperty("downloaderTaskLimit", &GetSetting<int, S::downloaderTaskLimit>,
                        &SetSetting<int, S::downloaderTaskLimit>)
        .StaticProperty("SUPPORT_CLEAR_DOWNLOADING", &GetSetting<bool, S::SUPPORT_CLEAR_DOWNLOADING>,
                        &SetSetting<bool, S::SUPPORT_CLEAR_DOWNLOADING>)
        .Method("PauseDownload", &Downloader::PauseDownload)
        .Method("StopDownload", &Downloader::StopDownload)
        .Method("Dispose", &Downloader::Dispose)
        .Property("Id", &Downloader::Id)
        .Property("TotoalSize", &Downloader::TotoalSize)
        .Property("Progress", &Downloader::Progress)
        .Property("IsDone", &Downloader::IsDone);
}

// ---- Base.WebDownloaderBase and its kinds (FileDownloader, WebDownloader, SmallDownloader) ----

using Base::WebDownloaderBase;

// start and end are carried for the interface; the whole file is fetched.
void FileDownload(WebDownloaderBase& d, const std::string& url, const std::string& path, int start, int end) {
    d.DownloadFile(url, LuaCallHostFunctions::ScriptPath(path), start, end);
}
void FileDownload2(WebDownloaderBase& d, const std::string& url, const std::string& path) {
    FileDownload(d, url, path, 0, 0);
}

void DataDownload(WebDownloaderBase& d, const std::string& url, const std::string& path, Function callback, int start,
                  int end) {
    // The path is resolved before the callback is wrapped or the download begins, so an error here
    // starts nothing.
    const std::string savePath = LuaCallHostFunctions::ScriptPath(path);
    Base::WebDownloaderBase::DataCallback data;
    // Without a callback, data stays empty and the download is still started.
    if (callback.valid()) {
        auto cb = MainThreadOwned(std::move(callback));
        data = [cb](std::vector<uint8_t> bytes, const std::string& where) {
            // The bytes are moved into the closure to avoid copying a whole file, and the path is
            // copied because the reference may be gone by the time the queue runs. The holder
            // travels along, so the script function outlives the downloader's own hold on it.
            OnMainThread([cb, bytes = std::move(bytes), where] {
                RunGuarded("FileDownloader callback of " + where, [&] {
                    // As with progress, the script gets one list argument: the bytes first, then
                    // the path.
                    cb->Call({Value(std::vector<Value>{Value::Bytes(bytes), Value(where)})});
                });
            });
        };
    }
    d.DownloadData(url, savePath, std::move(data), start, end);
}
void DataDownload3(WebDownloaderBase& d, const std::string& url, const std::string& path, Function callback) {
    // Zeros stand in for the range, as in the short form of DownloadFile.
    DataDownload(d, url, path, std::move(callback), 0, 0);
}

void RegisterFileDownloader(luabind::Environment& env) {
    // The shared members are registered once, on the base, as free functions taking a
    // WebDownloaderBase reference. The base has no constructor for scripts, so they create one of
    // the kinds below. Close without an argument means Close(true).
    Class<WebDownloaderBase>(env, "Base.WebDownloaderBase")
        .Method("DownloadFile", &FileDownload2)
        .Method("DownloadFile", &FileDownload)
        .Method("DownloadData", &DataDownload3)
        .Method("DownloadData", &DataDownload)
        .Method("Close", +[](WebDownloaderBase& d) { d.Close(true); })
        .Method("Close", +[](WebDownloaderBase& d, bool byself) { d.Close(byself); })
        .Property("finish", +[](const WebDownloaderBase& d) { return d.finish(); })
        .Property("error", +[](const WebDownloaderBase& d) { return d.error(); })
        .Property("process", +[](const WebDownloaderBase& d) { return d.process(); })
        .Property("crc", +[](const WebDownloaderBase& d) { return d.crc(); });
    // Each kind adds just a constructor without arguments and reaches DownloadFile, DownloadData,
    // Close and the state properties through its registered base.
    Class<FileDownloader>(env, "Base.FileDownloader").Base<WebDownloaderBase>().Constructor<>();
    Class<Base::WebDownloader>(env, "Base.WebDownloader").Base<WebDownloaderBase>().Constructor<>();
    Class<Base::SmallDownloader>(env, "Base.SmallDownloader").Base<WebDownloaderBase>().Constructor<>();
    // One piece of the scheduler's combined downloads: its state, for scripts that show it.
    Class<Base::BigDownloader>(env, "Base.BigDownloader")
        .Property("finish", &Base::BigDownloader::finish)
        .Property("error", &Base::BigDownloader::error)
        .Property("process", &Base::BigDownloader::process)
        .Property("start", +[](const Base::BigDownloader& d) { return d.start(); });
}

}  // namespace

// Whatever environment is passed in gets the full set; a new group of download classes has to be
// added here to be visible to scripts.
void RegisterDownloadApi(luabind::Environment& env) {
    RegisterDownloadFile(env);
    RegisterDownloader(env);
    RegisterFileDownloader(env);
}

void InstallDownloadBindings() {
    // The static's initialiser does the work, so repeated calls add the setup only once and the
    // classes are not registered twice in an environment.
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterDownloadApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
