// UploadFile against two servers on loopback: the content server's real upload endpoint, and a
// server that answers what each test tells it (or drops the connection) and keeps what it got.
#include "device/UploadFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UploadTestServer.h"
#include "app/serve/ContentServer.h"
#include "base/FileHelper.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LogCapture;
using uploadtest::UploadTestServer;

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// caller goes on. Binary mode keeps them unchanged, which the MD5, Base64 and size checks rely on.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A w x h JPEG with a gradient, so scaling has something to scale.
void WritePicture(const fs::path& path, int w, int h) {
    auto texture = engine::Texture2D::Create(w, h, engine::TextureFormat::RGB24);
    std::vector<engine::Color32> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Red follows x and green follows y. Dividing by w and h keeps each value below 255: at w =
    // 3000 the last column gives 2999 * 255 / 3000 = 254, which fits a byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[static_cast<size_t>(y) * w + x] = {static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h), 90, 255};
    texture->SetPixels32(pixels);
    const std::vector<uint8_t> jpg = texture->EncodeToJPG();
    WriteFile(path, std::string(jpg.begin(), jpg.end()));
}

// A picture that doesn't decode gives {0, 0}, so a size check fails with readable numbers instead
// of stopping the test.
std::pair<int, int> PictureSize(const fs::path& path) {
    auto texture = engine::Texture2D::Create(engine::TextureFormat::RGB24);
    const std::string bytes = testsupport::ReadFile(path);
    if (!texture->LoadImage(bytes)) return {0, 0};
    return {texture->width(), texture->height()};
}

class UploadFileTest : public ::testing::Test {
protected:
    // The clock is one shared instance, so manual mode would leak into later tests if TearDown
    // didn't switch it back.
    void SetUp() override { engine::Clock::Instance().SetManual(true); }
    void TearDown() override {
        // This last frame runs while the clock is still manual, so objects waiting for the end of
        // a frame can go before the next test starts.
        engine::FrameLoop::Instance().RunFrame(0.02);
        engine::Clock::Instance().SetManual(false);
    }

    // Stays without a result when the upload was refused or its callback never ran. `calls` is
    // counted separately because a second callback would overwrite `result` and go unnoticed.
    struct Run {
        std::optional<UploadFileResult> result;
        int calls = 0;
        bool progressOneEarly = false;  // progress read 1 before the callback ran
    };

    // Starts an upload through `start` and runs frames until its callback has run.
    static Run Upload(const std::function<std::shared_ptr<UploadFile>(UploadFile::Callback)>& start) {
        Run run;
        std::shared_ptr<UploadFile> upload = start([&run](const UploadFileResult& result) {
            run.result = result;
            ++run.calls;
        });
        // A null upload means nothing was started, so there is no callback to wait for. The
        // missing result then stops the caller at its ASSERT_TRUE(run.result).
        if (!upload) return run;
        // The request starts at once and a small form may be sent before this line runs, so the
        // progress may already stand at its cap; it never reads 1 before the callback.
        EXPECT_LE(upload->progress(), 0.99f) << "progress reached 1 before the callback ran";
        EXPECT_TRUE(testsupport::WaitUntil([&] { return run.calls > 0; },
                                           [&] {
                                               // Progress is sampled before the frame runs, because
                                               // the frame may run the callback, and from then on a
                                               // reading of 1 is correct.
                                               if (run.calls == 0 && upload->progress() >= 1.0f) run.progressOneEarly = true;
                                               engine::FrameLoop::Instance().RunFrame(0.016);
                                           }));
        EXPECT_EQ(upload->progress(), 1.0f);
        engine::FrameLoop::Instance().RunFrame(0.016);  // the object goes at the end of the frame
        EXPECT_TRUE(upload->IsDestroyed()) << "the upload's object outlived its callback";
        return run;
    }

    testsupport::TempDir dir;
};

