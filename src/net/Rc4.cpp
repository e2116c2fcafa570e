/*
 * Applies RC4 by building a state from the key and xoring the data with the keystream that state
 * yields. rc4_go, rc4_encrypt, rc4_decrypt and ApplyDefaultKey all end in rc4_setup followed by
 * rc4_crypt on a local state, so each of these calls starts the keystream from its beginning. A
 * message must therefore be passed whole: its second half, passed alone, would meet the wrong
 * keystream bytes.
 */
#include "net/Rc4.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the word-wide xor assumes little-endian byte order");

void Rc4::rc4_setup(rc4_state& state, const uint8_t* k, size_t length) {
    uint32_t* m = state.m;
    for (uint32_t i = 0; i < 256; ++i) m[i] = i;
    state.x = 0;
    state.y = 0;
    if (length == 0) return;  // no key: the identity permutation, as the schedule would leave it
    // With a key that starts 1, 2, the first round gives j = 1 and swaps m[0] with m[1]; the
    // second then reads a = 0, gives j = 3 and swaps m[1] with m[3].
    uint32_t j = 0;
    size_t ki = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t a = m[i];
        j = (j + a + k[ki]) & 0xFF;
        m[i] = m[j];
        m[j] = a;
        // The key starts over when it runs out: with 8 bytes, the round for i = 8 uses k[0] again.
        if (++ki >= length) ki = 0;
    }
}

// One keystream byte; x and y live in byte registers for the whole buffer, so the index
// arithmetic wraps by itself.
#define ZORV_RC4_STEP(out)                                  \
    do {                                                    \
        x = static_cast<uint8_t>(x + 1);                    \
        const uint32_t a = m[x];                            \
        y = static_cast<uint8_t>(y + a);                    \
        const uint32_t b = m[y];                            \
        m[x] = b;                                           \
        m[y] = a;                                           \
        (out) = m[static_cast<uint8_t>(a + b)];             \
    } while (0)

void Rc4::rc4_crypt(rc4_state& state, uint8_t* data, size_t length) {
    uint8_t x = static_cast<uint8_t>(state.x);
    uint8_t y = static_cast<uint8_t>(state.y);
    uint32_t* m = state.m;
    size_t i = 0;
    // Eight bytes of keystream are gathered into one word and applied with a single xor.
    for (; i + 8 <= length; i += 8) {
        uint32_t k0, k1, k2, k3, k4, k5, k6, k7;
        ZORV_RC4_STEP(k0);
        ZORV_RC4_STEP(k1);
        ZORV_RC4_STEP(k2);
        ZORV_RC4_STEP(k3);
        ZORV_RC4_STEP(k4);
        ZORV_RC4_STEP(k5);
        ZORV_RC4_STEP(k6);
        ZORV_RC4_STEP(k7);
        const uint64_t ks = static_cast<uint64_t>(k0) | static_cast<uint64_t>(k1) << 8 |
                            static_cast<uint64_t>(k2) << 16 | static_cast<uint64_t>(k3) << 24 |
                            static_cast<uint64_t>(k4) << 32 | static_cast<uint64_t>(k5) << 40 |
                            static_cast<uint64_t>(k6) << 48 | static_cast<uint64_t>(k7) << 56;
        uint64_t word;
        std::memcpy(&word, data + i, 8);  // little-endian: byte n pairs with kn
        word ^= ks;
        std::memcpy(data + i, &word, 8);
    }
    // The remaining length % 8 bytes go singly: of 20 bytes, 16 pass through the word loop and 4
    // through this one.
    for (; i < length; ++i) {
        uint32_t k;
        ZORV_RC4_STEP(k);
        data[i] = static_cast<uint8_t>(data[i] ^ k);
    }
    // Stored back so that a further call on the same state continues the keystream: 3 bytes and
    // then 5 give the same result as 8 at once.
    state.x = x;
    state.y = y;
}

#undef ZORV_RC4_STEP

void Rc4::rc4_encrypt(const uint8_t* k, uint8_t* data, size_t keyLength, size_t dataLength) {
    rc4_state state;
    rc4_setup(state, k, keyLength);
    rc4_crypt(state, data, dataLength);
}

void Rc4::rc4_decrypt(const uint8_t* k, uint8_t* data, size_t keyLength, size_t dataLength) {
    // A second xor with the same keystream undoes the first: 0x41 ^ 0x0F is 0x4E, and 0x4E ^ 0x0F
    // is 0x41 again.
    rc4_encrypt(k, data, keyLength, dataLength);
}

bool Rc4::rc4_go(uint8_t*& out, uint8_t* in, size_t dataLength, const uint8_t* k, size_t keyLength, int type) {
    out = in;
    if (type == 0) {
        rc4_encrypt(k, out, keyLength, dataLength);
    } else {
        rc4_decrypt(k, out, keyLength, dataLength);
    }
    return true;
}

void Rc4::ApplyDefaultKey(uint8_t* data, size_t length) { rc4_encrypt(key.data(), data, keylen, length); }
