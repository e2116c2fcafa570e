// Every bound function that takes a file path, called from a script with a path that leaves the
// persistent data folder ("..", an absolute path elsewhere, a link inside that points out): each is
// refused as a script error and touches nothing outside; the same call with a path inside works.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "LuaTestClient.h"
#include "audio/SoundManager.h"
#include "base/FileHelper.h"
#include "base/LzmaContainer.h"
#include "lua/bindings/PhotoBindings.h"
#include "lua/bindings/DownloadBindings.h"
#include "lua/bindings/HostApiBindings.h"
#include "lua/bindings/SoundBindings.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/luabind/ScriptError.h"
#include "platform/mixer/WavFile.h"

namespace {

namespace fs = std::filesystem;

// `call` is a Lua expression over the path p; `file` is what p names inside the folders; `worked`
// is a Lua expression over the first result r that holds when the call did its work.
struct PathCase {
    // Runs as "r = " plus this text, so a call with several results keeps the first. It may also
    // use the globals set in SetUp: H and M from Main.lua, then props, stream, crc, hello, root
    // and url.
    const char* call;
    const char* file;
    // Evaluated after the inside call, while p still holds the inside path. Plain "true" means
    // that returning without a script error is enough.
    const char* worked;
};

// Rows run in order against one data folder, so what a row writes stays for later rows; that is
// why the CopyFolder rows name different targets. Literal paths such as 'in/a.txt' are relative to
// the data folder.
const PathCase kCases[] = {
    {"FileHelper.GetFileCrc(p)", "a.txt", "r == crc"},
    {"FileHelper.GetFileMd5(p)", "a.txt", "r == hello"},
    {"FileHelper.GetFileSize(p)", "a.txt", "r == 1"},
    {"FileHelper.GetFileBase64(p)", "pic.png", "#r > 0"},
    {"FileHelper.CopyFile(p, 'copy.txt')", "a.txt", "FileHelper.GetFileMd5('copy.txt') == hello"},
    {"FileHelper.CopyFile('in/a.txt', p)", "new.txt", "FileHelper.GetFileMd5(p) == hello"},
    {"FileHelper.CopyFolder(p, 'copied')", "dir", "FileHelper.GetFileMd5('copied/a.txt') == hello"},
    {"FileHelper.CopyFolder('in/dir', p)", "newdir", "FileHelper.GetFileMd5(p .. '/a.txt') == hello"},
    {"FileHelper.CopyFolder(p, 'copied3', true)", "dir", "FileHelper.GetFileMd5('copied3/a.txt') == hello"},
    {"FileHelper.CopyFolder('in/dir', p, true)", "newdir3", "FileHelper.GetFileMd5(p .. '/a.txt') == hello"},
    {"ImageHelper.GetTexture(p, true)", "pic.png", "r ~= nil and r.width == 8"},
    {"ImageHelper.AdjustImageMaxSize(p, 'small.jpg', 4, false)", "pic.png", "#r > 0"},
    {"ImageHelper.AdjustImageMaxSize('in/pic.png', p, 4, false)", "small.jpg", "FileHelper.GetFileSize(p) > 0"},
    {"H.LoadServerConfigFile(p)", "a.txt", "r == 'hello'"},
    {"H.CheckFileCRC(p, crc)", "a.txt", "r == true"},
    {"H.SaveServerConfigFile(stream, crc, props, 5, p)", "saved.txt", "r == true and FileHelper.GetFileMd5(p) == hello"},
    {"Base.DownloadFile(url, '', p, 1, 0).savePath", "new.bin", "r == root .. '/in/new.bin'"},
    {"Base.DownloadFile(url, '', p, 1, 0, false).savePath", "new.bin", "r == root .. '/in/new.bin'"},
    {"(function() local f = Base.DownloadFile(url, '', 'x.bin', 1, 0); f.savePath = p; return f.savePath end)()",
     "new.bin", "r == root .. '/in/new.bin'"},
    {"(function() local d = Base.FileDownloader(); d:DownloadFile(url, p); d:Close(); return true end)()", "new.bin",
     "r"},
    {"(function() local d = Base.FileDownloader(); d:DownloadFile(url, p, 0, 0); d:Close(); return true end)()",
     "new.bin", "r"},
    {"(function() local d = Base.FileDownloader(); d:DownloadData(url, p, print); d:Close(); return true end)()",
     "new.bin", "r"},
    {"(function() local d = Base.FileDownloader(); d:DownloadData(url, p, print, 0, 0); d:Close(); return true end)()",
     "new.bin", "r"},
    {"NativePhotoHelper.CropPhoto(p, 100, print)", "pic.png", "true"},
    {"NativePhotoHelper.ShowPhoto(p)", "pic.png", "true"},
    {"M:LoadSound(p, Base.SoundType.Samples, true)", "tone.wav", "r.ready and r.name == root .. '/in/tone.wav'"},
    {"M:LoadSound(p, Base.SoundType.Samples, true, false)", "tone.wav", "r.ready"},
    {"M:LoadSound(p, Base.SoundType.Samples, true, false, true)", "tone.wav", "r.ready"},
    {"M:LoadSoundAsync(p, Base.SoundType.Stream, true)", "tone.wav", "r ~= nil"},
    {"M:LoadSoundAsync(p, Base.SoundType.Stream, true, false)", "tone.wav", "r ~= nil"},
    {"M:LoadSoundAsync(p, Base.SoundType.Stream, true, false, false)", "tone.wav", "r ~= nil"},
    {"M:LoadSoundAsync(p, Base.SoundType.Stream, true, false, false, print)", "tone.wav", "r ~= nil"},
};

// Collects paths, not contents. The set makes directory order irrelevant when two listings are
// compared, and symlinked directories are listed but not entered.
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path().string());
    return names;
}

