/*
 * Builds and checks signed authentication buffers. MakeAuthBuffer appends the fields in a fixed
 * order and signs all of them last; VerifyAuthBuffer walks the same order, then recomputes the
 * signature with the same Sign over the bytes before it. The two must change together, since a
 * field added to one alone makes the other's offsets wrong.
 */
#include "platform/voice/AuthBuffer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <chrono>
#include <cstring>

#include "platform/voice/VoiceCodes.h"

namespace voice {

namespace {

constexpr char kMagic[4] = {'Z', 'V', 'A', '1'};
constexpr size_t kMacBytes = 32;

// Lowest byte first: 0x0102 in 2 bytes becomes 02 01. Bytes above the given count are dropped, so
// callers check the range beforehand.
void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    // Widened before the shift, since a uint8_t would be promoted to int, too narrow for the
    // shifts of an 8-byte value.
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

std::array<uint8_t, kMacBytes> Sign(std::span<const uint8_t> signedPart, const std::string& key) {
    std::array<uint8_t, kMacBytes> mac{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), signedPart.data(), signedPart.size(), mac.data(),
         &length);
    return mac;
}

}  // namespace

std::vector<uint8_t> MakeAuthBuffer(uint32_t appId, const std::string& room, const std::string& user,
                                    const std::string& key, uint64_t expiry) {
    // The lengths are stored in 16 bits; a longer text would be cut to a wrong length, so it is
    // refused.
    if (room.size() > 0xffff || user.size() > 0xffff || key.empty()) return {};
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutLE(out, appId, 4);
    PutLE(out, expiry, 8);
    PutLE(out, room.size(), 2);
    out.insert(out.end(), room.begin(), room.end());
    PutLE(out, user.size(), 2);
    out.insert(out.end(), user.begin(), user.end());
    const auto mac = Sign(out, key);
    out.insert(out.end(), mac.begin(), mac.end());
    return out;
}

std::vector<uint8_t> MakeAuthBuffer(uint32_t appId, const std::string& room, const std::string& user,
                                    const std::string& key) {
    return MakeAuthBuffer(appId, room, user, key, NowSeconds() + kAuthValiditySeconds);
}

sys::Result<AuthClaims> VerifyAuthBuffer(std::span<const uint8_t> buffer, const std::string& key, uint64_t now) {
    const auto malformed = [] { return sys::Fail("not an authentication buffer", kErrAuthMalformed); };
    size_t at = 0;
    // Cannot wrap around: at moves forward only past bytes that an earlier check found present.
    const auto need = [&](size_t n) { return buffer.size() - at >= n; };
    // 16 is the fixed part: 4 bytes of magic, 4 of app ID and 8 of expiry. The size is tested
    // first, so memcmp has its 4 bytes.
    if (!need(16) || std::memcmp(buffer.data(), kMagic, 4) != 0) return malformed();
    AuthClaims claims;
    claims.appId = static_cast<uint32_t>(GetLE(buffer.data() + 4, 4));
    claims.expiry = GetLE(buffer.data() + 8, 8);
    at = 16;
    for (std::string* text : {&claims.room, &claims.user}) {
        if (!need(2)) return malformed();
        const size_t n = static_cast<size_t>(GetLE(buffer.data() + at, 2));
        at += 2;
        if (!need(n)) return malformed();
        text->assign(reinterpret_cast<const char*>(buffer.data() + at), n);
        at += n;
    }
    // Exactly the signature must remain, so trailing bytes are refused as well. With both texts
    // empty, the shortest accepted buffer is 16 + 2 + 2 + 32 = 52 bytes.
    if (buffer.size() - at != kMacBytes || key.empty()) return malformed();
    const auto mac = Sign(buffer.first(at), key);
    // Compares in constant time, so the duration does not tell how many leading bytes matched.
    if (CRYPTO_memcmp(mac.data(), buffer.data() + at, kMacBytes) != 0)
        return sys::Fail("the authentication buffer was not signed with this app's key", kErrAuthBadKey);
    // The expiry second itself is too late: with expiry 100, now 99 passes and now 100 fails.
    if (claims.expiry <= now) return sys::Fail("the authentication buffer has expired", kErrAuthExpired);
    return claims;
}

uint64_t NowSeconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

bool ParseDecimal32(const std::string& text, uint32_t& out) {
    // Ten digits are at most 9999999999, which fits v, so the loop cannot overflow. Leading zeros
    // count towards the ten.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    // 4294967295 is the largest value accepted; out is left alone on every failure.
    if (v > 0xffffffffu) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace voice
