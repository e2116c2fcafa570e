#pragma once
// Authentication buffers: what a client shows the voice server to enter a room or to use voice
// messages. A buffer names the app, the room (empty for voice messages), the user and an expiry,
// and is signed with the account key, so only someone holding the key can make one.
//
// Layout (integers little-endian):
//   "ZVA1"            magic
//   u32               app ID
//   u64               expiry, seconds since the epoch (UTC); the buffer is refused from then on
//   u16 + bytes       room ID text (0 bytes: no room)
//   u16 + bytes       user ID text
//   32 bytes          HMAC-SHA256 over everything before it, keyed with the key text's bytes
//
// Verification checks the signature before the expiry, so a buffer made with another key is
// reported as a wrong key whatever its expiry says.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/sys/Result.h"

namespace voice {

struct AuthClaims {
    uint32_t appId = 0;
    uint64_t expiry = 0;
    std::string room;
    std::string user;
};

// How long a buffer made without an explicit expiry stays valid.
inline constexpr uint64_t kAuthValiditySeconds = 24 * 60 * 60;

// A signed buffer; empty for a user or room ID longer than 65535 bytes or an empty key.
std::vector<uint8_t> MakeAuthBuffer(uint32_t appId, const std::string& room, const std::string& user,
                                    const std::string& key, uint64_t expiry);
// The same, valid for kAuthValiditySeconds from now.
std::vector<uint8_t> MakeAuthBuffer(uint32_t appId, const std::string& room, const std::string& user,
                                    const std::string& key);

// The buffer's claims when its signature matches `key` and it has not expired at `now`
// (seconds since the epoch); otherwise an error whose code is kErrAuthMalformed, kErrAuthBadKey or
// kErrAuthExpired.
sys::Result<AuthClaims> VerifyAuthBuffer(std::span<const uint8_t> buffer, const std::string& key, uint64_t now);

// Seconds since the epoch, from the system clock.
uint64_t NowSeconds();

// "1400100734" → 1400100734; nothing for text that is not a decimal number of 32 bits (no sign, no
// spaces, not empty).
bool ParseDecimal32(const std::string& text, uint32_t& out);

}  // namespace voice
