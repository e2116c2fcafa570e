/*
 * Collects form parts in the order they are added and joins them into one percent-encoded string.
 * Text and file bytes share one list, told apart by a flag. UrlEncoded makes two passes: the first
 * measures the exact output, the second writes through a raw pointer. Both consult the same table,
 * so they cannot disagree on which bytes are escaped.
 */
#include "platform/engine/io/WebForm.h"

namespace engine {

namespace {

// RFC 3986's unreserved characters stay as they are; every other byte becomes %XX.
struct Unreserved {
    bool keep[256] = {};
    constexpr Unreserved() {
        for (int c = 'A'; c <= 'Z'; ++c) keep[c] = true;
        for (int c = 'a'; c <= 'z'; ++c) keep[c] = true;
        for (int c = '0'; c <= '9'; ++c) keep[c] = true;
        keep[static_cast<unsigned char>('-')] = keep[static_cast<unsigned char>('.')] = true;
        keep[static_cast<unsigned char>('_')] = keep[static_cast<unsigned char>('~')] = true;
    }
};
constexpr Unreserved kUnreserved;

size_t EncodedSize(const std::string& text) {
    size_t size = text.size();
    // An escaped byte takes three characters instead of one, so "a b" measures 5. The cast keeps
    // bytes above 127 from becoming negative indexes where char is signed.
    for (const char c : text) size += kUnreserved.keep[static_cast<unsigned char>(c)] ? 0 : 2;
    return size;
}

// Has no bounds check: out must have room for EncodedSize(text) characters. Returns the position
// after the last one written.
char* Encode(char* out, const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (kUnreserved.keep[b]) {
            *out++ = c;
        } else {
            *out++ = '%';
            *out++ = kHex[b >> 4];
            *out++ = kHex[b & 15];
        }
    }
    return out;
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
    // The 2 covers '=' and '&'; the first part has no '&', hence the 1 taken off below. For a=1
    // and b=2 that is 4 + 4 - 1 = 7.
    for (const Part& part : parts_) size += EncodedSize(part.name) + EncodedSize(part.value) + 2;
    std::string out(size > 0 ? size - 1 : 0, '\0');
    char* at = out.data();
    for (const Part& part : parts_) {
        if (at != out.data()) *at++ = '&';
        at = Encode(at, part.name);
        *at++ = '=';
        at = Encode(at, part.value);
    }
    return out;
}

}  // namespace engine
