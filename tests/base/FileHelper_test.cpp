// Checksums, sizes, Base64 and copies on real files in a temporary folder.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/FileHelper.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Console.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Gives each test its own temporary folder and a console capture that lives as long as the test,
// so error counts start at zero and add up from one call to the next. The expected counts in the
// tests are therefore running totals, not counts per call.
class FileHelperTest : public ::testing::Test {
protected:
    size_t ErrorCount() { return errors_.Count(testsupport::LogCapture::kError); }
    std::string LastError() { return errors_.Last(testsupport::LogCapture::kError); }

    TempDir dir;

private:
    testsupport::LogCapture errors_{testsupport::LogSource::Console};
};

// Makes repeatable noise: the seed is fixed, so the same size gives the same bytes in every run
// and a failure can be reproduced.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after very few
        // steps; the lowest one just alternates.
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

TEST_F(FileHelperTest, ChecksumsOfKnownInputs) {
    struct Row {
        std::string bytes;
        uint32_t crc;
        std::string md5;
    };
    // The last row needs its explicit length: built from the literal alone, the string would end
    // at the leading zero byte. It shows that zero bytes and bytes above 0x7F are hashed like
    // others.
    const std::vector<Row> rows = {
        {"", 0x00000000u, "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", 0x352441C2u, "900150983cd24fb0d6963f7d28e17f72"},
        {"123456789", 0xCBF43926u, "25f9e794323b453885f5181f1b624d0b"},
        {std::string("\0\xff", 2), 0x6CDBFD72u, "d07d34efac6328007ad67c7e0a985e00"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FileHelper::GetCrc(row.bytes), row.crc) << row.bytes;
        EXPECT_EQ(FileHelper::GetMd5(row.bytes), row.md5) << row.bytes;
        // The string, byte vector and file forms must agree on the same content.
        const std::vector<uint8_t> asBytes(row.bytes.begin(), row.bytes.end());
        EXPECT_EQ(FileHelper::GetCrc(asBytes), row.crc);
        EXPECT_EQ(FileHelper::GetMd5(asBytes), row.md5);
        const fs::path file = dir / "checksum.bin";
        WriteFile(file, row.bytes);
        EXPECT_EQ(FileHelper::GetFileCrc(file.string()), row.crc);
        EXPECT_EQ(FileHelper::GetFileMd5(file.string()), row.md5);
    }
    EXPECT_EQ(FileHelper::GetStringMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // GetStringMd5 answers empty text and a null pointer with an empty string, unlike GetMd5
    // above, which hashes empty input like any other.
    EXPECT_EQ(FileHelper::GetStringMd5(""), "");
    EXPECT_EQ(FileHelper::GetStringMd5(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(ErrorCount(), 0u);
}

TEST_F(FileHelperTest, LargeFilesStreamInChunksToTheSameChecksums) {
    // 197385 bytes. The extra 777 keep the size off a 64 KiB boundary, so reading in blocks of
    // that size would end with a partial one.
    const std::string bytes = Pattern(3 * 65536 + 777);
    const fs::path file = dir / "large.bin";
    WriteFile(file, bytes);
    EXPECT_EQ(FileHelper::GetFileCrc(file.string()), FileHelper::GetCrc(bytes));
    EXPECT_EQ(FileHelper::GetFileMd5(file.string()), FileHelper::GetMd5(bytes));
    // A change in the last chunk shows.
    std::string changed = bytes;
    // Flipping the lowest bit always changes the byte, whatever Pattern put there.
    changed.back() = static_cast<char>(changed.back() ^ 1);
    WriteFile(file, changed);
    EXPECT_NE(FileHelper::GetFileCrc(file.string()), FileHelper::GetCrc(bytes));
    EXPECT_NE(FileHelper::GetFileMd5(file.string()), FileHelper::GetMd5(bytes));
}

TEST_F(FileHelperTest, MissingAndUnreadableFilesGiveSafeValues) {
    const std::string missing = (dir / "nope.bin").string();
    // This path goes through a regular file, so it cannot exist even though its parent does.
    const std::string underFile = (dir / "file.txt" / "inner").string();
    WriteFile(dir / "file.txt", "x");
    for (const std::string& path : {missing, underFile}) {
        // 0 is also the CRC of empty content, so the CRC alone does not tell a missing file from
        // an empty one. The MD5 does, since an empty file has a real digest.
        EXPECT_EQ(FileHelper::GetFileCrc(path), 0u);
        EXPECT_EQ(FileHelper::GetFileMd5(path), "");
    }
    EXPECT_EQ(ErrorCount(), 0u) << "a missing file is an answer, not an error";

    // A folder exists but cannot be read as a file.
    EXPECT_EQ(FileHelper::GetFileCrc(dir.str()), 0u);
    EXPECT_EQ(FileHelper::GetFileMd5(dir.str()), "");
    // One error for each of the two calls: the folder exists, so failing to read it counts as a
    // fault, unlike a missing path.
    EXPECT_EQ(ErrorCount(), 2u);
}

TEST_F(FileHelperTest, SizesAreKibRoundedUp) {
    struct Row {
        size_t bytes;
        int kib;
    };
    // Sizes round up to whole KiB with a minimum of 1: 1024 bytes give 1, 1025 give 2, and an
    // empty file still gives 1.
    const std::vector<Row> rows = {{0, 1}, {1, 1}, {1023, 1}, {1024, 1}, {1025, 2}, {2048, 2}, {2049, 3}, {1 << 20, 1024}};
    for (const Row& row : rows) {
        const fs::path file = dir / "size.bin";
        WriteFile(file, std::string(row.bytes, 'a'));
        EXPECT_EQ(FileHelper::GetFileSize(file.string()), row.kib) << row.bytes;
    }
    EXPECT_EQ(ErrorCount(), 0u);
    // 0 is left to mean failure, as no existing file reports it. Here a missing file is logged,
    // unlike in the checksum calls.
    EXPECT_EQ(FileHelper::GetFileSize((dir / "missing").string()), 0);
    EXPECT_EQ(ErrorCount(), 1u);
    EXPECT_NE(LastError().find("missing"), std::string::npos) << LastError();
}

TEST_F(FileHelperTest, CopyFileCopiesNewOrDifferentFilesAndLeavesIdenticalOnesUntouched) {
    const fs::path src = dir / "src.bin";
    const fs::path target = dir / "target.bin";
    WriteFile(src, "payload");

    FileHelper::CopyFile(src.string(), target.string());
    EXPECT_EQ(ReadFile(target), "payload");

    // The target is dated a day back so that a rewrite shows in its time stamp. With a fresh file,
    // a rewrite could fall within the clock's resolution and go unseen.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(target, old);
    FileHelper::CopyFile(src.string(), target.string());
    EXPECT_EQ(fs::last_write_time(target), old) << "identical target must not be rewritten";

    WriteFile(target, "stale contents");
    // Writing the stale contents renewed the time stamp, so it is set back again before the copy
    // that must replace them.
    fs::last_write_time(target, old);
    FileHelper::CopyFile(src.string(), target.string());
    EXPECT_EQ(ReadFile(target), "payload");
    EXPECT_NE(fs::last_write_time(target), old);
    EXPECT_EQ(ErrorCount(), 0u);

    // A missing source is logged and the existing target keeps its contents.
    FileHelper::CopyFile((dir / "missing.bin").string(), target.string());
    EXPECT_EQ(ErrorCount(), 1u);
    EXPECT_EQ(ReadFile(target), "payload");
    // CopyFile does not create the target's folder, unlike CopyFolder, so this is the second
    // error.
    FileHelper::CopyFile(src.string(), (dir / "no-folder" / "t.bin").string());
    EXPECT_EQ(ErrorCount(), 2u);
}

TEST_F(FileHelperTest, CopyFolderCopiesTheTreeAndHonoursOverwrite) {
    const fs::path src = dir / "src";
    WriteFile(src / "a.txt", "A");
    WriteFile(src / "sub" / "b.txt", "B");
    WriteFile(src / "sub" / "deeper" / "c.txt", "C");
    fs::create_directories(src / "empty");
    // Neither out nor copy exists yet, so the copy has to create both levels.
    const fs::path dest = dir / "out" / "copy";

    FileHelper::CopyFolder(src.string(), dest.string());
    EXPECT_EQ(ReadFile(dest / "a.txt"), "A");
    EXPECT_EQ(ReadFile(dest / "sub" / "b.txt"), "B");
    EXPECT_EQ(ReadFile(dest / "sub" / "deeper" / "c.txt"), "C");
    EXPECT_FALSE(fs::exists(dest / "empty")) << "a folder appears with its first file";
    EXPECT_EQ(ErrorCount(), 0u);

    // Without overwrite an existing target is an error; the rest is still copied.
    WriteFile(src / "a.txt", "A2");
    WriteFile(src / "sub" / "new.txt", "N");
    FileHelper::CopyFolder(src.string(), dest.string());
    EXPECT_EQ(ReadFile(dest / "a.txt"), "A");
    EXPECT_EQ(ReadFile(dest / "sub" / "new.txt"), "N");
    EXPECT_EQ(ErrorCount(), 3u);  // a.txt, sub/b.txt, sub/deeper/c.txt already there

    FileHelper::CopyFolder(src.string(), dest.string(), true);
    // The overwriting pass replaces a.txt and adds no errors, so the total stays at 3.
    EXPECT_EQ(ReadFile(dest / "a.txt"), "A2");
    EXPECT_EQ(ErrorCount(), 3u);
}

TEST_F(FileHelperTest, CopyFolderRefusesMissingSourcesAndCopiesIntoItself) {
    FileHelper::CopyFolder((dir / "missing").string(), (dir / "out").string(), true);
    EXPECT_EQ(ErrorCount(), 1u);
    const fs::path src = dir / "src";
    WriteFile(src / "a.txt", "A");
    // A folder inside the source, the source itself, and a path that reaches src/x only once its
    // dots are resolved. Comparing the raw text would miss the last one. Overwrite is on, so
    // existing files cannot be the reason for a refusal.
    for (const fs::path& dest : {src / "inner", src, dir / "." / "src" / ".." / "src" / "x"}) {
        FileHelper::CopyFolder(src.string(), dest.string(), true);
    }
    // One error from the missing source and one from each of the three targets.
    EXPECT_EQ(ErrorCount(), 4u);
    EXPECT_FALSE(fs::exists(src / "inner"));
    EXPECT_FALSE(fs::exists(src / "x"));
    // A sibling whose name starts like the source is not inside it.
    FileHelper::CopyFolder(src.string(), (dir / "src2").string());
    // A plain text prefix test would take src2 for a part of src; the comparison has to go by
    // whole path components.
    EXPECT_EQ(ReadFile(dir / "src2" / "a.txt"), "A");
    EXPECT_EQ(ErrorCount(), 4u);
}

TEST(FileHelperBase64, EncodesTheStandardVectorsAndLongInputs) {
    struct Row {
        std::string bytes, text;
    };
    // The rows cover two, one and no padding characters. The last one needs both + and /, the two
    // characters in which the URL variant of the alphabet differs.
    const std::vector<Row> rows = {
        {"", ""},           {"f", "Zg=="},          {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xfe", "+//+"},
    };
    for (const Row& row : rows) EXPECT_EQ(FileHelper::EncodeBase64(row.bytes), row.text) << row.bytes;

    // Longer than one encoding chunk: padding only at the very end, and it decodes back.
    const std::string bytes = Pattern(3 * 256 * 1024 + 4);
    const std::string text = FileHelper::EncodeBase64(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find('='), text.size() - 2);
    std::vector<unsigned char> decoded(text.size());
    const int n = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // The decoder returns 3 bytes for every 4 characters, here 786438, two more than went in. The
    // comparison below therefore cuts the result to the input size.
    ASSERT_EQ(n, static_cast<int>(text.size() / 4 * 3));  // the block decoder keeps the padding bytes
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.data()), bytes.size()), bytes);
}

TEST(FileHelperBase64, DecodesOnlyStrictBase64) {
    struct Row {
        const char* text;
        // An empty optional means refused. It differs from an empty string, which is the valid
        // result for empty text.
        std::optional<std::string> bytes;
    } rows[] = {
        {"", std::string()},           {"Zg==", std::string("f")},       {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},  {"+//+", std::string("\xfb\xff\xfe")},
        {"Zg=", std::nullopt},         {"Zg===", std::nullopt},          {"====", std::nullopt},
        {"Z=g=", std::nullopt},        {" Zg==", std::nullopt},          {"Zm9v\n", std::nullopt},
        {"Zm-v", std::nullopt},        {"Zm9v\xc3\xa9==", std::nullopt},
    };
    // The refused rows have a wrong length, padding that is misplaced or stands alone, white
    // space, the URL variant's '-', or bytes outside ASCII. The last row is 8 characters long, so
    // its length is not what rules it out.
    for (const Row& row : rows) EXPECT_EQ(FileHelper::DecodeBase64(row.text), row.bytes) << row.text;
    const std::string bytes = Pattern(100000);
    EXPECT_EQ(FileHelper::DecodeBase64(FileHelper::EncodeBase64(bytes)), bytes);
}

}  // namespace