TEST_F(UploadFileTest, PictureGoesAsScaledJpegAndSquareThumbnailAndTheAnswerComesBack) {
    ContentServer server((dir / "content").string());
    fs::create_directories(dir / "content");
    // The shift gives 8 * 1048576 = 8388608 bytes, a limit that leaves room for the scaled
    // picture.
    server.EnableUploads((dir / "uploads").string(), int64_t{8} << 20);
    ASSERT_TRUE(server.Start());
    WritePicture(dir / "photo.jpg", 3000, 2000);

    const Run run = Upload([&](UploadFile::Callback done) {
        return UploadFile::UploadImgFile(77, server.BaseUrl() + "upload", (dir / "photo.jpg").string(), std::move(done));
    });
    // ASSERT rather than EXPECT: the lines below dereference the optional, so the test must stop
    // here if it is empty.
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.calls, 1);
    EXPECT_FALSE(run.progressOneEarly);
    EXPECT_TRUE(run.result->success) << run.result->info.value_or("");
    // The first upload to a fresh server gets id 1, and that id names both stored files, 1.jpg and
    // 1_small.jpg.
    EXPECT_EQ(run.result->id, 1);
    EXPECT_EQ(run.result->url, server.BaseUrl() + "uploads/1.jpg");
    // The hash is compared with the stored file and not with photo.jpg, since what travels is the
    // scaled copy.
    EXPECT_EQ(run.result->md5, FileHelper::GetFileMd5((dir / "uploads" / "1.jpg").string()));
    // The width comes down to 1024 and the height follows in proportion with its fraction dropped:
    // 2000 * 1024 / 3000 = 682.67, so 682. The thumbnail below is square although the picture is
    // 3:2.
    EXPECT_EQ(PictureSize(dir / "uploads" / "1.jpg"), std::make_pair(1024, 682));
    EXPECT_EQ(PictureSize(dir / "uploads" / "1_small.jpg"), std::make_pair(128, 128));
    // Both scaled copies are kept beside the picture, as the images the form carried.
    EXPECT_EQ(testsupport::ReadFile(dir / "_photo.jpg"), testsupport::ReadFile(dir / "uploads" / "1.jpg"));
    EXPECT_EQ(testsupport::ReadFile(dir / "__photo.jpg"), testsupport::ReadFile(dir / "uploads" / "1_small.jpg"));
}

TEST_F(UploadFileTest, SingleFileFormHasItsFieldsInOrderUrlEncodedWithBase64Contents) {
    UploadTestServer server;
    // The answer has a member the result has no field for, which must do no harm, and lacks md5
    // and info, which must come back as empty optionals.
    server.Answer(200, R"({"errono": true, "id": 12, "url": "http://files/12.bin", "other": 5})");
    // Bytes whose Base64 text holds "+", "/" and "=", which the form must escape.
    const std::string bytes("\xfb\xff\xbf\x00\x01", 5);
    WriteFile(dir / "voice.bin", bytes);

    const Run run = Upload([&](UploadFile::Callback done) {
        return UploadFile::UploadSigleFile(42, server.Url(), (dir / "voice.bin").string(), std::move(done), 3);
    });
    // Exactly one request also shows that the form isn't sent twice, and it guards the index on
    // the next line.
    ASSERT_EQ(server.Requests().size(), 1u);
    const UploadTestServer::Received got = server.Requests()[0];
    EXPECT_NE(got.head.find("POST /upload "), std::string::npos);
    EXPECT_NE(got.head.find("application/x-www-form-urlencoded"), std::string::npos) << got.head;
    // Checks the premise of the body test. FB FF BF splits into the 6-bit values 62, 63, 62, 63,
    // giving "+/+/", and the two bytes left over, 00 01, give "AAE=".
    ASSERT_EQ(FileHelper::EncodeBase64(bytes), "+/+/AAE=");
    // Compared as one string, so field order counts too. Unescaped, a "+" would be decoded as a
    // space and corrupt the contents. The file type keeps its dot.
    EXPECT_EQ(got.body, "usersn=42&type=3&filetype=.bin&file=%2B%2F%2B%2FAAE%3D");
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.result->success);
    EXPECT_EQ(run.result->id, 12);
    EXPECT_EQ(run.result->url, "http://files/12.bin");
    EXPECT_FALSE(run.result->md5);
    EXPECT_FALSE(run.result->info);
}

TEST_F(UploadFileTest, ServerFaultsReachTheCallbackAsFailures) {
    WriteFile(dir / "notes.txt", "some notes");
    struct Case {
        const char* what;
        int status;  // 0: the connection is dropped
        std::string body;
        std::optional<std::string> info;  // nullopt: no info; "*": some text
    };
    // The 500 answer has a body that would read as success on its own, so this case proves that
    // the status wins. The answer without errono shows that info still gets through on a failure.
    const std::vector<Case> cases = {
        {"an error status", 500, R"({"errono": true, "id": 3})", "HTTP 500"},
        {"an answer that is not JSON", 200, "<html>busy</html>", std::nullopt},
        {"a JSON answer that is no object", 200, "[true, 12]", std::nullopt},
        {"an answer without errono", 200, R"({"id": 4, "info": "queued"})", "queued"},
        {"a dropped connection", 0, "", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case, so neither a drop nor an answer carries over from the case
        // before.
        UploadTestServer server;
        if (c.status == 0) server.Drop(); else server.Answer(c.status, c.body);
        const Run run = Upload([&](UploadFile::Callback done) {
            return UploadFile::UploadSigleFile(1, server.Url(), (dir / "notes.txt").string(), std::move(done), 2);
        });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.calls, 1);
        EXPECT_FALSE(run.result->success);
        // The text for a broken connection isn't fixed here, so it just has to be present and not
        // empty.
        if (c.info == std::optional<std::string>("*")) {
            EXPECT_TRUE(run.result->info && !run.result->info->empty());
        } else {
            EXPECT_EQ(run.result->info, c.info);
        }
    }
}

