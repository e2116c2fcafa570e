// Download records and the class-wide download settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "base/DownloadFile.h"
#include "base/DownloadSettings.h"

namespace {

using Base::DownloadFile;

// A record only prepares the download: the constructor makes the missing parent folders of the
// save path but not the file itself.
TEST(DownloadFile, RecordStoresItsValuesAndCreatesTheSaveFolder) {
    testsupport::TempDir dir;
    const std::filesystem::path save = dir / "files" / "0a" / "key.ab";
    DownloadFile file("http://a/key.ab", "", save.string(), 12, 0xDEADBEEFu, true);
    EXPECT_EQ(file.url, "http://a/key.ab");
    // An empty second address falls back to the first, so a retry there still has an address.
    EXPECT_EQ(file.url2, "http://a/key.ab");
    EXPECT_EQ(file.savePath, save.string());
    EXPECT_EQ(file.size, 12);
    EXPECT_EQ(file.crc, 0xDEADBEEFu);
    EXPECT_TRUE(file.uncompress);
    EXPECT_TRUE(std::filesystem::is_directory(save.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(save));
    // Until SetBigDownloadParam is called, the big-file fields stay empty or zero and bigfile is
    // false.
    EXPECT_EQ(file.bigFileUrl, "");
    EXPECT_EQ(file.bigFileUrl2, "");
    EXPECT_EQ(file.startpos, 0);
    EXPECT_EQ(file.endpos, 0);
    EXPECT_FALSE(file.bigfile);

    // A second address that is given is kept, and uncompress is false when left out.
    DownloadFile second("http://a/k", "http://b/k", save.string(), 1, 0);
    EXPECT_EQ(second.url2, "http://b/k");
    EXPECT_FALSE(second.uncompress);

    second.SetBigDownloadParam("http://a/big_0.ab", "", 100, 200, true);
    EXPECT_EQ(second.bigFileUrl, "http://a/big_0.ab");
    EXPECT_EQ(second.bigFileUrl2, "");  // no fallback here
    EXPECT_EQ(second.startpos, 100);
    EXPECT_EQ(second.endpos, 200);
    EXPECT_TRUE(second.bigfile);
}

TEST(DownloadFile, AFolderThatCannotBeMadeIsLoggedAndTheRecordStillMade) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "blocker", "a file where a folder should go");
    testsupport::LogCapture log;
    // The parent path runs through a regular file, so no folder can be created. The constructor
    // logs one error and does not throw, and the fields are still filled in.
    DownloadFile file("u", "", (dir / "blocker" / "sub" / "x.ab").string(), 1, 0);
    EXPECT_EQ(log.Count(testsupport::LogCapture::kError), 1u);
    EXPECT_EQ(file.url2, "u");
}

// These settings are shared by the whole process, so the values hold only while no earlier test in
// the same run has changed them. 10485760 is 10 * 1024 * 1024.
TEST(Downloader, InitialSettings) {
    EXPECT_EQ(Base::DownloadSettings::downloadType.load(), 0);
    EXPECT_EQ(Base::DownloadSettings::retriesNum.load(), 0);
    EXPECT_EQ(Base::DownloadSettings::maxDownloadCnt.load(), 5);
    EXPECT_EQ(Base::DownloadSettings::maxBreakSize.load(), 512000);
    EXPECT_EQ(Base::DownloadSettings::singleThreadDownloadSize.load(), 10485760);
    EXPECT_EQ(Base::DownloadSettings::downloaderTaskLimit.load(), 10);
    EXPECT_TRUE(Base::DownloadSettings::SUPPORT_CLEAR_DOWNLOADING.load());
}

}  // namespace
