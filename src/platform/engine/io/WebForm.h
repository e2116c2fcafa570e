#pragma once
// WebForm: the fields and files of a multipart/form-data post (WebRequest::Post).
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

private:
    std::vector<Part> parts_;
};

}  // namespace engine
