/*
 * Turns minisign text into fixed-size key and signature values and checks downloaded bytes against
 * them with libsodium. Both parsers take the same path: unwrap removes an outer Base64 layer,
 * lines_of splits the text, and the decoded bytes are cut at fixed offsets. verify passes only
 * after two signature checks, first over the data and then over the trusted comment.
 * signed_version reads a version out of that comment, so its answer can be relied on only once
 * verify has passed.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base64.hpp"

namespace vernaco::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The space at the end belongs to the prefix: parse_signature cuts exactly this length off the
// line, and the rest is the signed text.
constexpr std::string_view kTrusted = "trusted comment: ";

// The views point into the caller's text, so that text must outlive them. "a\r\nb\n\n" gives "a"
// and "b": the carriage return and the empty lines at the end go, while empty lines in between
// stay and count.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// substr shortens itself when s is shorter than p, so a short text compares unequal instead of
// throwing.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A whole file given as one Base64 text decodes to text that starts with
// the untrusted comment; anything else is taken as it stands.
std::string unwrap(std::string_view text) {
  text = trim(text);
  if (starts_with(text, kUntrusted)) return std::string(text);
  // Only a text on a single line is tried as Base64. A bare key line also decodes, but not to text
  // with the comment in front, so it comes back unchanged.
  if (text.find('\n') == std::string_view::npos) {
    if (auto decoded = base64_decode(text); decoded && starts_with(*decoded, kUntrusted)) return *decoded;
  }
  return std::string(text);
}

bool sodium_ready() {
  // The static runs sodium_init once, even with several threads calling. It returns 1 when the
  // library was already set up, which counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  std::string whole = unwrap(text);
  // The lines are views into whole, which therefore has to stay a named local until the key line
  // is decoded.
  auto lines = lines_of(whole);
  std::string_view key_line;
  if (lines.size() == 1 && !starts_with(lines[0], kUntrusted)) key_line = lines[0];
  else if (lines.size() == 2 && starts_with(lines[0], kUntrusted)) key_line = lines[1];
  else return fail(ErrorKind::Invalid, "The update key is not a minisign public key.");
  auto raw = base64_decode(trim(key_line));
  // A key is 42 bytes: a 2-byte algorithm mark, the 8-byte key id at offset 2 and the 32-byte
  // Ed25519 key at offset 10. The exact size check keeps both copies below in bounds.
  if (!raw || raw->size() != 2 + 8 + 32) return fail(ErrorKind::Invalid, "The update key is not a minisign public key.");
  if (raw->compare(0, 2, "Ed") != 0)
    return fail(ErrorKind::Invalid, "The update key uses an algorithm this program does not know.");
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

Result<Signature> parse_signature(std::string_view text) {
  const Error bad("The update's signature is not a minisign signature.", ErrorKind::Invalid);
  std::string whole = unwrap(text);
  auto lines = lines_of(whole);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) return fail(bad);
  auto raw = base64_decode(trim(lines[1]));
  // 74 bytes here: the same 10 bytes of mark and key id as in a public key, then a 64-byte
  // signature.
  if (!raw || raw->size() != 2 + 8 + 64) return fail(bad);
  Signature s;
  if (raw->compare(0, 2, "Ed") == 0) s.prehashed = false;
  else if (raw->compare(0, 2, "ED") == 0) s.prehashed = true;
  else return fail(ErrorKind::Invalid, "The update's signature uses an algorithm this program does not know.");
  std::memcpy(s.key_id.data(), raw->data() + 2, 8);
  std::memcpy(s.signature.data(), raw->data() + 10, 64);
  // Kept without trimming, since the global signature covers these bytes and one lost space would
  // make it fail.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != 64) return fail(bad);
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (!sodium_ready()) return fail("The signature check could not start.");
  // The ids are compared first so that a different key gets its own message; matching ids prove
  // nothing until the signatures below are checked.
  if (key.key_id != sig.key_id)
    return fail(ErrorKind::Corrupt, "The update was signed with a key this program does not trust.");
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int rc;
  if (sig.prehashed) {
    // For a prehashed signature the signed message is the full 64-byte BLAKE2b digest, not the
    // file, so the size must stay at the maximum.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
  }
  if (rc != 0) return fail(ErrorKind::Corrupt, "The update's signature does not match the downloaded file.");
  // The trusted comment is signed together with the file's signature.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  // The signed message is the 64 raw signature bytes followed directly by the comment, which ties
  // the comment to this one file signature.
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return fail(ErrorKind::Corrupt, "The update's signed comment does not match its signature.");
  return {};
}

std::string signed_version(std::string_view comment) {
  constexpr std::string_view kField = "version:";
  std::string found;
  int named = 0;
  // "file:x\tversion:1.2.3" yields the fields "file:x" and "version:1.2.3", so found becomes
  // "1.2.3". Two separators in a row give an empty field, which matches nothing.
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    if (starts_with(field, kField)) {
      ++named;
      found = std::string(field.substr(kField.size()));
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  // One version, written as a version is: digits first, no "v" before them.
  // A comment naming it twice, or two of them, names none for sure.
  if (named != 1 || found.empty() || found.front() < '0' || found.front() > '9') return {};
  return found;
}

}  // namespace vernaco::update
