#pragma once
// OptionalResourceLoader: the resource loader's optional operations, kept beside the download
// scheduler they need (resources/ sits below update/, so ResourceLoader cannot reach Downloader).
//
// An optional resource is a record whose path contains "Optional" and whose type lacks Unpackage;
// an optional raw resource has "Optional" in its path and the Unpackage flag. The client ships
// without them: each operation first makes the resource and its dependencies current through
// Downloader::DownloadFiles, then loads with ResourceLoader's ordinary operations.
//
// Results: an operation that started a download gives its Downloader, otherwise nothing. After a
// download the callback runs when the scheduler reports the whole list finished, whatever became
// of single files, and gets whatever is present then (null when the bundle is still missing).
// Without a download the callback runs before the operation returns. A callback receives null on
// failure and may be empty.
//
// Kept on purpose: LoadOptionalRes<T> of a name without a key whose path says "Optional" (and not
// "Unpackage") gives nothing and never calls back; the untyped forms call back with null then.
// DownloadOptionalRes reports a record without "Optional" with the raw-resource error text.
//
// Main thread only; the scheduler delivers its finish there. A callback that throws after a
// download is logged (it must not cut the scheduler's finishing short).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/core/AssetType.h"
#include "resources/ResourceLoader.h"

namespace engine {
class Routine;
}

namespace Base {

class Downloader;

class OptionalResourceLoader {
public:
    OptionalResourceLoader() = delete;

    using ObjectPtr = ResourceLoader::ObjectPtr;
    using DownloaderPtr = std::shared_ptr<Downloader>;
    using Callback = ResourceLoader::Callback;
    template <class T>
    using TypedCallback = std::function<void(std::shared_ptr<T>)>;
    using AllCallback = std::function<void(std::optional<std::vector<ObjectPtr>>)>;
    template <class T>
    using TypedAllCallback = std::function<void(std::optional<std::vector<std::shared_ptr<T>>>)>;
    // The caller owns the stream.
    using StreamCallback = std::function<void(std::unique_ptr<std::istream>)>;
    using BufferCallback = std::function<void(std::optional<std::vector<uint8_t>>)>;
    using DownloadCallback = std::function<void()>;

    static DownloaderPtr LoadOptionalRes(const std::string& path, const std::string& type, Callback callback);
    template <class T>
    static DownloaderPtr LoadOptionalRes(const std::string& path, TypedCallback<T> callback);

    static DownloaderPtr LoadOptionalResAll(const std::string& path, const std::string& type, AllCallback callback);
    static DownloaderPtr LoadOptionalResAll(const std::string& path, AllCallback callback);
    template <class T>
    static DownloaderPtr LoadOptionalResAll(const std::string& path, TypedAllCallback<T> callback);

    static DownloaderPtr LoadOptionalUnpackageResStream(const std::string& path, StreamCallback callback);
    static DownloaderPtr LoadOptionalUnpackageResBuffer(const std::string& path, BufferCallback callback);

    // Only makes the resource current; the callback takes no argument.
    static DownloaderPtr DownloadOptionalRes(const std::string& path, DownloadCallback callback);

    // Starts LoadOptionalResAsync on the resource system's routine host (ResourceRoutines).
    static void LoadOptionalAsync(std::string path, std::string type, Callback callback);
    // Downloads when needed (waiting a frame at a time), then runs ResourceLoader::LoadResAsync.
    static engine::Routine LoadOptionalResAsync(std::string path, std::string type, Callback callback);

private:
    // The checks and the download shared by the bundle forms; `finish` loads and calls back.
    // quietWithoutKey: the typed form's silence for an optional name without a key.
    static DownloaderPtr LoadOptional(const std::string& path, bool quietWithoutKey, std::function<void()> finish,
                                      const std::function<void()>& fail);
};

template <class T>
OptionalResourceLoader::DownloaderPtr OptionalResourceLoader::LoadOptionalRes(const std::string& path,
                                                                              TypedCallback<T> callback) {
    auto finish = [path, callback] {
        auto asset = ResourceLoader::Load<T>(path);
        if (callback) callback(std::move(asset));
    };
    auto fail = [callback] {
        if (callback) callback(nullptr);
    };
    return LoadOptional(path, true, std::move(finish), fail);
}

template <class T>
OptionalResourceLoader::DownloaderPtr OptionalResourceLoader::LoadOptionalResAll(const std::string& path,
                                                                                 TypedAllCallback<T> callback) {
    auto finish = [path, callback] {
        auto assets = ResourceLoader::LoadAll<T>(path);
        if (callback) callback(std::move(assets));
    };
    auto fail = [callback] {
        if (callback) callback(std::nullopt);
    };
    return LoadOptional(path, false, std::move(finish), fail);
}

}  // namespace Base
