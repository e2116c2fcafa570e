/*
 * Turns the body of an upload request into files on disk and a JSON answer. The body is split into
 * decoded fields, the fields are checked, the Base64 text is decoded and measured, and only then
 * is an id taken and anything written. Each refusal returns at once with its status and reason.
 * Calls running side by side share just the id counter, which Prepare must set from the folder's
 * contents before the first upload.
 */
#include "app/serve/UploadReceiver.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>

#include "base/FileHelper.h"
#include "platform/sys/ReplaceFile.h"

namespace fs = std::filesystem;

namespace serve {

namespace {

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit; PercentDecode relies on
// the negative value to spot a bad escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

sys::Result<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c != '%') {
            out.push_back(c);
        } else {
            // Both digits must lie inside the text, so the last index used is i + 2: "%41" has
            // size 3 and decodes to "A", while "%4" fails. The second digit is read only when the
            // first was good, which also keeps that read within bounds.
            const int hi = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
            const int lo = hi >= 0 ? HexValue(text[i + 2]) : -1;
            if (lo < 0) return sys::Fail("bad escape at byte " + std::to_string(i));
            out.push_back(static_cast<char>(hi * 16 + lo));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        }
    }
    return out;
}

// The whole text must be the number: "12a", " 12" and "+12" give nothing, and neither does a value
// too large for 64 bits. A leading minus is accepted.
std::optional<int64_t> Decimal(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
    return value;
}

// The type is appended to the id to make a file name, so it may hold no slash and no second dot:
// ".jpg" passes, ".tar.gz" and "./x" do not. The size limits of 2 and 17 count the dot.
bool GoodFileType(const std::string& type) {
    if (type.size() < 2 || type.size() > 17 || type[0] != '.') return false;
    for (size_t i = 1; i < type.size(); ++i) {
        // isalnum is undefined for negative values, which a plain char can have for bytes above
        // 127, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(type[i]))) return false;
    }
    return true;
}

std::string Md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // High four bits first, then the low four: byte 0x3f becomes "3f". MD5's 16 bytes give 32
        // digits.
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

UploadReceiver::Answer Refuse(int status, const std::string& why) {
    return {status, nlohmann::json{{"errono", false}, {"info", why}}.dump()};
}

}  // namespace

sys::Result<std::vector<std::pair<std::string, std::string>>> ParseUrlEncodedForm(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(at, end - at);
        // Steps over the ampersand. After the last pair this lands past the end, which ends the
        // loop.
        at = end + 1;
        if (pair.empty()) continue;
        const size_t equals = pair.find('=');
        // Splitting comes before decoding, so an escaped & or = stays part of its name or value.
        // Only the first = separates: "a=b=c" is name a with value "b=c". Without one, substr
        // takes the whole pair as the name and the value is empty.
        auto name = PercentDecode(pair.substr(0, equals));
        auto value = PercentDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!name) return name.error();
        if (!value) return sys::Fail("field " + name.value() + ": " + value.message());
        fields.emplace_back(std::move(name.value()), std::move(value.value()));
    }
    return fields;
}

// A limit of zero or less means the default, so maxFileBytes_ is positive from here on.
UploadReceiver::UploadReceiver(std::string folder, int64_t maxFileBytes)
    : folder_(std::move(folder)), maxFileBytes_(maxFileBytes > 0 ? maxFileBytes : kDefaultMaxFileBytes) {}

// Base64 makes 4 characters of every 3 bytes, an escape can triple each character, and a picture
// form carries two files; 64 KiB is left for the other fields. A limit of 3000 gives 1001 * 4 * 3
// * 2 + 65536 = 89560.
int64_t UploadReceiver::maxBodyBytes() const { return (maxFileBytes_ / 3 + 1) * 4 * 3 * 2 + 64 * 1024; }

sys::Result<> UploadReceiver::Prepare() {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return sys::Fail("cannot create the upload folder " + folder_ + ": " + ec.message());
    int64_t highest = 0;
    // The error code is tested on each round and again after the loop, so a listing that breaks
    // off is reported instead of yielding an id that may be too low.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int64_t id = 0;
        // Only the leading digits count, so "12.jpg" and "12_small.jpg" both give 12. A name that
        // starts with no number, or with one too large, is passed over.
        const auto [at, parsed] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (parsed == std::errc() && at != name.data()) highest = std::max(highest, id);
    }
    if (ec) return sys::Fail("cannot read the upload folder " + folder_ + ": " + ec.message());
    nextId_.store(highest + 1);
    return {};
}

