/*
 * Checks that a resource is optional, downloads what it still needs, then loads it and calls back.
 * The callback forms wrap their load in a closure, and LoadOptional or LoadOptionalRaw looks up
 * key and record before passing that closure to MakeCurrent. MakeCurrent runs it at once when the
 * download list is empty, otherwise from the downloader's finish callback. DownloadOptionalRes
 * uses MakeCurrent with a closure that loads nothing, while LoadOptionalResAsync makes the bundle
 * checks itself and waits as a coroutine.
 */
#include "update/OptionalResourceLoader.h"

#include <exception>
#include <istream>
#include <string_view>
#include <utility>

#include "log/Debugger.h"
#include "platform/engine/scene/Routine.h"
#include "resources/NewResourceDataExtension.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "resources/ResourceRoutines.h"
#include "update/download/Downloader.h"

namespace Base {
namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void LogNotOptional(const std::string& path) {
    Debugger::LogError("The source : " + path + " is not Optional resource!");
}
void LogNotOptionalRaw(const std::string& path) {
    Debugger::LogError("The source : " + path + " is not Optional and UnpackageRes resource!");
}

// A name without a key that still says it is optional (it may simply be missing from the list).
bool NamesOptional(std::string_view path) { return Has(path, "Optional") && !Has(path, "Unpackage"); }

// The callback after a download runs inside the scheduler's finishing step, which must go on to
// dispose the list whatever the caller's code does.
void RunAfterDownload(const std::function<void()>& then, const std::string& path) {
    try {
        then();
    } catch (const std::exception& e) {
        Debugger::LogException("Optional resource " + path + ": " + e.what());
    } catch (...) {
        Debugger::LogException("Optional resource " + path + ": unknown exception");
    }
}

// Downloads what the key still needs and then runs `then`; nothing (and `then` at once) when
// everything is current.
OptionalResourceLoader::DownloaderPtr MakeCurrent(const std::string& key, const std::string& path,
                                                  std::function<void()> then) {
    std::vector<DownloadFile> list = ResourceManager::Instance().GetOptionalNeedDownladList(key);
    if (list.empty()) {
        // Runs directly, without RunAfterDownload, so an exception from the load or the callback
        // reaches the caller here, whereas after a download it is only logged.
        then();
        return nullptr;
    }
    // The closure owns copies of `then` and path, because it can run long after the caller's
    // arguments are gone.
    return Downloader::DownloadFiles(std::move(list), [then = std::move(then), path](const Downloader::TempArgs&) {
        RunAfterDownload(then, path);
    });
}

const NewResourceData* RecordOf(const std::string& key) { return ResourceManager::Instance().GetResourceData(key); }

bool IsOptionalBundle(const NewResourceData* data) {
    return data != nullptr && Has(data->path(), "Optional") && !NewResourceDataExtension::IsUnpackage(*data);
}
bool IsOptionalRaw(const NewResourceData* data) {
    return data != nullptr && Has(data->path(), "Optional") && NewResourceDataExtension::IsUnpackage(*data);
}

// Shared body of the stream and buffer forms. Result must be default constructible, since Result{}
// is what the callback gets on refusal. A known key is judged by its record alone; the words in
// the path count only when there is no key.
template <class Result, class Load>
OptionalResourceLoader::DownloaderPtr LoadOptionalRaw(const std::string& path,
                                                      std::function<void(Result)> callback, Load load) {
    // Captures copies rather than moving callback in, because the refusal at the end still needs
    // the original.
    auto deliver = [path, callback, load] {
        Result result = load(path);
        if (callback) callback(std::move(result));
    };
    const std::string key = ResourceManager::Instance().GetResourceKey(path);
    if (!key.empty()) {
        // A key whose record is missing, is not optional or lacks the Unpackage flag falls through
        // to the error below.
        if (IsOptionalRaw(RecordOf(key))) return MakeCurrent(key, path, std::move(deliver));
    } else if (Has(path, "Unpackage") && Has(path, "Optional")) {
        // Without a key there is no download list to ask for, so the load is tried with what is
        // already there, and the callback gets its result.
        deliver();
        return nullptr;
    }
    LogNotOptionalRaw(path);
    if (callback) callback(Result{});
    return nullptr;
}

}  // namespace

// Exactly one of three things happens: finish is handed to MakeCurrent, fail runs before this
// returns, or, for an optional name without a key and quietWithoutKey set, neither runs. Since
// fail is not kept beyond the call, it may refer to the caller's locals; finish may outlive the
// call and must own what it uses.
OptionalResourceLoader::DownloaderPtr OptionalResourceLoader::LoadOptional(const std::string& path,
                                                                          bool quietWithoutKey,
                                                                          std::function<void()> finish,
                                                                          const std::function<void()>& fail) {
    const std::string key = ResourceManager::Instance().GetResourceKey(path);
    if (key.empty()) {
        // Three cases without a key: a name that does not say it is optional is logged and fails;
        // an optional name ends silently when quietWithoutKey is set; otherwise it fails without a
        // log entry.
        if (!NamesOptional(path)) {
            LogNotOptional(path);
        } else if (quietWithoutKey) {
            return nullptr;
        }
        fail();
        return nullptr;
    }
    if (!IsOptionalBundle(RecordOf(key))) {
        LogNotOptional(path);
        fail();
        return nullptr;
    }
    return MakeCurrent(key, path, std::move(finish));
}

