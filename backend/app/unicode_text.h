// The Unicode text rules the system applies to outside text: trimming white space, lower
// case, and "letter or digit in any script". Malformed UTF-8 never raises; each bad byte
// is treated as a character that is neither space, letter nor digit.
#pragma once

#include <string>
#include <string_view>

namespace drillwise::text {

// True for the code points that count as white space when trimming: ASCII blanks and
// controls \t \n \v \f \r, U+001C..U+001F, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_space(char32_t cp);

// True for letters (categories L*) and digits or other numbers (N*) of any script.
bool is_letter_or_digit(char32_t cp);

// `text` without white space at either end.
std::string trim(std::string_view text);

// `text` without ASCII blanks (space, \t \n \v \f \r) at either end: for numbers and
// codes typed into forms, where only ordinary blanks are allowed around the value.
std::string_view trim_ascii_blanks(std::string_view text);

// `text` with only the ASCII letters A-Z lowered: for file extensions, host names and
// other protocol tokens, which compare without regard to ASCII case.
std::string ascii_lower(std::string_view text);

// `text` in Unicode lower case (İ becomes i with a combining dot; a capital sigma at the
// end of a word becomes the final sigma). Bad bytes are kept as they are.
std::string lower(std::string_view text);

// The number of code points in `text` (a bad byte counts as one).
size_t length(std::string_view text);

// True when `text` is well-formed UTF-8 (no stray or overlong bytes, no surrogates, no
// code point above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The first `n` code points of `text` (a bad byte counts as one).
std::string prefix(std::string_view text, size_t n);

// Calls `fn(cp, begin, length)` for each code point of `text`; a bad byte is passed as
// U+FFFD with length 1.
template <class F>
void for_each_code_point(std::string_view text, F&& fn);

// ---- implementation ---------------------------------------------------------------------

// Decodes one code point at text[i]; returns its length (1 for a bad byte, cp = U+FFFD).
size_t decode_one(std::string_view text, size_t i, char32_t& cp);

template <class F>
void for_each_code_point(std::string_view text, F&& fn) {
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        size_t len = decode_one(text, i, cp);
        fn(cp, i, len);
        i += len;
    }
}

}  // namespace drillwise::text