UploadReceiver::Answer UploadReceiver::Receive(std::string_view body, const std::string& urlBase) {
    auto fields = ParseUrlEncodedForm(body);
    if (!fields) return Refuse(400, "not a form: " + fields.message());
    return Store(fields.value(), urlBase);
}

UploadReceiver::Answer UploadReceiver::Store(const std::vector<std::pair<std::string, std::string>>& fields,
                                             const std::string& urlBase) {
    std::map<std::string, const std::string*> byName;
    // The first of several fields with the same name wins, since emplace does not overwrite. The
    // map holds pointers into fields, which avoids copying large Base64 texts and needs fields to
    // stay unchanged during the call.
    for (const auto& [name, value] : fields) byName.emplace(name, &value);
    auto field = [&](const char* name) -> const std::string* {
        const auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    };
    const std::string* usersn = field("usersn");
    const std::string* type = field("type");
    const std::string* filetype = field("filetype");
    if (!usersn || !Decimal(*usersn)) return Refuse(400, "usersn must be a decimal number");
    if (!type || !Decimal(*type)) return Refuse(400, "type must be a decimal number");
    if (!filetype || !GoodFileType(*filetype)) return Refuse(400, "filetype must be a dot and 1 to 16 letters or digits");
    const std::string* image = field("image");
    // An image takes precedence: when the form holds both, file is ignored.
    const std::string* main = image ? image : field("file");
    if (!main) return Refuse(400, "the form holds neither image nor file");
    const std::string* thumbnail = image ? field("samllimage") : nullptr;
    if (image && !thumbnail) return Refuse(400, "a picture needs its samllimage");

    const char* mainName = image ? "image" : "file";
    // A cheap test that spares decoding a text that is clearly too long. Padding can make the
    // estimate up to 2 bytes too high, hence the slack: with a limit of 10, 16 characters estimate
    // 12 and go on to the exact test below, while 20 characters estimate 15 and are refused.
    if (static_cast<int64_t>(main->size()) / 4 * 3 > maxFileBytes_ + 2)
        return Refuse(413, std::string(mainName) + " is over the limit of " + std::to_string(maxFileBytes_) + " bytes");
    const std::optional<std::string> bytes = FileHelper::DecodeBase64(*main);
    if (!bytes) return Refuse(400, std::string(mainName) + " is not Base64 text");
    if (static_cast<int64_t>(bytes->size()) > maxFileBytes_)
        return Refuse(413, std::string(mainName) + " is over the limit of " + std::to_string(maxFileBytes_) + " bytes");
    std::optional<std::string> small;
    if (thumbnail) {
        small = FileHelper::DecodeBase64(*thumbnail);
        if (!small) return Refuse(400, "samllimage is not Base64 text");
        if (static_cast<int64_t>(small->size()) > maxFileBytes_)
            return Refuse(413, "samllimage is over the limit of " + std::to_string(maxFileBytes_) + " bytes");
    }

    // Taken only after all checks, so a refused form uses up no id. The atomic step gives
    // simultaneous uploads different ids and so different file names.
    const int64_t id = nextId_.fetch_add(1);
    const std::string name = std::to_string(id) + *filetype;
    if (small) {
        const std::string smallPath = (fs::path(folder_) / (std::to_string(id) + "_small" + *filetype)).string();
        if (auto written = sys::ReplaceFileAtomically(smallPath, *small, sys::Durability::Synced); !written)
            return Refuse(500, written.message());
    }
    const std::string path = (fs::path(folder_) / name).string();
    if (auto written = sys::ReplaceFileAtomically(path, *bytes, sys::Durability::Synced); !written)
        return Refuse(500, written.message());
    // The md5 is that of the decoded bytes as stored, not of the Base64 text, so a client can
    // compare it with its own file.
    nlohmann::json answer{{"errono", true},
                          {"id", id},
                          {"url", urlBase + "uploads/" + name},
                          {"md5", Md5Hex(*bytes)},
                          {"info", "stored " + name}};
    return {200, answer.dump()};
}

}  // namespace serve
