// Optional resources made current through the download scheduler from a real content server that
// serves what our own packer made, then loaded with the ordinary loader; frames pumped by hand.
// The package ships without the optional bundle and the optional raw file, so every load of a
// fresh client downloads first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <istream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/pack/Packer.h"
#include "app/serve/ContentServer.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/engine/scene/FrameLoop.h"
#include "resources/GoogleObbPath.h"
#include "resources/ObbAssetLoad.h"
#include "resources/ResourceManager.h"
#include "resources/StreamingAssetLoad.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "update/download/Downloader.h"
#include "update/OptionalResourceLoader.h"
#include "support/WaitUntil.h"

namespace fs = std::filesystem;

namespace {

using Base::OptionalResourceLoader;
using Base::ResourceManager;
using ObjectPtr = OptionalResourceLoader::ObjectPtr;
using testsupport::TempDir;

constexpr const char* kHat = "Optional/Hats/Hat.txt";
constexpr const char* kTune = "Optional/Unpackage/Tune.bytes";
constexpr const char* kPlain = "UI/Plain.txt";
// The length is given because the first byte is NUL: built from the pointer alone the string would
// be empty. The seven are 0x00, 0x01, the four letters and 0xff, so a form that treats the file as
// text or stops at a NUL gives a different result.
const std::string kTuneBytes("\x00\x01tune\xff", 7);

// Maps paths inside the content folder to file bytes. The Hat bundle also lists Brim.txt, so one
// downloaded .ab holds two texts: a load of one asset expects the hat alone, a load of all expects
// both.
const std::map<std::string, std::string>& Content() {
    static const std::map<std::string, std::string> content = {
        {"content.json", R"({
            "identifier": "com.zorv.optional", "versionName": "1.0", "versionCode": 1, "clientVersion": "2.5",
            "bundles": [{"name": "Optional/Hats/Hat.txt", "assets": ["Optional/Hats/Brim.txt"],
                         "type": ["Optional_1"]}],
            "files": [{"name": "Optional/Unpackage/Tune.bytes", "type": ["Optional_2"]}]
        })"},
        {"Lua/Main.lua", "function StartLuaGame() end\n"},
        {"Assets/GameResources/Optional/Hats/Hat.txt", "a felt hat"},
        {"Assets/GameResources/Optional/Hats/Brim.txt", "a wide brim"},
        {"Assets/GameResources/Optional/Unpackage/Tune.bytes", kTuneBytes},
        {"Assets/GameResources/UI/Plain.txt", "packaged"},
    };
    return content;
}

// A null pointer and an object of another type both give the marker, so a failed load cannot be
// mistaken for an asset with empty text.
std::string Text(const ObjectPtr& asset) {
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(asset);
    return text ? text->text() : "<nothing>";
}
// Sorting makes the result independent of the order in which the loader hands the assets over: hat
// and brim give "a felt hat|a wide brim" either way round. No list at all gives the marker, while
// an empty list gives an empty string.
std::string Texts(const std::optional<std::vector<ObjectPtr>>& assets) {
    if (!assets) return "<nothing>";
    std::vector<std::string> texts;
    for (const ObjectPtr& a : *assets) texts.push_back(Text(a));
    std::sort(texts.begin(), texts.end());
    std::string out;
    for (const std::string& t : texts) out += (out.empty() ? "" : "|") + t;
    return out;
}

// Downloads finish on worker threads: real time passes between frames. Bounded so that a fault
// fails, not hangs.
bool FramesUntil(const std::function<bool()>& done) {
    // The condition is checked first, so nothing is pumped when it already holds. Otherwise frames
    // have to be run here, since the clock is manual and no other loop drives them while the test
    // waits.
    return done() || testsupport::WaitUntil(done, [] { engine::FrameLoop::Instance().RunFrame(0.02); });
}

