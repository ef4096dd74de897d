#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#ifdef __linux__
#include <sys/random.h>

#include <cerrno>
#endif

#include <stdexcept>

namespace drillwise::platform {

namespace {

// The digest is looked up once: the one-shot SHA256() looks it up in the provider store
// (under a lock) on every call, which costs as much as hashing a payload. The fetched
// method is immutable and may be shared by threads.
const EVP_MD* _sha256_method() {
    static const EVP_MD* method = [] {
        const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (!md) throw std::runtime_error("SHA-256 is not available");
        return md;
    }();
    return method;
}

}  // namespace

std::array<uint8_t, 32> sha256(std::string_view data) {
    std::array<uint8_t, 32> digest{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, _sha256_method(), nullptr) != 1 ||
        size != digest.size())
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

std::string hex_lower(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = DIGITS[b >> 4];
        out[2 * i + 1] = DIGITS[b & 0xF];
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    const auto digest = sha256(data);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string secure_random_bytes(size_t n) {
    std::string out(n, '\0');
#ifdef __linux__
    // Straight from the kernel's source: OpenSSL's generator sets itself up on first use
    // (over half a millisecond), and the server asks for its first bytes at start.
    size_t filled = 0;
    while (filled < n) {
        const ssize_t got = getrandom(out.data() + filled, n - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("the secure random source failed");
        }
        filled += static_cast<size_t>(got);
    }
#else
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("the secure random source failed");
#endif
    return out;
}

std::string uuid4_hex() {
    std::string bytes = secure_random_bytes(16);
    // Version 4 in the high nibble of byte 6, the RFC 4122 variant in the top bits of byte 8.
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
    return hex_lower(bytes);
}

}  // namespace drillwise::platform
