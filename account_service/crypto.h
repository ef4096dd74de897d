// The secrets of the account service and how they are kept: bearer tokens, device codes
// and CSRF values are random and travel only to their owner; the service stores bearer
// tokens and device codes as SHA-256 digests and passwords as argon2id hashes, and
// compares secrets in constant time.
//
// Every function is thread-safe. init_crypto() must have run once before any other.
#pragma once

#include <string>
#include <string_view>

namespace drillwise::account_service {

// Initialises libsodium. Raises std::runtime_error when it cannot (no entropy source).
void init_crypto();

// `n` bytes from the system's secure random source, URL-safe Base64 without padding
// (32 bytes give 43 characters).
std::string random_token(size_t n = 32);

// `n` random bytes as 2n lowercase hexadecimal digits.
std::string random_hex(size_t n = 16);

// SHA-256 of `data` as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view data);

// True when the two texts are equal; the time taken depends only on their lengths.
bool equal_constant_time(std::string_view a, std::string_view b);

// An argon2id hash of `password` in libsodium's self-describing text form (salt and cost
// included). Slow on purpose (tens of milliseconds, 64 MiB). Raises std::runtime_error
// when memory runs out.
std::string hash_password(std::string_view password);

// True when `password` matches `hash` (a text made by hash_password). An empty or
// malformed hash never matches, but costs the same time as a real check so that a
// missing user is not told apart from a wrong password by timing.
bool verify_password(std::string_view password, const std::string& hash);

// A new one-time password for an operator-created user: 20 characters from an
// unambiguous alphabet in groups of five ("abcde-fghjk-..."), about 100 bits.
std::string new_password();

// User codes: 8 letters from "BCDFGHJKLMNPQRSTVWXZ" (no vowels, so no words; nothing
// that reads as a digit), shown as "BCDF-GHJK". About 34 bits; guessing is held back
// by the rate limit on code attempts and by the codes' short life.
std::string new_user_code();
// The stored form of what a user typed: letters upper-cased, blanks and dashes dropped.
// Returns "" when the result is not 8 letters of the code alphabet.
std::string normalize_user_code(std::string_view typed);
// "BCDFGHJK" -> "BCDF-GHJK".
std::string format_user_code(std::string_view normalized);

}  // namespace drillwise::account_service