// Packing is done once for the suite, while each test gets its own client folder and its own
// server over the shared packed output. The engine and the resource manager are process-wide
// singletons, so SetUp and TearDown have to reset them between tests.
class OptionalResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine::MarkMainThread();
        engine::Clock::Instance().SetManual(true);
        // Assigned before the assertion below can leave the function, because the fixture's
        // server_ member dereferences this pointer when a test object is built.
        packed_ = new TempDir;
        // The source content is needed just for the packing, so it is a local; the packed output
        // has to outlast the tests and is freed in TearDownTestSuite.
        TempDir content;
        for (const auto& [name, bytes] : Content()) testsupport::WriteFile(content / name, bytes);
        ASSERT_EQ(RunPack({content.str(), packed_->str(), {}}), 0);
    }
    static void TearDownTestSuite() {
        delete packed_;
        packed_ = nullptr;
    }

    // The order matters: the paths are set first, then the settings open in the new folder, then
    // what an earlier test left loaded is dropped, and the lists are read last, from this test's
    // package and folder.
    void SetUp() override {
        engine::Console::SetEcho(false);
        engine::Application::SetPersistentDataPath((dir_ / "persistent").string());
        engine::Application::SetPackagePath((packed_->path() / "package.zpk").string());
        GoogleObbPath::SetExternalStorage((dir_ / "sd").string());
        engine::StoredSettings::Instance().Open((dir_ / "persistent").string());
        engine::StoredSettings::Instance().DeleteAll();
        StreamingAssetLoad::Release();
        ObbAssetLoad::Release();
        Manager().ClearLoadedAssetBundles();
        Manager().LoadPackageSettings();
        Manager().LoadStreamingResourceList();
        Manager().LoadResourceList();  // the packaged list becomes the current one
        std::string error;
        ASSERT_TRUE(server_.Start(&error)) << error;
        // The address is taken after Start has succeeded. Both URLs lead to the same server, so a
        // retry through the second one lands in the same request log and meets the same faults.
        ResourceManager::ResourceUrl = server_.BaseUrl() + "Android/";
        ResourceManager::ResourceUrl2 = ResourceManager::ResourceUrl;
    }
    void TearDown() override {
        // Lists still running (a failing test) end before their folders go.
        FramesUntil([] { return Base::Downloader::DownloadingCount() == 0; });
        // Work still queued for the main thread runs now, while the server, the settings and the
        // test's folder exist; later it would run into the next test.
        engine::MainThreadQueue::Instance().Drain();
        server_.Stop();
        Manager().ClearLoadedAssetBundles();
        engine::AssetBundle::UnloadAllAssetBundles(true);
        StreamingAssetLoad::Release();
        ObbAssetLoad::Release();
        GoogleObbPath::SetExternalStorage("");
        engine::StoredSettings::Instance().Close();
    }

    static ResourceManager& Manager() { return ResourceManager::Instance(); }
    // Gives the place of a downloaded file on the client: the name becomes a resource key, and key
    // and suffix become the file name. The suffix has to match the kind of resource, .ab for the
    // bundle and .bytes for the raw file.
    static std::string LocalFile(const std::string& name, const std::string& suffix) {
        return ResourceManager::DataPath +
               ResourceManager::GetResourceFileName(ResourceManager::ResourceKeyOf(name), suffix);
    }
    // Forgets the downloads, so that the next load has to fetch again.
    static void ForgetDownloads() {
        // Loaded bundles go before their files, since a bundle still in memory could answer the
        // next load without a download. Removing a file that does not exist is no error for
        // fs::remove, so this also works before the first download. The resource lists stay as
        // they are.
        Manager().ClearLoadedAssetBundles();
        engine::AssetBundle::UnloadAllAssetBundles(true);
        fs::remove(LocalFile(kHat, ".ab"));
        fs::remove(LocalFile(kTune, ".bytes"));
    }
    // Counts the log entries whose path is exactly the resource's, since the last ClearRequests.
    // The server knows the file by key and suffix, not by its readable name, so the path is built
    // through ResourceKeyOf.
    int RequestsFor(const std::string& name, const std::string& suffix) {
        const std::string path = "/Android/" + ResourceManager::ResourceKeyOf(name) + suffix;
        const auto all = server_.Requests();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
    }

    static TempDir* packed_;
    TempDir dir_;
    // Built with the fixture object, which gtest creates after SetUpTestSuite, so packed_ is
    // already set. It starts listening later, in SetUp.
    ContentServer server_{(packed_->path() / "server").string()};
};

TempDir* OptionalResources::packed_ = nullptr;

