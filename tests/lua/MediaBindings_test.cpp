// Scripts upload through UploadFile's static operations and read the boxed result in their
// callback; they ask VideoAsset for a video's address and set its end callback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/serve/ContentServer.h"
#include "device/VideoAsset.h"
#include "lua/LuaTestClient.h"
#include "lua/bindings/UploadBindings.h"
#include "lua/bindings/VideoBindings.h"
#include "platform/engine/scene/SceneObject.h"
#include "support/WaitUntil.h"

namespace {

using luatest::Notes;
namespace fs = std::filesystem;

// Runs short scripts against the upload and video bindings and checks what they note. The bindings
// are installed before Init, and the notes are cleared after it, so each test starts with an empty
// list. Uploads go to a content server inside the test process and answer while frames are run;
// the video callback is called by hand.
class MediaScripts : public luatest::LuaClient {
protected:
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallUploadBindings();
        Zorv::Lua::InstallVideoBindings();
        Scripts({{"Lua/Main.lua", "return true"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
        Notes().clear();
    }
    static void Run(const std::string& script) { LuaManager::Instance().LuaEnv()->DoString(script, "test"); }
};

TEST_F(MediaScripts, AnUploadReportsProgressAndItsAnswerToTheScript) {
    testsupport::TempDir serverDir;
    fs::create_directories(serverDir / "content");
    ContentServer server((serverDir / "content").string());
    server.EnableUploads((serverDir / "uploads").string(), 1 << 20);
    ASSERT_TRUE(server.Start());
    const fs::path data = engine::Application::persistentDataPath();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // script uploads it.
    std::ofstream(data / "notes.txt") << "notes of the day";

    // The upload is kept in a global so that its callback can read the final progress. A file that
    // does not exist gives nil, while a path that leaves the data folder raises an error, which is
    // why only that call sits in pcall.
    Run("upload = UploadFile.UploadSigleFile(7, '" + server.BaseUrl() + "upload', 'notes.txt', function(r)\n"
        "  note('answer', r.success, r.id, r.url, r.md5 ~= nil, r.info, upload.progress)\n"
        "end, 2)\n"
        "note('started', upload ~= nil, upload.progress)\n"
        "note('missing', UploadFile.UploadSigleFile(7, 'http://127.0.0.1:9/upload', 'gone.txt', nil, 2) == nil)\n"
        "note('outside', pcall(UploadFile.UploadImgFile, 7, 'http://127.0.0.1:9/upload', '../x.jpg', nil))");
    // Three notes are made while the script runs and the fourth by the callback, which needs
    // frames to be delivered.
    ASSERT_TRUE(testsupport::WaitUntil([] { return Notes().size() >= 4; },
                                       [] { engine::FrameLoop::Instance().RunFrame(0.016); }));
    EXPECT_EQ(Notes()[0], "started true 0.0");
    EXPECT_EQ(Notes()[1], "missing true");
    // Only the start is compared, because pcall's error message follows on the same line.
    EXPECT_EQ(Notes()[2].rfind("outside false", 0), 0u) << Notes()[2];
    EXPECT_EQ(Notes()[3], "answer true 1 " + server.BaseUrl() + "uploads/1.txt true stored 1.txt 1.0");
}

TEST_F(MediaScripts, AVideoAssetTellsTheScriptItsAddressAndCallsItsCallback) {
    auto object = engine::SceneObject::Create("Clip");
    auto asset = object->AddComponent<VideoAsset>();
    luabind::Environment& env = *LuaManager::Instance().LuaEnv();
    env.SetGlobal("clip", luabind::Value::Object(asset));
    Run("note('path', VideoAsset.GetVideoPath('Video/None.mp4') == '')\n"
        "clip.videoName = 'Video/Clip.mp4'\n"
        "clip:SetCompletedCallback(function() note('ended', clip.videoName) end)");
    ASSERT_TRUE(asset->OnCompletedCallback);
    // Stands for the end of playback, so no video has to be decoded. The script reads
    // clip.videoName at this moment, through the same component that it set earlier.
    asset->OnCompletedCallback();
    ASSERT_EQ(Notes().size(), 2u);
    EXPECT_EQ(Notes()[0], "path true");
    EXPECT_EQ(Notes()[1], "ended Video/Clip.mp4");
    engine::Object::DestroyImmediate(object);
}

}  // namespace
