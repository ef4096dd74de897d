/*
 * Makes one random token per process and compares candidates with it. Both public functions go
 * through the same static value, so whichever runs first creates it.
 */
#include "app/web/local_action.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace drillwise::web {

namespace {

std::string _make_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no secure random source for the local action token");
    unsigned char b64[64];
    // 32 bytes encode to 44 characters including one "=", plus a closing NUL that n does not
    // count, so 64 bytes are enough.
    int n = EVP_EncodeBlock(b64, bytes, sizeof bytes);
    std::string token(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
    for (auto& c : token) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    while (!token.empty() && token.back() == '=') token.pop_back();
    return token;
}

}  // namespace

const std::string& local_action_token() {
    // Initialisation runs once even when threads arrive together. If _make_token throws, the next
    // call tries again.
    static const std::string token = _make_token();
    return token;
}

bool local_action_token_matches(std::string_view candidate) {
    const std::string& token = local_action_token();
    // The length is public (always 43); only the content is compared in constant time.
    if (candidate.size() != token.size()) return false;
    return CRYPTO_memcmp(candidate.data(), token.data(), token.size()) == 0;
}

}  // namespace drillwise::web
