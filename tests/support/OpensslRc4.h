#pragma once
// OpenSSL's RC4 (legacy provider), the reference our cipher is checked and measured against.
#include <cstddef>
#include <cstdint>

#include <openssl/types.h>

namespace testsupport {

// One reusable OpenSSL context; every Apply starts from a fresh key schedule, as our cipher does.
class OpensslRc4Cipher {
public:
    OpensslRc4Cipher();
    ~OpensslRc4Cipher();
    OpensslRc4Cipher(const OpensslRc4Cipher&) = delete;
    OpensslRc4Cipher& operator=(const OpensslRc4Cipher&) = delete;

    // False when the legacy provider is not there.
    bool available() const { return cipher_ != nullptr; }
    // Enciphers data in place; false when OpenSSL refused.
    bool Apply(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length);

private:
    EVP_CIPHER* cipher_ = nullptr;
    EVP_CIPHER_CTX* ctx_ = nullptr;
};

// Enciphers data in place with OpenSSL; false when the legacy provider is not available.
bool OpensslRc4(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length);

}  // namespace testsupport
