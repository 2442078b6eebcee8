#pragma once
// The one place that knows UTF-8: validation with the standard library's
// error texts, code point decoding and encoding, the lossy conversions of
// raw bytes (file names, environment, archive entries) and the Unicode
// helpers the library needs (white space, simple lower case).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vernaco {

// The error of every reader that insists on UTF-8 text.
inline constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";

bool is_valid_utf8(std::string_view bytes);

// Why `bytes` is not UTF-8, in the standard library's words ("invalid utf-8
// sequence of 1 bytes from index 2"), or nullopt when it is.
std::optional<std::string> utf8_error_text(std::string_view bytes);

// Decodes the code point at `i`: its value and byte length, or -1 (length 1)
// for an invalid sequence. `i` must be inside `s`.
long decode_utf8(std::string_view s, std::size_t i, std::size_t& len);
void append_utf8(std::string& out, std::uint32_t cp);
// The code point at `i`, advancing `i` past it; an invalid sequence
// (overlong, a surrogate, past U+10FFFF, cut short) gives U+FFFD and
// advances one byte, as decode_utf8 does.
char32_t next_code_point(std::string_view s, std::size_t& i);
// Code points of UTF-8 text; each invalid byte counts as one.
std::size_t code_points(std::string_view s);

// How invalid bytes turn into U+FFFD. The two rules give different texts for
// a broken multi-byte sequence, and each has stored names that rely on it.
enum class Lossy {
  // One U+FFFD for the longest valid prefix of a broken sequence (the
  // standard's "maximal subpart"): backups, sync folders, archive entries.
  MaximalSubpart,
  // One U+FFFD for every byte that does not start a valid sequence: book
  // folder names, merged files, temporary names.
  EachByte,
};
std::string lossy_utf8(std::string_view raw, Lossy rule);

// The Unicode White_Space property.
bool is_unicode_space(char32_t cp);
// Words: maximal runs of characters that are not Unicode White_Space.
std::uint32_t word_count(std::string_view text);
// Unicode White_Space trimmed from both ends (UTF-8 text).
std::string trim_unicode(std::string_view s);
// Only ASCII white space (space, tab, CR, LF, FF, VT) trimmed: the texts of
// other programs (the video encoder's and recogniser's messages).
std::string trim_ascii(std::string_view s);

// Two lower-casings, kept apart on purpose:
// - the simple mapping, one code point for one, which the stored orders and
//   keys of series, glossaries and sync folders were made with (invalid
//   bytes become U+FFFD);
std::string unicode_lower(std::string_view s);
// - the full mapping (one character may become several, "İ" gives "i̇"),
//   locale-independent: account e-mails and the speech front end.
std::string unicode_full_lower(std::string_view s);

}  // namespace vernaco
