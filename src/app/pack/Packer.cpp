#include "app/pack/Packer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <vector>

#include "app/pack/ArchivePacker.h"
#include "app/pack/BundleWriter.h"
#include "app/pack/BundlePlanner.h"
#include "app/pack/ContentFolder.h"
#include "app/pack/EditorScriptSet.h"
#include "app/pack/ListWriter.h"
#include "app/pack/ObjectTreeValidation.h"
#include "app/pack/OutputFolder.h"
#include "app/pack/PackError.h"
#include "app/pack/PackageWriter.h"
#include "app/pack/PatchFolderWriter.h"
#include "app/pack/ServerFolderWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kServerPlatform = "Android";
constexpr const char* kPatchFolder = "Patch";

std::vector<ZipEntry> ArchiveEntries(const std::vector<ContentFile>& files) {
    std::vector<ZipEntry> entries;
    for (const auto& f : files) entries.push_back({f.name, f.bytes, false});
    return entries;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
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

    const ContentFolder content = ContentFolder::Read(contentDir);
    EditorScriptSet::Check(content);
    ObjectTreeValidation::Check(content);
    std::vector<PackedResource> resources;
    for (auto& plan : BundlePlanner::Plan(content)) {
        PackedResource r;
        switch (plan.kind) {
            case ResourceKind::Bundle: r.bytes = BundleWriter::Build(content, plan); break;
            case ResourceKind::RawFile: r.bytes = content.assets.at(plan.name); break;
            case ResourceKind::ScriptArchive: r.bytes = ArchivePacker::PackArchive(ArchiveEntries(content.scripts)); break;
            case ResourceKind::DataArchive: r.bytes = ArchivePacker::PackArchive(ArchiveEntries(content.dataTables)); break;
        }
        r.plan = std::move(plan);
        resources.push_back(std::move(r));
    }
    ServerFolderWriter::PlaceCombined(content.combined, resources);
    const std::vector<uint8_t> list = ListWriter::ResourceList(resources);
    const auto paths = ListWriter::ResourcePaths(resources);
    const std::vector<uint8_t> package = PackageWriter::Package(content, resources, list, paths);
    const auto serverFiles = ServerFolderWriter::Files(content, resources, list);
    std::map<std::string, std::vector<uint8_t>> patchFiles;
    // Read before anything is written: OLD may well be the package this pack replaces.
    if (!options.patchFrom.empty()) {
        patchFiles = PatchFolderWriter::Files(content, package, ContentFolder::ReadBytes(options.patchFrom),
                                              options.patchFrom);
    }

    const fs::path& staging = output.Stage();
    const fs::path server = staging / OutputFolder::kServerFolder;
    WriteFile(staging / OutputFolder::kPackageFile, package);
    fs::create_directories(server / kServerPlatform, ec);
    for (const auto& [name, bytes] : serverFiles) WriteFile(server / kServerPlatform / name, bytes);
    for (const auto& [name, bytes] : patchFiles) WriteFile(server / kPatchFolder / name, bytes);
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