OptionalResourceLoader::DownloaderPtr OptionalResourceLoader::LoadOptionalRes(const std::string& path,
                                                                             const std::string& type,
                                                                             Callback callback) {
    // Copies path, type and callback, as this may run after a download, when the caller's strings
    // no longer exist. The load belongs inside, because before the download the asset may be
    // absent or out of date.
    auto finish = [path, type, callback] {
        ObjectPtr asset = ResourceLoader::Load(path, type);
        if (callback) callback(std::move(asset));
    };
    // A reference is enough, because LoadOptional calls fail before it returns.
    auto fail = [&callback] {
        if (callback) callback(nullptr);
    };
    return LoadOptional(path, false, std::move(finish), fail);
}

OptionalResourceLoader::DownloaderPtr OptionalResourceLoader::LoadOptionalResAll(const std::string& path,
                                                                                const std::string& type,
                                                                                AllCallback callback) {
    auto finish = [path, type, callback] {
        auto assets = ResourceLoader::LoadAll(path, type);
        if (callback) callback(std::move(assets));
    };
    // nullopt tells a refused request apart from a load that ran and found an empty list.
    auto fail = [&callback] {
        if (callback) callback(std::nullopt);
    };
    return LoadOptional(path, false, std::move(finish), fail);
}

OptionalResourceLoader::DownloaderPtr OptionalResourceLoader::LoadOptionalResAll(const std::string& path,
                                                                                AllCallback callback) {
    return LoadOptionalResAll(path, std::string(), std::move(callback));
}

OptionalResourceLoader::DownloaderPtr OptionalResourceLoader::LoadOptionalUnpackageResStream(const std::string& path,
                                                                                            StreamCallback callback) {
    return LoadOptionalRaw<std::unique_ptr<std::istream>>(
        path, std::move(callback), [](const std::string& p) { return ResourceLoader::LoadUnpackageResStream(p); });
}

OptionalResourceLoader::DownloaderPtr OptionalResourceLoader::LoadOptionalUnpackageResBuffer(const std::string& path,
                                                                                            BufferCallback callback) {
    return LoadOptionalRaw<std::optional<std::vector<uint8_t>>>(
        path, std::move(callback), [](const std::string& p) { return ResourceLoader::LoadUnpackageResBuffer(p); });
}

OptionalResourceLoader::DownloaderPtr OptionalResourceLoader::DownloadOptionalRes(const std::string& path,
                                                                                 DownloadCallback callback) {
    auto done = [callback = std::move(callback)] {
        if (callback) callback();
    };
    const std::string key = ResourceManager::Instance().GetResourceKey(path);
    if (!key.empty()) {
        const NewResourceData* data = RecordOf(key);
        // Only the record's path is tested, not its Unpackage flag, so bundles and raw resources
        // are both accepted. `done` is moved only on this returning path, so the call further down
        // still has it intact.
        if (data != nullptr && Has(data->path(), "Optional")) return MakeCurrent(key, path, std::move(done));
        LogNotOptionalRaw(path);
    } else if (!Has(path, "Optional")) {
        LogNotOptional(path);
    }
    // Also reached after an error and for an optional name without a key: the callback means the
    // request is over, not that the resource is present.
    done();
    return nullptr;
}

void OptionalResourceLoader::LoadOptionalAsync(std::string path, std::string type, Callback callback) {
    ResourceRoutines::Start(LoadOptionalResAsync(std::move(path), std::move(type), std::move(callback)));
}

// The parameters are taken by value because the coroutine keeps them across its waits; references
// could dangle after the first suspension.
engine::Routine OptionalResourceLoader::LoadOptionalResAsync(std::string path, std::string type, Callback callback) {
    const std::string key = ResourceManager::Instance().GetResourceKey(path);
    if (key.empty() || !IsOptionalBundle(RecordOf(key))) {
        // Silent only for a name without a key that says it is optional; a key with an unsuitable
        // record is logged too. The callback gets null in both cases.
        if (!key.empty() || !NamesOptional(path)) LogNotOptional(path);
        if (callback) callback(nullptr);
        co_return;
    }
    std::vector<DownloadFile> list = ResourceManager::Instance().GetOptionalNeedDownladList(key);
    if (!list.empty()) {
        // Shared with the scheduler, which may finish after this routine was stopped.
        auto finished = std::make_shared<bool>(false);
        // The finish callback touches only the shared flag, not the coroutine's frame, so it stays
        // valid if the routine is gone by then. The loop below looks at the flag once a frame.
        Downloader::DownloadFiles(std::move(list), [finished](const Downloader::TempArgs&) { *finished = true; });
        while (!*finished) co_await engine::NextFrame{};
    }
    // Reached with an empty list or after the whole list has finished. The arguments can be moved
    // because nothing uses them afterwards.
    co_await ResourceLoader::LoadResAsync(std::move(path), std::move(type), std::move(callback));
}

}  // namespace Base