namespace {

// Turns a refused text into an empty string, which still fails the comparisons below because the
// expected files are not empty.
std::string DecodeBase64(const std::string& text) { return FileHelper::DecodeBase64(text).value_or(""); }

TEST_F(FileHelperTest, Base64OfPicturesScaledToTheClientLimit) {
    auto small = engine::Texture2D::Create(4, 2);
    small->SetPixel(0, 0, engine::Color(1, 0, 0, 1));
    const std::vector<uint8_t> smallPng = small->EncodeToPNG();
    testsupport::WriteFile(dir / "small.png", std::string(smallPng.begin(), smallPng.end()));
    // A picture within the limit is encoded as it is, and nothing is written beside it.
    EXPECT_EQ(DecodeBase64(FileHelper::GetFileBase64((dir / "small.png").string())),
              std::string(smallPng.begin(), smallPng.end()));
    EXPECT_FALSE(fs::exists(dir / "_small.jpg"));

    const std::vector<uint8_t> bigPng = engine::Texture2D::Create(2000, 1000)->EncodeToPNG();
    testsupport::WriteFile(dir / "big.png", std::string(bigPng.begin(), bigPng.end()));
    // This call also writes the scaled copy, named with a leading underscore and .jpg, so it has
    // to run before the file is looked for.
    const std::string encoded = FileHelper::GetFileBase64((dir / "big.png").string());
    ASSERT_TRUE(fs::exists(dir / "_big.jpg"));
    EXPECT_EQ(DecodeBase64(encoded), testsupport::ReadFile(dir / "_big.jpg"));
    auto scaled = engine::Texture2D::Create();
    const std::string jpg = testsupport::ReadFile(dir / "_big.jpg");
    ASSERT_TRUE(scaled->LoadImage(std::vector<uint8_t>(jpg.begin(), jpg.end())));
    // The longer side is brought down to 1024 and the other follows in proportion: 1000 * 1024 /
    // 2000 = 512.
    EXPECT_EQ(scaled->width(), 1024);
    EXPECT_EQ(scaled->height(), 512);

    // A missing picture gives an empty result without an error, while a file that cannot be
    // decoded also gives an empty result but is logged.
    EXPECT_EQ(FileHelper::GetFileBase64((dir / "missing.png").string()), "");
    EXPECT_EQ(ErrorCount(), 0u);
    testsupport::WriteFile(dir / "notapicture.png", "plain text");
    EXPECT_EQ(FileHelper::GetFileBase64((dir / "notapicture.png").string()), "");
    EXPECT_NE(LastError().find("Load Image Fail:"), std::string::npos);
}

}  // namespace
