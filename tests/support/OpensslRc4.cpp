#include "support/OpensslRc4.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <climits>

namespace testsupport {

bool OpensslRc4(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    static EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (!legacy || !deflt || !rc4) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = EVP_CipherInit_ex2(ctx, rc4, nullptr, nullptr, 1, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(keyLength)) == 1 &&
              EVP_CipherInit_ex2(ctx, nullptr, key, nullptr, 1, nullptr) == 1;
    size_t done = 0;
    while (ok && done < length) {
        const int chunk = static_cast<int>(std::min<size_t>(length - done, INT_MAX / 2));
        int outLen = 0;
        ok = EVP_CipherUpdate(ctx, data + done, &outLen, data + done, chunk) == 1;
        done += static_cast<size_t>(chunk);
    }
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace testsupport
