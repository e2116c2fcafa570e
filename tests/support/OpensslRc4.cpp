/*
 * Runs OpenSSL's RC4 over a buffer in place, through a context that is kept between calls or made
 * for a single one.
 */
#include "support/OpensslRc4.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <climits>

namespace testsupport {

OpensslRc4Cipher::OpensslRc4Cipher() {
    // Loaded once per process and shared by all ciphers. Loading any provider by hand stops
    // OpenSSL from loading its default one by itself, so both are named.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    if (!legacy || !deflt) return;
    cipher_ = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    ctx_ = EVP_CIPHER_CTX_new();
}

OpensslRc4Cipher::~OpensslRc4Cipher() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
}

bool OpensslRc4Cipher::Apply(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length) {
    if (!cipher_ || !ctx_) return false;
    // The cipher is set first without a key, because the key length must be known before the key
    // is read.
    bool ok = EVP_CipherInit_ex2(ctx_, cipher_, nullptr, nullptr, 1, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx_, static_cast<int>(keyLength)) == 1 &&
              EVP_CipherInit_ex2(ctx_, nullptr, key, nullptr, 1, nullptr) == 1;
    size_t done = 0;
    while (ok && done < length) {
        // EVP takes an int length, so longer data goes in pieces; the keystream runs on between
        // them.
        const int chunk = static_cast<int>(std::min<size_t>(length - done, INT_MAX / 2));
        int outLen = 0;
        ok = EVP_CipherUpdate(ctx_, data + done, &outLen, data + done, chunk) == 1;
        done += static_cast<size_t>(chunk);
    }
    return ok;
}

bool OpensslRc4(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length) {
    OpensslRc4Cipher cipher;
    return cipher.Apply(key, keyLength, data, length);
}

}  // namespace testsupport
