// RC4 throughput against OpenSSL's RC4 (legacy provider) on the same 64 MiB buffer.
#include <stdexcept>
#include <vector>

#include "Bench.h"
#include "net/Rc4.h"
#include "support/OpensslRc4.h"

// Fills one buffer with a fixed byte pattern, then times both ciphers over it with the same 8-byte
// key, after checking that OpenSSL can supply RC4 at all.
ZORV_BENCH(rc4) {
    constexpr size_t kSize = 64u << 20;
    std::vector<uint8_t> buffer(kSize);
    for (size_t i = 0; i < kSize; ++i) buffer[i] = static_cast<uint8_t>(i * 131u);
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    testsupport::OpensslRc4Cipher openssl;
    if (!openssl.available()) throw std::runtime_error("OpenSSL legacy provider with RC4 is not available");

    const double ours = bench::TimePerCall([&] { Rc4::rc4_encrypt(key, buffer.data(), 8, kSize); }, 0.5, 3);
    const double anchor = bench::TimePerCall([&] { openssl.Apply(key, 8, buffer.data(), kSize); }, 0.5, 3);
    // Comes to 64, so a call taking 0.25 s is reported as 256 MiB/s.
    const double mib = static_cast<double>(kSize) / (1 << 20);
    bench::Report("Rc4 64 MiB throughput", mib / ours, "OpenSSL RC4", mib / anchor, "MiB/s", bench::Kind::Rate);
}
