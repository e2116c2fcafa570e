// RC4 throughput against OpenSSL's RC4 (legacy provider) on the same 64 MiB buffer.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>
#include <stdexcept>
#include <vector>

#include "Bench.h"
#include "net/Rc4.h"

namespace {

struct OpensslRc4 {
    EVP_CIPHER* cipher = nullptr;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    OpensslRc4() {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
        if (!cipher) throw std::runtime_error("OpenSSL legacy provider with RC4 is not available");
    }
    ~OpensslRc4() {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    }
    // Fresh key schedule per call, as ours.
    void Apply(const uint8_t* key, int keyLength, uint8_t* data, size_t length) {
        EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, 1, nullptr);
        EVP_CIPHER_CTX_set_key_length(ctx, keyLength);
        EVP_CipherInit_ex2(ctx, nullptr, key, nullptr, 1, nullptr);
        int outLen = 0;
        EVP_CipherUpdate(ctx, data, &outLen, data, static_cast<int>(length));
    }
};

}  // namespace

ZORV_BENCH(rc4) {
    constexpr size_t kSize = 64u << 20;
    std::vector<uint8_t> buffer(kSize);
    for (size_t i = 0; i < kSize; ++i) buffer[i] = static_cast<uint8_t>(i * 131u);
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    OpensslRc4 openssl;

    const double ours = bench::TimePerCall([&] { Rc4::rc4_encrypt(key, buffer.data(), 8, kSize); }, 0.5, 3);
    const double anchor = bench::TimePerCall([&] { openssl.Apply(key, 8, buffer.data(), kSize); }, 0.5, 3);
    const double mib = static_cast<double>(kSize) / (1 << 20);
    bench::Report("Rc4 64 MiB throughput", mib / ours, "OpenSSL RC4", mib / anchor, "MiB/s", bench::Kind::Rate);
}
