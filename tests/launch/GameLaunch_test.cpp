// The boot: the restart guard and its dialog, repair mode, failed initialisations, the watchdog
// restart, the once-per-process part and the previous run's log upload to a real HTTP server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "BootTestSupport.h"
#include "launch/ErrorLogUpload.h"
#include "lua/HostCallLuaFunctions.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/io/DeviceInfo.h"
#include "platform/engine/assets/ZipArchive.h"

namespace {

using boottest::BootTest;
namespace fs = std::filesystem;

constexpr engine::Ticks kMinute = 60 * engine::kTicksPerSecond;

// The start time is stored as text, so the tests write and compare it in the clock's own format.
std::string TimeText(engine::Ticks t) { return engine::Clock::ToText(t); }

// Of the dialogs logged, the boot's own restart dialogs, told apart by their text from any the
// scripts show later.
int RestartDialogs(const std::vector<std::string>& dialogs) {
    // Without a language lookup the key itself is the dialog's text, so the same choice is made
    // here to recognise the line in the log.
    const std::string text = Zorv::Lua::HostCallLuaFunctions::GetLanguage
                                 ? Zorv::Lua::HostCallLuaFunctions::GetLanguage("SELFUPDATE_RESTART_MANY_TIMES")
                                 : std::string("SELFUPDATE_RESTART_MANY_TIMES");
    int n = 0;
    for (const std::string& line : dialogs)
        n += line.ends_with("    " + text) ? 1 : 0;
    return n;
}
engine::Ticks Now() { return engine::Clock::Instance().Now(); }

// One row of the table: what is stored before the boot and how a dialog would be answered,
// followed by what must hold after it. The count is the number of starts so far, so the boot under
// test is start `storedCount` + 1.
struct GuardCase {
    const char* name;
    int storedCount;
    // Minutes since the stored start; < 0: the stored text is `storedText`.
    int minutesAgo;
    // Read only when minutesAgo is negative; the other rows leave it null, and no string may be
    // made from it there.
    const char* storedText;
    natives::DialogAnswer answer;
    bool dialog;
    int countAfter;
    bool repairAfter;
    bool quits;
};

class RestartGuard : public BootTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(RestartGuard, CountsStartsAndWarnsAboutRestartLoops) {
    const GuardCase& c = GetParam();
    ChangeProfile([&](natives::DeviceProfile& p) { p.dialog = c.answer; });
    Store().SetInt(GameLaunch::kRestartTimes, c.storedCount);
    // Either a real time, some minutes before now, or the row's raw text, which may be empty or
    // unreadable.
    Store().SetString(GameLaunch::kLastStartTime, c.minutesAgo >= 0 ? TimeText(Now() - c.minutesAgo * kMinute)
                                                                     : std::string(c.storedText));
    Store().Save();

    Boot();
    Frames(6);

    EXPECT_EQ(RestartDialogs(Logged(launchtest::kLog, "ShowNativeDialog : ")), c.dialog ? 1 : 0);
    // The default of -1 tells a missing count from a stored 0.
    EXPECT_EQ(Store().GetInt(GameLaunch::kRestartTimes, -1), c.countAfter);
    // Compares with the time now, so the clock has to give the same text here as it did during the
    // boot.
    EXPECT_EQ(Store().GetString(GameLaunch::kLastStartTime), TimeText(Now()));
    EXPECT_EQ(Store().GetInt(GameLaunch::kFixGameClient, 0), c.repairAfter ? 1 : 0);
    EXPECT_EQ(engine::FrameLoop::IsQuitRequested(), c.quits);
    // The scripts start whatever the answer; OK has asked the app to quit by then.
    EXPECT_EQ(ScriptStarts(), 1);
}

// With 2 starts stored the boot is the third: 4 minutes after the last start it brings the dialog,
// and the count returns to 0 whether the answer is Cancel or OK. With 5 stored but 10 minutes gone
// there is no dialog and the count goes to 6. A time that cannot be read counts as now, so 2
// stored starts do warn. The lambda turns `name` into the test's name, so names must be unique and
// hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Boot, RestartGuard,
    ::testing::Values(
        GuardCase{"SecondStart", 1, 4, nullptr, natives::DialogAnswer::Cancel, false, 2, false, false},
        GuardCase{"ThirdWithinFiveMinutesCancelled", 2, 4, nullptr, natives::DialogAnswer::Cancel, true, 0, false,
                  false},
        GuardCase{"ThirdWithinFiveMinutesRepaired", 2, 4, nullptr, natives::DialogAnswer::Ok, true, 0, true, true},
        GuardCase{"ManyButLongAgo", 5, 10, nullptr, natives::DialogAnswer::Cancel, false, 6, false, false},
        GuardCase{"UnparseableTimeCountsAsNow", 2, -1, "not a time", natives::DialogAnswer::Cancel, true, 0, false,
                  false},
        GuardCase{"FirstStartEver", 0, -1, "", natives::DialogAnswer::Cancel, false, 1, false, false}),
    [](const ::testing::TestParamInfo<GuardCase>& c) { return std::string(c.param.name); });