TEST_F(OptionalResources, DownloadsBeforeLoadingAndAnswersAtOnceWhenCurrent) {
    int calls = 0;
    ObjectPtr asset;
    const auto downloader = OptionalResourceLoader::LoadOptionalRes(kHat, "TextAsset", [&](ObjectPtr a) {
        ++calls;
        asset = std::move(a);
    });
    ASSERT_NE(downloader, nullptr);
    // The answer may not come from inside the call when a download is needed; it arrives through
    // the frames pumped next.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(FramesUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Text(asset), "a felt hat");
    EXPECT_TRUE(fs::exists(LocalFile(kHat, ".ab")));
    EXPECT_EQ(RequestsFor(kHat, ".ab"), 1);

    // Current now: loaded synchronously, answered before returning, no downloader, no request.
    server_.ClearRequests();
    ObjectPtr again;
    // No frame is run between this call and the check of the text, so the callback must have been
    // made before the call returned.
    EXPECT_EQ(OptionalResourceLoader::LoadOptionalRes(kHat, "TextAsset", [&](ObjectPtr a) { again = std::move(a); }),
              nullptr);
    EXPECT_EQ(Text(again), "a felt hat");
    bool downloaded = false;
    EXPECT_EQ(OptionalResourceLoader::DownloadOptionalRes(kHat, [&] { downloaded = true; }), nullptr);
    EXPECT_TRUE(downloaded);
    EXPECT_TRUE(server_.Requests().empty());
}

// A missing buffer gives the marker and an empty one gives an empty string, so the two stay apart
// in a comparison.
std::string Bytes(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<nothing>";
}
// Stream buffer iterators copy the raw bytes, whitespace included, which a formatted read would
// skip. The stream is left at its end, so it can be read this way once.
std::string Bytes(const std::unique_ptr<std::istream>& in) {
    return in ? std::string(std::istreambuf_iterator<char>(*in), {}) : "<nothing>";
}
// Typed lists are copied into a list of base pointers and passed on. The inner call picks the
// plain overload above, because a non-template function wins over a template on an equal match, so
// it does not call itself.
template <class T>
std::string Texts(const std::optional<std::vector<std::shared_ptr<T>>>& assets) {
    if (!assets) return "<nothing>";
    return Texts(std::optional<std::vector<ObjectPtr>>(std::in_place, assets->begin(), assets->end()));
}

// Every form downloads what is missing and then delivers; each case starts without the files.
TEST_F(OptionalResources, EveryFormDownloadsThenDelivers) {
    using O = OptionalResourceLoader;
    using Deliver = std::function<void(std::string)>;
    using Downloader = OptionalResourceLoader::DownloaderPtr;
    // Each form has its own callback type; start wraps it and reduces the result to one string, so
    // a single loop can check them all.
    struct Case {
        const char* form;
        std::function<Downloader(Deliver)> start;  // gives what the form gives
        std::string expected;
        bool givesDownloader = true;
    };
    const std::string hat = "a felt hat";
    const std::string hatAll = "a felt hat|a wide brim";
    const std::vector<Case> cases = {
        {"LoadOptionalRes<T>",
         [](Deliver d) { return O::LoadOptionalRes<engine::TextAsset>(kHat, [d](auto a) { d(Text(a)); }); }, hat},
        {"LoadOptionalResAll(type)",
         [](Deliver d) { return O::LoadOptionalResAll(kHat, "TextAsset", [d](const auto& a) { d(Texts(a)); }); },
         hatAll},
        {"LoadOptionalResAll",
         [](Deliver d) { return O::LoadOptionalResAll(kHat, [d](const auto& a) { d(Texts(a)); }); }, hatAll},
        {"LoadOptionalResAll<T>",
         [](Deliver d) { return O::LoadOptionalResAll<engine::TextAsset>(kHat, [d](const auto& a) { d(Texts(a)); }); },
         hatAll},
        {"LoadOptionalUnpackageResBuffer",
         [](Deliver d) { return O::LoadOptionalUnpackageResBuffer(kTune, [d](const auto& b) { d(Bytes(b)); }); },
         kTuneBytes},
        {"LoadOptionalUnpackageResStream",
         [](Deliver d) { return O::LoadOptionalUnpackageResStream(kTune, [d](const auto& in) { d(Bytes(in)); }); },
         kTuneBytes},
        {"DownloadOptionalRes",
         [](Deliver d) {
             // This callback carries no data, so it reads the file from disk at that moment. That
             // also shows the file is in place under its final name before the callback runs.
             return O::DownloadOptionalRes(kTune, [d] { d(testsupport::ReadFile(LocalFile(kTune, ".bytes"))); });
         },
         kTuneBytes},
        {"LoadOptionalAsync",
         [](Deliver d) {
             O::LoadOptionalAsync(kHat, "TextAsset", [d](ObjectPtr a) { d(Text(a)); });
             // This form hands out no downloader, so an empty one is returned to fit the common
             // signature, and the case's last member turns the expectation round.
             return Downloader();
         },
         hat, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        ForgetDownloads();
        server_.ClearRequests();
        std::vector<std::string> delivered;
        const Downloader downloader = c.start([&](std::string got) { delivered.push_back(std::move(got)); });
        EXPECT_EQ(downloader != nullptr, c.givesDownloader);
        EXPECT_TRUE(delivered.empty()) << "answered before the download";
        ASSERT_TRUE(FramesUntil([&] { return !delivered.empty(); }));
        // The wait ends at the first delivery; the extra frames give a second one the time to show
        // up before the count is checked.
        for (int i = 0; i < 3; ++i) engine::FrameLoop::Instance().RunFrame(0.02);
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0], c.expected);
        // The count covers all paths, so it also shows that no list is fetched again and that both
        // assets of the bundle come with one request.
        EXPECT_EQ(server_.Requests().size(), 1u);
    }
}