class ScriptPaths : public luatest::LuaClient {
protected:
    // The bindings are installed before LuaManager's Init because Main.lua reads Zorv.Lua and
    // Base.SoundManager from them. Env() is used after Init, since it dereferences the manager's
    // environment.
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallHostApi();
        Zorv::Lua::InstallSoundBindings();
        Zorv::Lua::InstallDownloadBindings();
        Zorv::Lua::InstallPhotoBindings();
        Base::SoundManager::Instance().Init(Base::SoundOutputOptions{mixer::OutputType::NoSoundNrt, "", 441});
        // The same files inside and outside; "link" inside the data folder points outside.
        root_ = fs::weakly_canonical(dir_ / "persistent");
        // A sibling of the data folder, so "../outside/a.txt" reaches it. Both folders are
        // resolved first because rows compare returned paths with root as text, and a link higher
        // up would make equal places differ.
        outside_ = fs::weakly_canonical(dir_ / "outside");
        // With the same files on both sides, an escaping path to a source names a real file, so
        // its refusal cannot be mistaken for a missing file.
        for (const fs::path& folder : {root_ / "in", outside_}) {
            fs::create_directories(folder / "dir");
            testsupport::WriteFile(folder / "a.txt", "hello");
            testsupport::WriteFile(folder / "dir" / "a.txt", "hello");
            // The 8 by 8 size is what the GetTexture row expects as width, and it exceeds the
            // limit of 4 in the AdjustImageMaxSize rows.
            const auto picture = engine::Texture2D::Create(8, 8, engine::TextureFormat::RGBA32)->EncodeToPNG();
            testsupport::WriteFile(folder / "pic.png", std::string(picture.begin(), picture.end()));
            ASSERT_TRUE(mixer::WriteWav16((folder / "tone.wav").string(), 44100, 1, std::vector<int16_t>(4410, 100)));
        }
        // "link/a.txt" has no ".." and looks relative to the data folder, so it is found to be
        // outside when the link is resolved.
        fs::create_directory_symlink(outside_, root_ / "link");

        Scripts({{"Lua/Main.lua", "H = Zorv.Lua.LuaCallHostFunctions; M = Base.SoundManager.Instance"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
        const auto container = Base::LzmaContainer::Encode(luatest::Bytes("hello"));
        // Guards the iterator ranges below: bytes 4 to 8 become props and the rest, from byte 9,
        // becomes stream, which must not be empty.
        ASSERT_TRUE(container && container->size() > 9);
        luabind::Environment& env = Env();
        env.SetGlobal("props", luabind::Value::Bytes(std::vector<uint8_t>(container->begin() + 4, container->begin() + 9)));
        env.SetGlobal("stream", luabind::Value::Bytes(std::vector<uint8_t>(container->begin() + 9, container->end())));
        env.SetGlobal("crc", luabind::Value(static_cast<int64_t>(FileHelper::GetCrc(std::string_view("hello")))));
        // The MD5 text of "hello", not the word itself; rows compare it with GetFileMd5 to prove
        // that the content arrived.
        env.SetGlobal("hello", luabind::Value(FileHelper::GetStringMd5("hello")));
        env.SetGlobal("root", luabind::Value(root_.string()));
        // A loopback address, so no row depends on an outside server. The download rows check the
        // save path or a plain return, not received data.
        env.SetGlobal("url", luabind::Value(std::string("http://127.0.0.1:9/none")));
    }
    // Reverse of SetUp: the Lua side goes down before the sound manager that its scripts use.
    void TearDown() override {
        LuaClient::TearDown();
        Base::SoundManager::Instance().Release();
    }

    static luabind::Environment& Env() { return *LuaManager::Instance().LuaEnv(); }
    // The script error of the call, or "" when it returned.
    static std::string ErrorOf(const PathCase& c, const std::string& path) {
        // p stays set after the call, which lets the worked expression read it.
        Env().SetGlobal("p", luabind::Value(path));
        try {
            // When the call raises an error the assignment does not happen, so r keeps its earlier
            // value. Exceptions of other types are not caught here.
            Env().DoString(std::string("r = ") + c.call, "paths");
        } catch (const luabind::ScriptError& e) {
            return e.message();
        }
        return {};
    }

    fs::path root_;
    fs::path outside_;
};

TEST_F(ScriptPaths, EveryBoundPathIsConfinedToTheDataFolder) {
    // Taken after SetUp has filled the folder, so the final comparison shows paths added or
    // removed by the calls.
    const std::set<std::string> outsideBefore = Listing(outside_);
    for (const PathCase& c : kCases) {
        SCOPED_TRACE(c.call);
        // For a.txt these are "../outside/a.txt", the absolute path of that same file, and
        // "link/a.txt".
        for (const std::string& escaping : {"../outside/" + std::string(c.file), (outside_ / c.file).string(),
                                            "link/" + std::string(c.file)}) {
            SCOPED_TRACE(escaping);
            const std::string error = ErrorOf(c, escaping);
            // Either refusal wording passes; any other error, such as one about a missing file,
            // does not count as a refusal.
            EXPECT_TRUE(error.find("may not name '..'") != std::string::npos ||
                        error.find("outside the persistent data folder") != std::string::npos)
                << (error.empty() ? "not refused" : error);
        }
        // Comes after the refusals so that p and r belong to the inside call when the worked
        // expression reads them.
        const std::string error = ErrorOf(c, "in/" + std::string(c.file));
        EXPECT_EQ(error, "");
        EXPECT_TRUE(Env().DoString(std::string("return ") + c.worked, "worked")[0].AsBool());
    }
    EXPECT_EQ(Listing(outside_), outsideBefore);
}

}  // namespace