TEST_F(BootTest, ScriptsStartOnTheThirdFrameAndOneFrameAfterTheDialogAnswer) {
    Boot();
    EXPECT_EQ(ScriptStarts(), 0);
    Frame();  // the initialisation attempts and the restart guard
    // The environment runs one frame before the scripts are started, so IsLuaRunning() alone does
    // not mean that the scripts have begun.
    EXPECT_TRUE(LuaManager::Instance().IsLuaRunning());
    EXPECT_EQ(ScriptStarts(), 0);
    Frame();  // the hand-over to the scripts
    EXPECT_EQ(ScriptStarts(), 1);
    // Still starting after the hand-over; the watchdog test depends on this state when it logs its
    // errors.
    EXPECT_TRUE(LuaManager::Instance().IsLuaStarting());
    EXPECT_EQ(engine::FrameLoop::Instance().targetFrameRate(), GameLaunch::kFrameRate);
}

TEST_F(BootTest, RestartDialogHoldsTheBootUntilAnswered) {
    // Asked on a terminal that is not there: the device layer cancels, one frame later.
    ChangeProfile([](natives::DeviceProfile& p) { p.dialog = natives::DialogAnswer::Cancel; });
    // Four starts, the last a minute ago, are well within the limits for the dialog.
    Store().SetInt(GameLaunch::kRestartTimes, 4);
    Store().SetString(GameLaunch::kLastStartTime, TimeText(Now() - kMinute));
    Boot();
    Frame();  // the restart guard shows its dialog and waits
    // The count is untouched while the dialog is open. An app closed at this point would meet the
    // same warning on its next start.
    EXPECT_EQ(Store().GetInt(GameLaunch::kRestartTimes), 4);
    int frames = 0;
    // The limit makes a boot that hangs fail the check below and not loop for ever.
    while (ScriptStarts() == 0 && frames < 10) {
        Frame();
        ++frames;
    }
    // The answer arrives with the next frame's messages and the counts are stored in that frame;
    // the scripts start on the frame after it.
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(Store().GetInt(GameLaunch::kRestartTimes), 0);
}

TEST_F(BootTest, RepairModeSkipsTheGuardAndLeavesTheCountsAlone) {
    Store().SetInt(GameLaunch::kFixGameClient, 1);
    // With the guard active, this count and an unreadable time would bring up the dialog, so its
    // absence shows that repair mode passed the guard by.
    Store().SetInt(GameLaunch::kRestartTimes, 7);
    Store().SetString(GameLaunch::kLastStartTime, "not a time");
    Boot();
    Frames(4);
    EXPECT_EQ(RestartDialogs(Logged(launchtest::kLog, "ShowNativeDialog : ")), 0);
    EXPECT_EQ(Store().GetInt(GameLaunch::kRestartTimes), 7);
    EXPECT_EQ(Store().GetString(GameLaunch::kLastStartTime), "not a time");
    EXPECT_EQ(ScriptStarts(), 1);
}