// Whatever became of the files, the loads finish and load what is there: nothing usable here,
// neither after a refusal nor after a transfer cut short. The routine form then ends as the
// ordinary asynchronous load does when a bundle fails: without calling back.
TEST_F(OptionalResources, AFailedDownloadStillFinishesWithWhatIsThere) {
    using Kind = ContentServer::Fault::Kind;
    for (const Kind kind : {Kind::Status, Kind::DropAfter}) {
        SCOPED_TRACE(kind == Kind::Status ? "404" : "dropped after 100 bytes");
        // Both kinds start from the same state: no local file, an empty request log and no fault
        // left from the round before.
        ForgetDownloads();
        server_.ClearRequests();
        server_.ClearFaults();
        ContentServer::Fault fault;
        fault.kind = kind;
        fault.status = 404;
        fault.bytes = 100;
        // The wildcard covers each attempt, so no retry can get the file and the downloads have to
        // end in failure.
        server_.SetFault("/Android/*", fault);
        testsupport::LogCapture errors{testsupport::LogSource::Console};
        engine::Console::SetEcho(false);

        std::vector<ObjectPtr> answers;
        ASSERT_NE(OptionalResourceLoader::LoadOptionalRes(kHat, "TextAsset",
                                                          [&](ObjectPtr a) { answers.push_back(std::move(a)); }),
                  nullptr);
        int asyncAnswers = 0;
        OptionalResourceLoader::LoadOptionalAsync(kHat, "TextAsset", [&](ObjectPtr) { ++asyncAnswers; });
        // The routine's bundle load has failed once its error is out and the loader's
        // one-at-a-time flag is down again.
        const std::string asyncFailure = "Load AssetBundle : " + ResourceManager::ResourceKeyOf(kHat) + " fail! 2";
        // Three things must hold together: the callback form has answered, no asynchronous load is
        // running, and the routine's error is out. The flag alone would not do, as it is also down
        // before the routine's load begins.
        ASSERT_TRUE(FramesUntil([&] {
            const auto all = errors.Texts(testsupport::LogCapture::kError);
            return !answers.empty() && !Base::ResourceLoader::IsAsyncLoading() &&
                   std::find(all.begin(), all.end(), asyncFailure) != all.end();
        }));
        for (int i = 0; i < 5; ++i) engine::FrameLoop::Instance().RunFrame(0.02);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], nullptr);
        EXPECT_EQ(asyncAnswers, 0);
        // A lower bound, because two loads were asked for and the test does not fix how they share
        // the attempts.
        EXPECT_GE(RequestsFor(kHat, ".ab"), 3) << "url, url and url2 tried";
        const auto all = errors.Texts(testsupport::LogCapture::kError);
        // The routine's message ends in "fail! 2", so it cannot satisfy this check; another error,
        // ending in "fail!", must have been logged as well.
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& e) { return e.ends_with(" fail!"); }));
    }
}

