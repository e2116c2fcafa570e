#include "app/pack/Packer.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <system_error>
#include <vector>

#include "app/pack/ArchivePacker.h"
#include "app/pack/BundleWriter.h"
#include "app/pack/BundlePlanner.h"
#include "app/pack/ContentFolder.h"
#include "app/pack/EditorScriptSet.h"
#include "app/pack/ListWriter.h"
#include "app/pack/ManyFilesWriter.h"
#include "app/pack/ObjectTreeValidation.h"
#include "app/pack/OutputFolder.h"
#include "app/pack/PackError.h"
#include "app/pack/PackProgress.h"
#include "app/pack/PackageWriter.h"
#include "app/pack/ParallelFor.h"
#include "app/pack/PatchFolderWriter.h"
#include "app/pack/ServerFolderWriter.h"
#include "base/FileHelper.h"
#include "platform/sys/LocalTimeZone.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kServerPlatform = "Android";
constexpr const char* kPatchFolder = "Patch";

std::vector<ZipEntry> ArchiveEntries(const std::vector<ContentFile>& files) {
    std::vector<ZipEntry> entries;
    for (const auto& f : files) entries.push_back({f.name, f.bytes, false, {}, {}});
    return entries;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    if (!fs::is_directory(path.parent_path(), ec)) fs::create_directories(path.parent_path(), ec);
    if (ec) throw PackError(path.parent_path().string() + ": cannot be created: " + ec.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw PackError(path.string() + ": cannot be written");
}

bool IsInside(const fs::path& inner, const fs::path& outer) {
    const auto rel = inner.lexically_relative(outer);
    return !rel.empty() && *rel.begin() != "..";
}

// The folder as an absolute path without links, "." or ".." parts, or a trailing "/".
fs::path CanonicalFolder(const std::string& folder) {
    std::error_code ec;
    fs::path path = fs::absolute(folder, ec);
    if (!ec) path = fs::weakly_canonical(path, ec);
    if (ec) throw PackError(folder + ": " + ec.message());
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

std::vector<uint8_t> ResourceBytes(const ContentFolder& content, const PlannedResource& plan) {
    switch (plan.kind) {
        case ResourceKind::Bundle: return BundleWriter::Build(content, plan);
        case ResourceKind::RawFile: return content.assets.at(plan.name);
        case ResourceKind::ScriptArchive: return ArchivePacker::PackArchive(ArchiveEntries(content.scripts));
        case ResourceKind::DataArchive: return ArchivePacker::PackArchive(ArchiveEntries(content.dataTables));
    }
    return {};
}

// Every resource's file, made on a few threads at once, one file in memory per thread, and
// handed to `files` (resources[i]'s with slot i); the list's CRC and size are kept. The first
// failure in resource order is thrown once the threads have stopped.
std::vector<PackedResource> MakeResourceFiles(const ContentFolder& content, std::vector<PlannedResource> plans,
                                              ManyFilesWriter& files, PackProgress& progress) {
    std::vector<PackedResource> resources(plans.size());
    for (size_t i = 0; i < plans.size(); ++i) resources[i].plan = std::move(plans[i]);
    progress.Stage("resources", resources.size());
    sys::ReadLocalTimeZoneOnce();  // the bundle writers convert entry times through the zone
    ArchivePacker::StartZipLibrary();
    ParallelFor(resources.size(), [&](size_t i) {
        PackedResource& r = resources[i];
        const std::vector<uint8_t> bytes = ResourceBytes(content, r.plan);
        files.Write(i, ServerFolderWriter::ServedName(r.plan), bytes);
        r.crc = FileHelper::GetCrc(bytes);
        r.size = bytes.size();
        progress.Step();
    });
    return resources;
}

void Pack(const PackOptions& options) {
    std::error_code ec;
    const fs::path contentDir = CanonicalFolder(options.contentDir);
    const fs::path outDir = CanonicalFolder(options.outDir);
    // Output inside the content would be read back as content by the next pack.
    if (outDir == contentDir || IsInside(outDir, contentDir)) {
        throw PackError(options.outDir + ": the output folder must not lie inside the content folder");
    }
    // The output folder is replaced as a whole, and what it held is removed.
    if (IsInside(contentDir, outDir)) {
        throw PackError(options.outDir + ": the content folder must not lie inside the output folder");
    }
    OutputFolder output(outDir);

    ContentFolder content = ContentFolder::Read(contentDir);
    EditorScriptSet::Check(content);
    ObjectTreeValidation::Check(content);
    std::vector<PlannedResource> plans = BundlePlanner::Plan(content);
    // The plans hold what the declarations said.
    std::vector<ContentBundle>().swap(content.bundles);
    std::vector<ContentRawFile>().swap(content.rawFiles);
    malloc_trim(0);  // the parsed content.json and the declarations leave many free pages behind
    // Read before anything is written: OLD may well be the package this pack replaces.
    std::vector<uint8_t> oldPackage;
    if (!options.patchFrom.empty()) oldPackage = ContentFolder::ReadBytes(options.patchFrom);

    const fs::path& staging = output.Stage();
    const fs::path served = staging / OutputFolder::kServerFolder / kServerPlatform;
    fs::create_directories(served, ec);
    if (ec) throw PackError(served.string() + ": cannot be created: " + ec.message());
    PackProgress progress;
    // The resources' files reach the served folder beside the steps that follow, until Finish.
    ManyFilesWriter made(served, staging / "made", PackThreadCount());
    std::vector<PackedResource> resources = MakeResourceFiles(content, std::move(plans), made, progress);
    // The assets are in their files now; what follows needs only the content's settings.
    std::map<std::string, std::vector<uint8_t>>().swap(content.assets);
    std::vector<ContentFile>().swap(content.scripts);
    std::vector<ContentFile>().swap(content.dataTables);
    malloc_trim(0);
    ServerFolderWriter::PlaceCombined(content.combined, resources);
    ServerFolderWriter::WriteCombined(served, resources, &made);
    const std::vector<uint8_t> list = ListWriter::ResourceList(resources);
    const auto paths = ListWriter::ResourcePaths(resources);
    // The served list's compression runs beside the package's writing.
    auto listFiles = std::async(std::launch::async, [&] { return ServerFolderWriter::ListFiles(content, list); });
    progress.Stage("package", 1);
    const fs::path package = staging / OutputFolder::kPackageFile;
    // Reading the package's files while renames hold the served folder's lock would wait on each
    // of them; by now the moves are nearly done.
    made.Finish();
    malloc_trim(0);  // what the list's making freed
    PackageWriter::Write(package, content, resources, list, paths, served, &PackProgress::ReachedOf, &progress);
    for (const auto& [name, bytes] : listFiles.get()) WriteFile(served / name, bytes);
    if (!options.patchFrom.empty()) {
        const auto patchFiles = PatchFolderWriter::Files(content, ContentFolder::ReadBytes(package),
                                                         oldPackage, options.patchFrom);
        for (const auto& [name, bytes] : patchFiles) WriteFile(staging / OutputFolder::kServerFolder / kPatchFolder / name, bytes);
    }
    progress.Done();
    output.Publish();

    size_t packaged = 0;
    for (const auto& r : resources) packaged += r.plan.packaged ? 1 : 0;
    std::printf("zorv pack: %zu resources (%zu packaged) from %s into %s\n", resources.size(), packaged,
                contentDir.c_str(), outDir.c_str());
}

}  // namespace

int RunPack(const PackOptions& options) {
    try {
        Pack(options);
        return 0;
    } catch (const PackError& e) {
        std::fprintf(stderr, "zorv pack: error: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorv pack: error: %s\n", e.what());
    }
    return 1;
}
