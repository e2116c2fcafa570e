#pragma once
// OpenSSL's RC4 (legacy provider), the reference our cipher is checked and measured against.
#include <cstddef>
#include <cstdint>

namespace testsupport {

// Enciphers data in place with OpenSSL; false when the legacy provider is not available.
bool OpensslRc4(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length);

}  // namespace testsupport
