#include "platform/engine/io/WebForm.h"

namespace engine {

void WebForm::AddField(std::string name, std::string value) {
    parts_.push_back({std::move(name), std::move(value), {}, {}, false});
}

void WebForm::AddBinaryData(std::string name, std::vector<uint8_t> data, std::string fileName, std::string mimeType) {
    parts_.push_back({std::move(name), std::string(data.begin(), data.end()), std::move(fileName),
                      std::move(mimeType), true});
}

}  // namespace engine