// The demo package with its packed script and data archives damaged: the Lua environment cannot
// start on any attempt, even once repair mode reads the packaged copies.
fs::path DamagedPackage(const fs::path& folder) {
    // Copies the demo package entry by entry, spoils the .bin entries on the way and writes the
    // result as a new archive. The zip structure itself stays readable, so the damage is met when
    // the contents are used.
    std::string error;
    auto zip = engine::ZipArchive::OpenFile(boottest::DemoPackage().string(), &error);
    EXPECT_TRUE(zip) << error;
    std::vector<engine::ZipArchive::NewEntry> entries;
    for (const auto& entry : zip->entries()) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(zip->Read(entry, bytes, &error)) << error;
        // The length is kept and only the contents are replaced.
        if (entry.name.ends_with(".bin")) bytes.assign(bytes.size(), 0x5a);
        entries.push_back({entry.name, std::move(bytes)});
    }
    const fs::path out = folder / "damaged.zpk";
    testsupport::WriteFile(out, [&] {
        const auto bytes = engine::ZipArchive::Write(std::move(entries), &error);
        return std::string(bytes.begin(), bytes.end());
    }());
    return out;
}

TEST_F(BootTest, FiveFailedInitialisationsOfferRepairAndQuit) {
    UsePackage(DamagedPackage(temp.path()));
    // Taken before the boot, because request numbers do not start at zero for each test.
    const int requests = NativeFunctions::lastRequestId();
    Boot();
    Frames(4);
    // The damaged package is needed for the boot alone; the demo package is back in use for
    // whatever follows.
    UsePackage(boottest::DemoPackage());

    EXPECT_FALSE(LuaManager::Instance().IsLuaRunning());
    // One message and one dialog for the whole series of attempts, not one for each.
    EXPECT_EQ(Logged(launchtest::kError, "Game Init fail!!!").size(), 1u);
    EXPECT_EQ(NativeFunctions::lastRequestId() - requests, 1);
    // The only button repairs: repair mode stored, the app asked to quit, the scripts never started.
    EXPECT_EQ(Store().GetInt(GameLaunch::kFixGameClient), 1);
    EXPECT_TRUE(engine::FrameLoop::IsQuitRequested());
    EXPECT_EQ(ScriptStarts(), 0);
    // The guard never ran.
    EXPECT_FALSE(Store().HasKey(GameLaunch::kLastStartTime));
}

TEST_F(BootTest, WatchdogRestartsTheBootOnceForTwoErrors) {
    Boot();
    Frames(3);
    ASSERT_EQ(ScriptStarts(), 1);
    ASSERT_TRUE(LuaManager::Instance().IsLuaStarting());
    // Environments made up to now, so that the difference below counts those of the restart alone.
    const int environments = boottest::EnvironmentsMade();
    const std::string lastStart = Store().GetString(GameLaunch::kLastStartTime);

    // Both errors come before the next frame. The boot must restart once for the pair; six frames
    // would leave room for a second restart to show.
    Debugger::LogError("a script failed while starting");
    Debugger::LogError("and failed again");
    Frames(6);

    EXPECT_EQ(boottest::EnvironmentsMade() - environments, 1);
    EXPECT_EQ(ScriptStarts(), 2);
    // The watchdog turns repair mode on, so the second boot differs from the one that failed.
    EXPECT_EQ(Store().GetInt(GameLaunch::kFixGameClient), 1);
    // Repair mode skips the guard: the count the watchdog reset stays, the start time too.
    EXPECT_EQ(Store().GetInt(GameLaunch::kRestartTimes, -1), 0);
    EXPECT_EQ(Store().GetString(GameLaunch::kLastStartTime), lastStart);
}

// ---- the previous run's log ----

// A small HTTP/1.1 server on loopback that takes multipart form posts, one connection at a
// time. (The launch tests do not link an HTTP server library.)
class UploadServer {
public:
    // One record per request. A field that the form does not contain stays empty.
    struct Upload {
        std::string country, fileName, contentType, content;
    };

