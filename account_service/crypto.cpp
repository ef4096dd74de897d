/*
 * Makes, hashes and compares the service's secrets, using libsodium for randomness and passwords
 * and OpenSSL for SHA-256. Random tokens are long enough for a plain digest to serve as their
 * lookup key, while passwords get a salted, slow hash. User codes have one stored form, eight
 * capitals without a dash, which both new_user_code and normalize_user_code produce and
 * format_user_code splits for display.
 */
#include "account_service/crypto.h"

#include <openssl/sha.h>
#include <sodium.h>

#include <stdexcept>

namespace drillwise::account_service {

namespace {

constexpr std::string_view USER_CODE_ALPHABET = "BCDFGHJKLMNPQRSTVWXZ";
// Leaves out i, l, o, 0 and 1, which are easily mistaken for one another. That leaves 31
// characters.
constexpr std::string_view PASSWORD_ALPHABET = "abcdefghjkmnpqrstuvwxyz23456789";
constexpr size_t USER_CODE_LENGTH = 8;

std::string _to_hex(const unsigned char* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

// A uniformly chosen character of `alphabet` (no modulo bias: randombytes_uniform).
char _pick(std::string_view alphabet) {
    return alphabet[randombytes_uniform(static_cast<uint32_t>(alphabet.size()))];
}

}  // namespace

void init_crypto() {
    // sodium_init returns 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string random_token(size_t n) {
    std::string raw(n, '\0');
    randombytes_buf(raw.data(), n);
    // The encoded length includes the terminating NUL: 32 bytes need 44, and the resize below cuts
    // the text to 43.
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), n,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.find('\0'));
    // The raw bytes are equivalent to the token, so they are wiped before the memory is released.
    sodium_memzero(raw.data(), raw.size());
    return out;
}

std::string random_hex(size_t n) {
    std::string raw(n, '\0');
    randombytes_buf(raw.data(), n);
    return _to_hex(reinterpret_cast<const unsigned char*>(raw.data()), n);
}

std::string sha256_hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return _to_hex(digest, sizeof digest);
}

bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // An empty view may hold a null pointer, so it is answered without calling sodium_memcmp.
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_password(std::string_view password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool verify_password(std::string_view password, const std::string& hash) {
    // A fixed hash of a random text stands in for a missing one, so that the work done
    // is the same whether or not the user exists.
    static const std::string stand_in = hash_password(random_token());
    // Other hash formats, and texts too long for libsodium's buffer size, are treated like a
    // missing hash.
    bool usable = hash.rfind("$argon2id$", 0) == 0 && hash.size() < crypto_pwhash_STRBYTES;
    const std::string& checked = usable ? hash : stand_in;
    bool ok = crypto_pwhash_str_verify(checked.c_str(), password.data(), password.size()) == 0;
    return ok && usable;
}

std::string new_password() {
    std::string out;
    for (int group = 0; group < 4; ++group) {
        if (group) out += '-';
        for (int i = 0; i < 5; ++i) out += _pick(PASSWORD_ALPHABET);
    }
    return out;
}

std::string new_user_code() {
    std::string out;
    for (size_t i = 0; i < USER_CODE_LENGTH; ++i) out += _pick(USER_CODE_ALPHABET);
    return out;
}

// "bcdf-ghjk" becomes "BCDFGHJK". A character outside the alphabet or a ninth letter ends the loop
// at once, so long input is not read to its end.
std::string normalize_user_code(std::string_view typed) {
    std::string out;
    for (char c : typed) {
        if (c == '-' || c == ' ' || c == '\t') continue;
        char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (USER_CODE_ALPHABET.find(up) == std::string_view::npos) return "";
        out += up;
        if (out.size() > USER_CODE_LENGTH) return "";
    }
    return out.size() == USER_CODE_LENGTH ? out : "";
}

std::string format_user_code(std::string_view normalized) {
    // Any other length comes back unchanged, which also keeps substr(4) within range.
    if (normalized.size() != USER_CODE_LENGTH) return std::string(normalized);
    return std::string(normalized.substr(0, 4)) + "-" + std::string(normalized.substr(4));
}

}  // namespace drillwise::account_service
