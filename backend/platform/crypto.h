// Hashes and random identifiers over OpenSSL's libcrypto: SHA-256 digests (raw and as
// lowercase hexadecimal) and random bytes from the operating system's secure source.
// Stateless apart from the digest method, looked up once; every function is safe to
// call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace drillwise::platform {

// The SHA-256 digest of `data`'s bytes.
std::array<uint8_t, 32> sha256(std::string_view data);

// The SHA-256 digest of `data` as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view data);

// `n` bytes from the secure random source. Raises std::runtime_error when the source
// fails (it does not on a working system).
std::string secure_random_bytes(size_t n);

// A random version-4 UUID as 32 lowercase hexadecimal digits, without dashes. Raises as
// secure_random_bytes.
std::string uuid4_hex();

// `bytes` as lowercase hexadecimal digits, two per byte.
std::string hex_lower(std::string_view bytes);

}  // namespace drillwise::platform
