// Uploading a 20 MiB file to the development content server's upload endpoint on loopback: our
// UploadSigleFile (read the file, Base64, URL-encode, post on a worker, the JSON answer handed to
// the main thread a frame later) against curl posting the same form to the same server, its body
// encoded beforehand (so curl's time holds no encoding, ours does). The server decodes, stores
// (synced) and answers every time, for both. Wall time from the start to the answer; best of
// three, runs alternating.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "Bench.h"
#include "app/serve/ContentServer.h"
#include "base/FileHelper.h"
#include "device/UploadFile.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/io/WebForm.h"
#include "platform/engine/scene/FrameLoop.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kFileBytes = size_t{20} << 20;

double TimeOurs(const std::string& url, const std::string& file, bool& ok) {
    std::optional<UploadFileResult> answer;
    const auto start = std::chrono::steady_clock::now();
    auto upload = UploadFile::UploadSigleFile(1, url, file, [&answer](const UploadFileResult& r) { answer = r; }, 2);
    while (upload && !answer) engine::FrameLoop::Instance().RunFrame(0.001);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ok = answer && answer->success;
    engine::FrameLoop::Instance().RunFrame(0.001);
    return seconds;
}

double TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

ZORV_BENCH(upload) {
    const std::string title = "upload: 20 MiB file, UploadSigleFile vs curl";
    if (std::system("command -v curl >/dev/null 2>&1") != 0) {
        bench::Note(title, "skipped: curl is not installed (./zorv setup installs it)");
        return;
    }
    testsupport::TempDir work;
    fs::create_directories(work / "content");
    ContentServer server((work / "content").string());
    server.EnableUploads((work / "uploads").string(), int64_t{64} << 20);
    std::string error;
    if (!server.Start(&error)) {
        bench::Note(title, "skipped: the content server did not start: " + error);
        return;
    }
    const std::string url = server.BaseUrl() + "upload";
    const fs::path file = work / "take.bin";
    {
        std::string bytes(kFileBytes, '\0');
        std::mt19937 random(11);
        for (char& c : bytes) c = static_cast<char>(random());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The same form as a body, encoded once, for curl.
    const fs::path body = work / "body.txt";
    {
        engine::WebForm form;
        form.AddField("usersn", "1");
        form.AddField("type", "2");
        form.AddField("filetype", ".bin");
        form.AddField("file", FileHelper::EncodeBase64(testsupport::ReadFile(file)));
        const std::string text = form.UrlEncoded();
        std::ofstream(body, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const std::string curl = "curl -sf -o /dev/null --data-binary @" + Quoted(body) + " " + url;

    engine::Clock::Instance().SetManual(true);
    double ours = 1e9, theirs = 1e9;
    bool ok = true;
    for (int round = 0; round < 3; ++round) {
        const double t = TimeCommand(curl);
        if (t > 0) theirs = std::min(theirs, t);
        bool sent = false;
        ours = std::min(ours, TimeOurs(url, file.string(), sent));
        ok = ok && sent;
    }
    engine::Clock::Instance().SetManual(false);
    if (!ok) {
        bench::Note(title, "our uploads did not all succeed; no figure");
        return;
    }
    if (theirs < 1e9) bench::Report(title + " (aim: 0.83+)", ours, "curl --data-binary, the body encoded", theirs, "s",
                                    bench::Kind::Cost);
    else bench::Note(title, "the anchor failed; no figure");
    const std::string bytes = testsupport::ReadFile(file);
    const double encoding = bench::TimePerCall([&bytes] {
        engine::WebForm form;
        form.AddField("file", FileHelper::EncodeBase64(bytes));
        if (form.UrlEncoded().empty()) std::abort();
    }, 0.2, 3);
    bench::Note("  of ours, the encoding alone", std::to_string(encoding) + " s (Base64, then URL-encoded)");
    bench::Note("  uploads stored", std::to_string(server.UploadCount()));
}