TEST_F(UploadFileTest, NothingIsSentForMissingEmptyUnreadableOrOversizedFiles) {
    UploadTestServer server;
    WriteFile(dir / "empty.bin", "");
    WriteFile(dir / "fake.jpg", "this is text, not a picture");
    {
        std::ofstream big(dir / "big.bin", std::ios::binary);
        // Seeking to the limit and writing one byte makes the file kMaxFileBytes + 1 long without
        // writing out its contents. The block closes the stream, so the full size is visible
        // before the upload looks at it.
        big.seekp(UploadFile::kMaxFileBytes);
        big.put('x');
    }
    LogCapture logs;
    int calls = 0;
    auto count = [&calls](const UploadFileResult&) { ++calls; };
    EXPECT_FALSE(UploadFile::UploadImgFile(1, server.Url(), (dir / "missing.jpg").string(), count));
    EXPECT_FALSE(UploadFile::UploadImgFile(1, server.Url(), (dir / "fake.jpg").string(), count));
    EXPECT_TRUE(logs.Has(LogCapture::kError, "Load Image Fail:" + (dir / "fake.jpg").string()));
    EXPECT_FALSE(UploadFile::UploadSigleFile(1, server.Url(), (dir / "missing.bin").string(), count, 2));
    EXPECT_FALSE(UploadFile::UploadSigleFile(1, server.Url(), (dir / "empty.bin").string(), count, 2));
    EXPECT_FALSE(UploadFile::UploadSigleFile(1, server.Url(), (dir / "big.bin").string(), count, 2));
    EXPECT_TRUE(logs.Has(LogCapture::kError, "over the limit"));
    // A callback or request started by mistake might show up some frames later, so a few frames
    // run before the two checks that nothing happened.
    for (int i = 0; i < 5; ++i) engine::FrameLoop::Instance().RunFrame(0.016);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UploadFileTest, AFileOverTheServersLimitIsRefusedAndNothingIsStored) {
    ContentServer server((dir / "content").string());
    fs::create_directories(dir / "content");
    server.EnableUploads((dir / "uploads").string(), 1000);
    ASSERT_TRUE(server.Start());
    // One byte over the limit of 1000. The client does send this file, so the refusal comes from
    // the server, as its 413 shows.
    WriteFile(dir / "clip.bin", std::string(1001, 'a'));
    const Run run = Upload([&](UploadFile::Callback done) {
        return UploadFile::UploadSigleFile(5, server.BaseUrl() + "upload", (dir / "clip.bin").string(), std::move(done), 4);
    });
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(run.result->success);
    EXPECT_EQ(run.result->info, "HTTP 413");
    // is_empty throws when the path doesn't exist, so this also needs the uploads folder to be
    // there.
    EXPECT_TRUE(fs::is_empty(dir / "uploads"));
}

TEST(UploadFileResultTest, AnswersAreReadByTheirLowerCaseMembers) {
    struct Case {
        const char* body;
        bool success;
        int id;
        std::optional<std::string> url, md5, info;
    };
    // A member of the wrong type counts as absent while its neighbours are still read: "true" and
    // "12" in quotes give false and 0, yet md5 and info survive. Fractions are cut toward zero
    // (12.9 to 12, -3.5 to -3) and 1e300 stops at the largest int. Bytes that aren't valid UTF-8
    // spoil the whole answer.
    const std::vector<Case> cases = {
        {R"({"errono": true, "id": 12, "url": "u"})", true, 12, "u", std::nullopt, std::nullopt},
        {R"({"errono": "true", "id": "12", "url": 5, "md5": "ab", "info": "i"})", false, 0, std::nullopt, "ab", "i"},
        {R"({"errono": true, "id": 12.9})", true, 12, std::nullopt, std::nullopt, std::nullopt},
        {R"({"errono": true, "id": -3.5})", true, -3, std::nullopt, std::nullopt, std::nullopt},
        {R"({"errono": true, "id": 1e300})", true, 2147483647, std::nullopt, std::nullopt, std::nullopt},
        // A name that differs only in case is matched, then read under the lower-case name: nothing.
        {R"({"ERRONO": true, "ID": 12, "Url": "u"})", false, 0, std::nullopt, std::nullopt, std::nullopt},
        {R"({"Info": "x", "info": "y"})", false, 0, std::nullopt, std::nullopt, "y"},
        {"not json", false, 0, std::nullopt, std::nullopt, std::nullopt},
        {"\"text\"", false, 0, std::nullopt, std::nullopt, std::nullopt},
        {"{\"info\": \"\xff\xfe\"}", false, 0, std::nullopt, std::nullopt, std::nullopt},
        {"", false, 0, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const UploadFileResult r = UploadFileResult::FromAnswer(c.body);
        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(r.md5, c.md5);
        EXPECT_EQ(r.info, c.info);
    }
    // Brackets nested 100000 deep must give an ordinary failure and not exhaust the stack. errono
    // is true ahead of them, so success = false shows that the answer is rejected as a whole.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(UploadFileResult::FromAnswer("{\"errono\": true, \"x\": " + deep + "}").success);
}

}  // namespace