    // Binds port 0, so the system picks a free port and test runs side by side do not collide;
    // getsockname then tells which one it was, for url().
    UploadServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket already listens, so a client can connect as soon as the
        // constructor returns.
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: set the flag, shut the socket down to wake a thread that waits in accept,
    // join it, and close the socket last. Closing earlier could let the descriptor's number be
    // given to another file while the thread still uses it.
    ~UploadServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }
    // Returns a copy made under the lock, so a test can look at the uploads while the server
    // thread adds to them.
    std::vector<Upload> uploads() {
        std::lock_guard<std::mutex> guard(lock_);
        return uploads_;
    }

private:
    void Serve() {
        while (!stop_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            // The shutdown in the destructor makes accept fail, and this is how the thread ends.
            if (fd < 0) return;
            Handle(fd);
            ::close(fd);
        }
    }

    // Header names are matched in a lower-case copy, so `name` must be given in lower case; the
    // value is cut from the original and keeps its case. The line break in front of the name
    // prevents a match inside a longer one, and so the first line of `head` is never considered. A
    // missing header gives an empty text.
    static std::string HeaderValue(const std::string& head, const std::string& name) {
        std::string lower = head;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t at = lower.find("\r\n" + name + ":");
        if (at == std::string::npos) return {};
        // Steps over the line break (2), the name and its colon (1).
        size_t from = at + 2 + name.size() + 1;
        while (from < head.size() && head[from] == ' ') ++from;
        return head.substr(from, head.find("\r\n", from) - from);
    }

    // Returns the quoted value after key=". Since filename=" also contains name=", looking up
    // "name" needs a part that gives its name before its filename.
    static std::string Param(const std::string& header, const std::string& key) {
        const size_t at = header.find(key + "=\"");
        if (at == std::string::npos) return {};
        const size_t from = at + key.size() + 2;
        return header.substr(from, header.find('"', from) - from);
    }

    void Handle(int fd) {
        std::string data;
        char buffer[4096];
        // Appends whatever has arrived. False means that the client closed or the read failed, and
        // the request is then dropped without a record.
        auto readMore = [&] {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<size_t>(n));
            return true;
        };
        while (data.find("\r\n\r\n") == std::string::npos) {
            if (!readMore()) return;
        }
        const size_t bodyAt = data.find("\r\n\r\n") + 4;
        const std::string head = data.substr(0, bodyAt);
        // A client that sends this header holds the body back until it is told to go on, so
        // without the answer both sides would wait.
        if (HeaderValue(head, "expect") == "100-continue") {
            const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
            ::send(fd, go.data(), go.size(), MSG_NOSIGNAL);
        }
        // The head may have arrived with part of the body behind it, so the loop counts from
        // `bodyAt`. The length must be stated in the header; a chunked body is not understood
        // here.
        const size_t length = std::stoul(HeaderValue(head, "content-length"));
        while (data.size() < bodyAt + length) {
            if (!readMore()) return;
        }
        const std::string body = data.substr(bodyAt, length);
        const std::string type = HeaderValue(head, "content-type");
        // "boundary=" has 9 characters. In the body each delimiter is the boundary with two more
        // dashes in front.
        const std::string boundary = "--" + type.substr(type.find("boundary=") + 9);
        Upload upload;
        // A part starts after the delimiter and its line break and ends before the line break of
        // the next delimiter. After the closing delimiter no further one is found, and the loop
        // ends.
        for (size_t at = body.find(boundary); at != std::string::npos;) {
            const size_t partAt = at + boundary.size() + 2;
            const size_t next = body.find("\r\n" + boundary, partAt);
            if (next == std::string::npos) break;
            const std::string part = body.substr(partAt, next - partAt);
            const size_t split = part.find("\r\n\r\n");
            // HeaderValue() wants a line break before each name, so one is put in front of the
            // part's first header. `split` + 2 keeps the break after the last header.
            const std::string partHead = "\r\n" + part.substr(0, split + 2);
            const std::string content = part.substr(split + 4);
            const std::string disposition = HeaderValue(partHead, "content-disposition");
            if (Param(disposition, "name") == "country") upload.country = content;
            if (Param(disposition, "name") == "upfile") {
                upload.fileName = Param(disposition, "filename");
                upload.contentType = HeaderValue(partHead, "content-type");
                upload.content = content;
            }
            // Skips the line break, so that `at` is on the next delimiter again.
            at = next + 2;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            uploads_.push_back(upload);
        }
        // Sent after the upload is recorded, so once the client has its answer, uploads() already
        // contains it.
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

    int listener_ = -1;
    int port_ = 0;
    // Set by the thread that destroys the server and read by the server thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    // Guarded by lock_, as both threads use it.
    std::vector<Upload> uploads_;
};

