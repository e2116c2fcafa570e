#include "platform/engine/io/WebForm.h"

namespace engine {

namespace {

void AppendEncoded(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
}

}  // namespace

void WebForm::AddField(std::string name, std::string value) {
    parts_.push_back({std::move(name), std::move(value), {}, {}, false});
}

void WebForm::AddBinaryData(std::string name, std::vector<uint8_t> data, std::string fileName, std::string mimeType) {
    parts_.push_back({std::move(name), std::string(data.begin(), data.end()), std::move(fileName),
                      std::move(mimeType), true});
}

}  // namespace engine

namespace engine {

bool WebForm::HasFiles() const {
    for (const Part& part : parts_) {
        if (part.isFile) return true;
    }
    return false;
}

std::string WebForm::UrlEncoded() const {
    size_t size = 0;
    for (const Part& part : parts_) size += part.name.size() + part.value.size() + 2;
    std::string out;
    out.reserve(size + size / 8);
    for (const Part& part : parts_) {
        if (!out.empty()) out.push_back('&');
        AppendEncoded(out, part.name);
        out.push_back('=');
        AppendEncoded(out, part.value);
    }
    return out;
}

}  // namespace engine