TEST_F(OptionalResources, NamesThatAreNotOptionalAreRefusedWithTheirErrorText) {
    using O = OptionalResourceLoader;
    const std::string notOptional = " is not Optional resource!";
    const std::string notOptionalRaw = " is not Optional and UnpackageRes resource!";
    struct Case {
        const char* form;
        std::string path;
        std::function<void(std::string path, std::function<void(bool gotNothing)> answer)> start;
        std::string error;  // appended to "The source : " + path; empty: none logged
        bool callsBack;
    };
    // Each of these wrappers checks that no downloader is returned and reduces the form's own
    // result to one flag, true when nothing was delivered.
    auto loadRes = [](std::string p, auto answer) {
        EXPECT_EQ(O::LoadOptionalRes(p, "TextAsset", [answer](ObjectPtr a) { answer(a == nullptr); }), nullptr);
    };
    auto loadTyped = [](std::string p, auto answer) {
        EXPECT_EQ(O::LoadOptionalRes<engine::TextAsset>(p, [answer](auto a) { answer(a == nullptr); }), nullptr);
    };
    auto loadAll = [](std::string p, auto answer) {
        EXPECT_EQ(O::LoadOptionalResAll(p, [answer](const auto& a) { answer(!a.has_value()); }), nullptr);
    };
    auto loadBuffer = [](std::string p, auto answer) {
        EXPECT_EQ(O::LoadOptionalUnpackageResBuffer(p, [answer](const auto& b) { answer(!b.has_value()); }), nullptr);
    };
    // The callback has no argument to inspect, so it reports true; for this form the check is that
    // it was called once.
    auto download = [](std::string p, auto answer) {
        EXPECT_EQ(O::DownloadOptionalRes(p, [answer] { answer(true); }), nullptr);
    };
    auto loadAsync = [](std::string p, auto answer) {
        O::LoadOptionalAsync(p, "TextAsset", [answer](ObjectPtr a) { answer(a == nullptr); });
    };
    // The text depends on what the name is. The bundle forms refuse kTune although it is optional,
    // because it is raw, and the buffer form refuses kHat because it is a bundle.
    // DownloadOptionalRes uses both texts: one for the packaged kPlain, the other for the unlisted
    // UI/Missing.txt. Unlisted names under Optional/ log nothing, and there the typed load differs
    // from the rest by not calling back.
    const std::vector<Case> cases = {
        {"LoadOptionalRes", kPlain, loadRes, notOptional, true},
        {"LoadOptionalRes", kTune, loadRes, notOptional, true},
        {"LoadOptionalRes", "UI/Missing.txt", loadRes, notOptional, true},
        {"LoadOptionalRes", "Optional/Missing.txt", loadRes, "", true},
        {"LoadOptionalRes<T>", kPlain, loadTyped, notOptional, true},
        {"LoadOptionalRes<T>", "Optional/Missing.txt", loadTyped, "", false},
        {"LoadOptionalResAll", kTune, loadAll, notOptional, true},
        {"LoadOptionalResAll", "Optional/Missing.txt", loadAll, "", true},
        {"LoadOptionalUnpackageResBuffer", kPlain, loadBuffer, notOptionalRaw, true},
        {"LoadOptionalUnpackageResBuffer", kHat, loadBuffer, notOptionalRaw, true},
        {"LoadOptionalUnpackageResBuffer", "Optional/Unpackage/Missing.bytes", loadBuffer, "", true},
        {"DownloadOptionalRes", kPlain, download, notOptionalRaw, true},
        {"DownloadOptionalRes", "UI/Missing.txt", download, notOptional, true},
        {"DownloadOptionalRes", "Optional/Missing.txt", download, "", true},
        {"LoadOptionalAsync", kPlain, loadAsync, notOptional, true},
        {"LoadOptionalAsync", "Optional/Missing.txt", loadAsync, "", true},
    };
    testsupport::LogCapture errors{testsupport::LogSource::Console};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form) + " " + c.path);
        // One capture serves the whole table, so the count before the call marks where this case's
        // errors begin. The first case starts at 0 and logs one error, so the second starts at 1.
        const size_t before = errors.Count(testsupport::LogCapture::kError);
        std::vector<bool> answers;
        // No frame is pumped in this loop, so an answer has to come from within the call itself.
        c.start(c.path, [&](bool gotNothing) { answers.push_back(gotNothing); });
        if (c.callsBack) {
            ASSERT_EQ(answers.size(), 1u) << "called back before returning";
            EXPECT_TRUE(answers[0]) << "called back with nothing";
        } else {
            EXPECT_TRUE(answers.empty());
        }
        // The whole tail is compared, so an extra error fails the case as much as a missing one.
        // For kPlain the tail is the single text "The source : UI/Plain.txt is not Optional
        // resource!".
        const std::vector<std::string> expected =
            c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{"The source : " + c.path + c.error};
        const auto all = errors.Texts(testsupport::LogCapture::kError);
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), expected);
    }
    // Checked once after the table: none of the names, refused or unlisted, may have caused a
    // request.
    EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