class LogUpload : public BootTest {
protected:
    fs::path Data(const char* name) const { return temp / name; }
    // Frames until the upload file is gone; the transfer finishes on the server's thread.
    void FramesUntilUploaded() {
        // Without a limit a failed transfer would run for ever; 2000 rounds of 2 milliseconds
        // allow at least four seconds. The pause gives the real network time to work, since frames
        // alone pass almost at once.
        for (int i = 0; i < 2000 && fs::exists(Data(ErrorLogUpload::kTempFile)); ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Frame();
    }
    UploadServer server;
};

TEST_F(LogUpload, FirstBootUploadsAFailedRunsLogOnceTheNetworkIsUpAndSecondBootDoesNot) {
    // This part of the boot runs once per process, and an earlier test may have used it up.
    GameLaunch::_hasInit = false;
    Store().SetString(GameLaunch::kBugUploadUrl, server.url());
    testsupport::WriteFile(Data("log.txt"), "line one\r\nline two\n");
    // An error.txt beside the log marks the run as failed; without it the log would be left where
    // it is.
    testsupport::WriteFile(Data("error.txt"), "line two\n");
    ChangeProfile([](natives::DeviceProfile& p) { p.network = natives::NetworkType::None; });

    Boot();
    Frames(10);
    EXPECT_TRUE(GameLaunch::_hasInit);
    // The log was moved to the upload file and waits there for a network.
    EXPECT_FALSE(fs::exists(Data("log.txt")));
    EXPECT_TRUE(fs::exists(Data(ErrorLogUpload::kTempFile)));
    EXPECT_TRUE(server.uploads().empty());  // waits for a network
    EXPECT_EQ(ScriptStarts(), 1);           // beside the boot, not before it

    ChangeProfile([](natives::DeviceProfile& p) { p.network = natives::NetworkType::Wifi; });
    FramesUntilUploaded();
    EXPECT_FALSE(fs::exists(Data(ErrorLogUpload::kTempFile)));
    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].country, "country_demo");  // com.zorv.demo
    EXPECT_EQ(uploads[0].contentType, "text/plain");
    const auto& device = engine::DeviceInfo::Current();
    const engine::Clock::Parts t = engine::Clock::ToParts(Now());
    char time[16];
    std::snprintf(time, sizeof time, "%02d-%02d-%02d ", t.hour, t.minute, t.second);
    EXPECT_TRUE(uploads[0].fileName.starts_with(time)) << uploads[0].fileName;
    EXPECT_TRUE(uploads[0].fileName.ends_with(" " + device.deviceModel + " " + device.deviceUniqueIdentifier + ".txt"));
    // The device's lines come first, then two empty lines, then the log. The log was written with
    // one "\r\n" and one "\n", and both arrive as "\n".
    std::string expected;
    for (const std::string& line : device.Lines()) expected += line + "\n";
    expected += "\n\nline one\nline two\n";
    EXPECT_EQ(uploads[0].content, expected);

    // A restart of the boot in the same process leaves logs alone.
    testsupport::WriteFile(Data("log.txt"), "again\n");
    testsupport::WriteFile(Data("error.txt"), "again\n");
    // Switching the object off and on boots again within the process, with the once-per-process
    // part already done.
    launch->SetActive(false);
    launch->SetActive(true);
    Frames(6);
    EXPECT_EQ(ScriptStarts(), 2);
    EXPECT_EQ(testsupport::ReadFile(Data("log.txt")), "again\n");
    EXPECT_FALSE(fs::exists(Data(ErrorLogUpload::kTempFile)));
    EXPECT_EQ(server.uploads().size(), 1u);
}

