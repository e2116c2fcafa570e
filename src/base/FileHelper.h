#pragma once
// FileHelper: checksums, sizes, encodings and copies of files, mostly to verify downloads.
//
// CRC is CRC-32 (IEEE 802.3, as in zip); MD5 is 32 lower-case hex digits. Files are read in
// chunks, so large files cost no more memory than small ones. Every hash computation has its own
// state: callers on different threads never share one. Paths are UTF-8.
//
// Failures are logged and give a safe value (0, ""), or, for the copies, leave the target as it was.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class FileHelper {
public:
    FileHelper() = delete;

    // CRC of the whole file; 0 when it does not exist or cannot be read.
    static uint32_t GetFileCrc(const std::string& path);
    static uint32_t GetCrc(std::span<const uint8_t> buffer);
    static uint32_t GetCrc(std::string_view buffer);

    // MD5 of the whole file; "" when it does not exist or cannot be read.
    static std::string GetFileMd5(const std::string& path);
    static std::string GetMd5(std::span<const uint8_t> buffer);
    static std::string GetMd5(std::string_view buffer);
    // MD5 of the text's UTF-8 bytes; "" for an empty or missing text.
    static std::string GetStringMd5(std::string_view str);
    static std::string GetStringMd5(const char* str);

    // Copies when the target does not exist, or over it when the two files' MD5s differ; an
    // identical target is not touched.
    static void CopyFile(const std::string& srcFile, const std::string& targetFile);

    // Size in KiB rounded up: (length - 1) / 1024 + 1 (an empty file gives 1); 0 on error.
    static int GetFileSize(const std::string& path);

    // Copies every file into destFolderName (created when the first file is copied) and every
    // subfolder recursively. Without overwrite an existing target file is an error (logged; the
    // other entries are still copied).
    static void CopyFolder(const std::string& sourceFolderName, const std::string& destFolderName);
    static void CopyFolder(const std::string& sourceFolderName, const std::string& destFolderName, bool overwrite);

    // Standard Base64 (RFC 4648 alphabet, with padding).
    static std::string EncodeBase64(std::span<const uint8_t> bytes);
    static std::string EncodeBase64(std::string_view bytes);
    // Strict standard Base64: a multiple of 4 characters of the alphabet, "=" only as one or two
    // closing pad characters, no whitespace; nothing for any other text.
    static std::optional<std::string> DecodeBase64(std::string_view text);

    // Base64 of the picture at path after the client's scaling rule with a longer side of at most
    // 1024 pixels (a larger picture is saved as "_" + its name + ".jpg" beside it and that JPEG is
    // encoded); "" when the file does not exist or is not a picture (logged).
    static std::string GetFileBase64(const std::string& path);
};
