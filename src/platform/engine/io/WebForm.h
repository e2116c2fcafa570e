#pragma once
// WebForm: the fields and files of a form post (WebRequest::Post). A form with a file goes out as
// multipart/form-data; one of text fields only as application/x-www-form-urlencoded, its names and
// values percent-encoded (RFC 3986's unreserved characters stay, every other byte is %XX).
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class WebForm {
public:
    void AddField(std::string name, std::string value);
    void AddBinaryData(std::string name, std::vector<uint8_t> data, std::string fileName,
                       std::string mimeType = "application/octet-stream");

    struct Part {
        std::string name;
        std::string value;       // field text or file bytes
        std::string fileName;    // empty for a plain field
        std::string mimeType;
        bool isFile = false;
    };
    const std::vector<Part>& parts() const { return parts_; }
    bool HasFiles() const;
    // "name=value&name=value" in the order the fields were added.
    std::string UrlEncoded() const;

private:
    std::vector<Part> parts_;
};

}  // namespace engine
