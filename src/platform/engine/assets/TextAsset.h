#pragma once
// Assets that are bytes as they were packed: text assets (any file: text, data, archives) and
// fonts (TrueType or OpenType files, for the text generator).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/Object.h"

namespace engine {

namespace text {
class FontFace;
}

class TextAsset : public Object {
    struct PassKey {};

public:
    static constexpr std::string_view kTypeName = "TextAsset";
    static std::shared_ptr<TextAsset> Create(std::string name, std::vector<uint8_t> bytes) {
        return std::make_shared<TextAsset>(std::move(name), std::move(bytes), PassKey{});
    }
    TextAsset(std::string name, std::vector<uint8_t> bytes, PassKey) : Object(std::move(name)), bytes_(std::move(bytes)) {}

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // The bytes as text (no decoding: they are taken to be UTF-8).
    std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }

protected:
    void OnDestroyObject() override { std::vector<uint8_t>().swap(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

class Font : public Object {
    struct PassKey {};

public:
    static constexpr std::string_view kTypeName = "Font";
    static std::shared_ptr<Font> Create(std::string name, std::vector<uint8_t> fontFile) {
        return std::make_shared<Font>(std::move(name), std::move(fontFile), PassKey{});
    }
    Font(std::string name, std::vector<uint8_t> fontFile, PassKey) : Object(std::move(name)), data_(std::move(fontFile)) {}

    // The font file's bytes.
    const std::vector<uint8_t>& data() const { return data_; }
    // The face texts shape and draw with, read from the bytes on first use; null for bytes that
    // are not a font (said once through the console). Main thread.
    std::shared_ptr<text::FontFace> face() const;

protected:
    void OnDestroyObject() override;

private:
    std::vector<uint8_t> data_;
    mutable std::shared_ptr<text::FontFace> face_;
    mutable bool faceRead_ = false;
};

}  // namespace engine
