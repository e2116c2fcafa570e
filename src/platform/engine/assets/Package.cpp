/*
 * Opens a zip package, checks its manifest and keeps one package per process as the current one,
 * then serves the files it holds. Open publishes only after the manifest has passed: first the
 * identity goes to Application, then the package goes behind the mutex that Current and Close also
 * take. Lookups search the archive's index, while reading an entry's bytes takes the lock of the
 * shared archive.
 */
#include "platform/engine/assets/Package.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "platform/engine/core/Application.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/assets/ZipArchive.h"

namespace engine {
namespace {

struct CurrentPackage {
    std::mutex lock;
    std::shared_ptr<Package> package;
};

// Allocated on first use and not deleted, so code that runs while other statics are being
// destroyed at exit can still lock it.
CurrentPackage& TheCurrent() {
    static CurrentPackage* current = new CurrentPackage;
    return *current;
}

}  // namespace

Package::Package(std::string path, std::shared_ptr<ZipArchive::Shared> archive, PassKey)
    : path_(std::move(path)), shared_(std::move(archive)) {}

Package::~Package() = default;

std::shared_ptr<Package> Package::Open(const std::string& path) {
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    // When the path cannot be made absolute the result is unusable, so the caller's spelling is
    // kept and the archive is opened with that.
    if (ec) absolute = path;
    std::string error;
    std::shared_ptr<ZipArchive::Shared> archive = ZipArchive::OpenShared(absolute, &error);
    if (!archive) {
        Console::LogError("Package: " + error);
        return nullptr;
    }
    auto package = std::make_shared<Package>(absolute, std::move(archive), PassKey{});
    // No other thread can see this package yet, so its identity fields are filled without a lock.
    if (!package->ReadManifest(&error)) {
        Console::LogError("Package '" + absolute + "': " + error);
        return nullptr;
    }
    Application::SetPackagePath(package->path_);
    Application::SetIdentifier(package->identifier_);
    Application::SetVersion(package->versionName_);
    Application::SetVersionCode(package->versionCode_);
    // The setters above have returned by now, so a thread that gets this package from Current()
    // does so after Application was told about it.
    CurrentPackage& c = TheCurrent();
    std::lock_guard<std::mutex> guard(c.lock);
    c.package = package;
    return package;
}

// The reference is copied under the lock, so a caller keeps its package alive even when Close() or
// another Open() replaces it meanwhile.
std::shared_ptr<Package> Package::Current() {
    auto& c = TheCurrent();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.package;
}

void Package::Close() {
    auto& c = TheCurrent();
    std::lock_guard<std::mutex> guard(c.lock);
    c.package.reset();
}

bool Package::ReadManifest(std::string* error) {
    const ZipArchive::Entry* entry = archive().Find(kManifestEntry);
    if (entry == nullptr) {
        *error = "no " + std::string(kManifestEntry);
        return false;
    }
    std::vector<uint8_t> bytes;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        // The last argument limits the manifest to 1 MiB (1 << 20 = 1048576 bytes). The inner
        // block lets go of the archive before the parsing starts.
        if (!archive().Read(*entry, bytes, error, uint64_t{1} << 20)) return false;
    }
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so broken syntax and a top-level array fail the same test below.
    const nlohmann::json manifest = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!manifest.is_object()) {
        *error = std::string(kManifestEntry) + " is not a JSON object";
        return false;
    }
    const auto id = manifest.find("identifier");
    const auto name = manifest.find("versionName");
    const auto code = manifest.find("versionCode");
    // The order of the tests matters: each iterator is compared with end() before it is used, and
    // each type is checked before the value is fetched, because fetching the wrong type throws. An
    // empty versionName passes, an empty identifier does not.
    if (id == manifest.end() || !id->is_string() || id->get_ref<const std::string&>().empty() ||
        name == manifest.end() || !name->is_string() || code == manifest.end() || !code->is_number_integer() ||
        code->get<int64_t>() < 0 || code->get<int64_t>() > INT32_MAX) {
        *error = std::string(kManifestEntry) + " needs an identifier, a versionName and a versionCode (0 or more)";
        return false;
    }
    identifier_ = id->get<std::string>();
    versionName_ = name->get<std::string>();
    // The range test above makes this cast exact: 2147483647 is the largest code accepted.
    versionCode_ = static_cast<int>(code->get<int64_t>());
    return true;
}

bool Package::Exists(std::string_view name) const {
    return archive().Find(std::string(kAssetsFolder) + std::string(name)) != nullptr;
}

std::optional<std::vector<uint8_t>> Package::Read(std::string_view name) const {
    const ZipArchive::Entry* entry = archive().Find(std::string(kAssetsFolder) + std::string(name));
    if (entry == nullptr) {
        Console::LogError("Package: file '" + std::string(name) + "' not found");
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    std::lock_guard<std::mutex> hold(shared_->lock);
    if (!archive().Read(*entry, bytes, &error, kMaxFileSize)) {
        Console::LogError("Package: " + error);
        return std::nullopt;
    }
    return bytes;
}

std::vector<std::string> Package::AssetNames() const {
    std::vector<std::string> names;
    // The size test drops a bare "assets/" folder entry, while "assets/ui/a.png" is listed as
    // "ui/a.png".
    for (const ZipArchive::Entry& e : archive().entries())
        if (e.name.size() > kAssetsFolder.size() && e.name.compare(0, kAssetsFolder.size(), kAssetsFolder) == 0)
            names.push_back(e.name.substr(kAssetsFolder.size()));
    return names;
}

std::string Package::EntryPath(std::string_view name) const {
    // Only joins text and does not check that the file exists: "/opt/app.zip" and "ui/a.png" give
    // "/opt/app.zip!assets/ui/a.png".
    return path_ + "!" + std::string(kAssetsFolder) + std::string(name);
}

}  // namespace engine