TEST_F(LogUpload, OnlyALogThatEndedInErrorsAndHasContentIsTaken) {
    struct Case {
        bool error;
        const char* log;  // nullptr: no log.txt
        bool taken;
    };
    // With no network the upload cannot begin, so the upload file stays in place to be examined.
    ChangeProfile([](natives::DeviceProfile& p) { p.network = natives::NetworkType::None; });
    Boot();
    auto boot = launch->GetComponent<GameLaunch>();
    for (const Case c : {Case{true, "", false}, Case{false, "x\n", false}, Case{true, nullptr, false},
                         Case{true, "x\n", true}}) {
        std::error_code ec;
        for (const char* f : {"log.txt", "error.txt", ErrorLogUpload::kTempFile}) fs::remove(Data(f), ec);
        // Stands for a file left by an earlier run. It must survive when no log is taken and be
        // replaced when one is.
        testsupport::WriteFile(Data(ErrorLogUpload::kTempFile), "stale");
        if (c.error) testsupport::WriteFile(Data("error.txt"), "e\n");
        if (c.log) testsupport::WriteFile(Data("log.txt"), c.log);
        boot->CheackErrorLog();
        EXPECT_EQ(fs::exists(Data("log.txt")), c.log != nullptr && !c.taken);
        EXPECT_EQ(testsupport::ReadFile(Data(ErrorLogUpload::kTempFile)), c.taken ? "x\n" : "stale");
        // A log that was taken leaves an object waiting for the network; it is removed so that it
        // does not go on after this case.
        if (auto host = engine::SceneObject::Find("ErrorLogUpload")) engine::Object::DestroyImmediate(host);
    }
    EXPECT_TRUE(server.uploads().empty());
}

TEST(ErrorLogUploadText, NamesAndFileLayout) {
    engine::DeviceInfo device;
    device.deviceModel = "Model X";
    device.deviceUniqueIdentifier = "abc123";
    // Each part of the time has two digits, and the 999 milliseconds are dropped, not rounded up
    // to 04.
    EXPECT_EQ(ErrorLogUpload::UploadName(engine::Clock::FromLocal(2024, 3, 9, 7, 5, 3, 999), device),
              "07-05-03 Model X abc123.txt");
    // The empty second log line is kept, so the text ends in two line breaks.
    EXPECT_EQ(ErrorLogUpload::UploadText({"a :\t1", "b :\tTrue"}, {"x", ""}), "a :\t1\nb :\tTrue\n\n\nx\n\n");
    // The value is what follows the last dot of the identifier, or the whole identifier if it has
    // none.
    EXPECT_EQ(ErrorLogUpload::CountryValue("com.zorv.cn"), "country_cn");
    EXPECT_EQ(ErrorLogUpload::CountryValue("plain"), "country_plain");
    // "\r\n", "\r" and "\n" each end one line. An empty line in between is kept, but a line break
    // at the very end adds none.
    EXPECT_EQ(ErrorLogUpload::SplitLines("a\r\nb\rc\n\nd"), (std::vector<std::string>{"a", "b", "c", "", "d"}));
    EXPECT_EQ(ErrorLogUpload::SplitLines("a\n"), (std::vector<std::string>{"a"}));
    // A fixed count: adding or removing a line of device information means changing it here as
    // well.
    EXPECT_EQ(engine::DeviceInfo::Current().Lines().size(), 35u);
}

}  // namespace
