/*
 * Holds the RC4 code to known results and to OpenSSL, then checks its calling rules. rc4_encrypt,
 * rc4_decrypt and rc4_go work in place and start from the key on each call, while rc4_setup with
 * rc4_crypt keeps the position in the keystream between calls.
 */
#include "net/Rc4.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/OpensslRc4.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Reads two digits per byte, so "1021" gives 0x10, 0x21. A single digit left at the end is
// dropped.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

struct Vector {
    std::vector<uint8_t> key;
    std::vector<uint8_t> plain;
    std::string cipherHex;
};

TEST(Rc4, PublishedVectors) {
    const std::vector<Vector> vectors = {
        {Bytes("Key"), Bytes("Plaintext"), "bbf316e8d940af0ad3"},
        {Bytes("Wiki"), Bytes("pedia"), "1021bf0420"},
        {Bytes("Secret"), Bytes("Attack at dawn"), "4543cb48deea40ac797757fb1333"},
        // Keystream (zero plaintext) of the 40-bit and 64-bit keys 0x0102...
        {FromHex("0102030405"), std::vector<uint8_t>(16, 0), "b2396305f03dc027ccc3524a0a1118a8"},
        {FromHex("0102030405060708"), std::vector<uint8_t>(16, 0), "97ab8a1bf0afb96132f2f67258da15a8"},
    };
    for (const Vector& v : vectors) {
        std::vector<uint8_t> data = v.plain;
        Rc4::rc4_encrypt(v.key.data(), data.data(), v.key.size(), data.size());
        EXPECT_EQ(data, FromHex(v.cipherHex)) << v.cipherHex;
        // RC4 XORs the data with a keystream, so applying the same key again restores the
        // plaintext.
        Rc4::rc4_decrypt(v.key.data(), data.data(), v.key.size(), data.size());
        EXPECT_EQ(data, v.plain);
    }
}

TEST(Rc4, MatchesOpensslOnEveryLengthAroundTheWordLoop) {
    // The fixed seed makes a failing key and length come up again on the next run.
    std::mt19937 rng(7);
    for (size_t keyLength : {1u, 5u, 8u, 16u, 256u}) {
        std::vector<uint8_t> key(keyLength);
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        // Lengths 0 to 39 reach every remainder of a 4- or 8-byte word several times, including no
        // data at all and data shorter than one word. The key lengths run from one byte to 256,
        // the size of RC4's whole state table.
        for (size_t length = 0; length < 40; ++length) {
            std::vector<uint8_t> ours(length), theirs;
            for (auto& b : ours) b = static_cast<uint8_t>(rng());
            theirs = ours;
            Rc4::rc4_encrypt(key.data(), ours.data(), key.size(), ours.size());
            ASSERT_TRUE(testsupport::OpensslRc4(key.data(), key.size(), theirs.data(), theirs.size()));
            ASSERT_EQ(ours, theirs) << "key " << keyLength << " length " << length;
        }
    }
}

TEST(Rc4, LengthLimitsTheBytesTouchedAndEveryCallStartsFresh) {
    const std::vector<uint8_t> key = Bytes("k");
    std::vector<uint8_t> data = Bytes("0123456789");
    Rc4::rc4_encrypt(key.data(), data.data(), key.size(), 0);
    EXPECT_EQ(data, Bytes("0123456789"));

    // Only the first four bytes may change; the tail "456789" shows that the length is respected.
    Rc4::rc4_encrypt(key.data(), data.data(), key.size(), 4);
    EXPECT_EQ(std::string(data.begin() + 4, data.end()), "456789");

    std::vector<uint8_t> a = Bytes("same plaintext"), b = a;
    // out starts as null and ends up pointing at the caller's own buffer, so there is nothing to
    // free. The last argument, 0 or 1, makes no difference to the bytes.
    uint8_t* out = nullptr;
    EXPECT_TRUE(Rc4::rc4_go(out, a.data(), a.size(), key.data(), key.size(), 0));
    EXPECT_EQ(out, a.data());
    EXPECT_TRUE(Rc4::rc4_go(out, b.data(), b.size(), key.data(), key.size(), 1));
    EXPECT_EQ(a, b);
}

TEST(Rc4, CryptContinuesTheStreamAcrossCalls) {
    const std::vector<uint8_t> key = Bytes("stream");
    std::vector<uint8_t> whole(100, 0x5a), pieces = whole;
    Rc4::rc4_encrypt(key.data(), whole.data(), key.size(), whole.size());
    Rc4::rc4_state state;
    Rc4::rc4_setup(state, key.data(), key.size());
    // 13 is not a multiple of a word, so the second call has to resume in the middle of one.
    // Running rc4_setup again between the calls would restart the keystream and break the match.
    Rc4::rc4_crypt(state, pieces.data(), 13);
    Rc4::rc4_crypt(state, pieces.data() + 13, 87);
    EXPECT_EQ(whole, pieces);
}

TEST(Rc4, DefaultKeyIsEightBytesAndRoundTrips) {
    EXPECT_EQ(Rc4::keylen, 8);
    std::vector<uint8_t> data = Bytes("{\"Debug\":true}"), original = data;
    Rc4::ApplyDefaultKey(data.data(), data.size());
    // Without this check a cipher that did nothing would pass the round trip below.
    EXPECT_NE(data, original);
    Rc4::rc4_decrypt(Rc4::key.data(), data.data(), Rc4::keylen, data.size());
    EXPECT_EQ(data, original);
}

}  // namespace
