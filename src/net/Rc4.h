#pragma once
// Rc4: the published RC4 stream cipher, applied in place and always from a freshly keyed state.
// The default 8-byte key is a build setting (config/client.settings), never written in code.
#include <array>
#include <cstddef>
#include <cstdint>

class Rc4 {
public:
    Rc4() = delete;

    struct rc4_state {
        uint32_t x;
        uint32_t y;
        uint32_t m[256];
    };

    static const std::array<uint8_t, 8> key;
    static constexpr uint8_t keylen = 8;

    static void rc4_setup(rc4_state& state, const uint8_t* key, size_t length);
    static void rc4_crypt(rc4_state& state, uint8_t* data, size_t length);
    static void rc4_encrypt(const uint8_t* key, uint8_t* data, size_t keyLength, size_t dataLength);
    static void rc4_decrypt(const uint8_t* key, uint8_t* data, size_t keyLength, size_t dataLength);
    // out = in (processed in place); type 0 enciphers, any other value deciphers. Always true.
    static bool rc4_go(uint8_t*& out, uint8_t* in, size_t dataLength, const uint8_t* key, size_t keyLength, int type);

    // The default key applied to a buffer in place.
    static void ApplyDefaultKey(uint8_t* data, size_t length);
};
