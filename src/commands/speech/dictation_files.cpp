/*
 * Decides whether a model's token list and ONNX files have a form the recogniser can parse,
 * without calling the library. The token check splits each line into fields. The model check walks
 * protobuf fields with Wire: next_field reads a key and steps over scalar values, while the caller
 * must read or skip the bytes of a length-delimited field before asking for the next one. Metadata
 * entries are gathered into a map, which for an encoder is then tested key by key. A malformed or
 * truncated field rejects the file.
 */
#include "commands/speech/dictation_files.hpp"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vernaco::commands::dictation {

namespace {

constexpr std::string_view kSpace = " \t\n\r\f\v";

bool is_int32(std::string_view s) {
  // from_chars accepts a minus but no plus, so one leading plus is dropped by hand: +7 passes and
  // ++7 does not.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return false;
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

bool is_count(std::string_view s) {
  // With nine digits at most, the largest value is 999999999, which fits 32 bits.
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos && s.size() <= 9;
}

bool is_count_list(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t at = 0;;) {
    const std::size_t comma = s.find(',', at);
    std::string_view part = s.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    const auto b = part.find_first_not_of(kSpace);
    // An empty part fails, so 1,,2 is refused and so is a list that ends in a comma. Spaces round
    // a part are trimmed, so 1, 2 passes.
    if (b == std::string_view::npos) return false;
    part = part.substr(b, part.find_last_not_of(kSpace) - b + 1);
    if (!is_int32(part)) return false;
    if (comma == std::string_view::npos) return true;
    at = comma + 1;
  }
}

// Reads a protobuf message from a file without holding it: fields are
// walked and skipped by their lengths.
class Wire {
 public:
  explicit Wire(const std::filesystem::path& p) : in_(p, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<std::uint64_t>(in_.tellg());
      in_.seekg(0);
    }
  }
  bool ok() const { return static_cast<bool>(in_); }
  std::uint64_t pos() const { return pos_; }
  std::uint64_t size() const { return size_; }

  std::optional<std::uint64_t> varint(std::uint64_t end) {
    std::uint64_t v = 0;
    // Seven bits per byte, lowest group first, for at most ten bytes: AC 02 gives 44 + (2 << 7) =
    // 300.
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= end) return std::nullopt;
      const int c = in_.get();
      if (c == EOF) return std::nullopt;
      ++pos_;
      v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
      if (!(c & 0x80)) return v;
    }
    return std::nullopt;
  }
  bool skip(std::uint64_t n, std::uint64_t end) {
    // pos_ never passes end, so this subtraction can't wrap, whereas pos_ + n could overflow for a
    // huge claimed length.
    if (n > end - pos_) return false;
    pos_ += n;
    in_.seekg(static_cast<std::streamoff>(pos_));
    return static_cast<bool>(in_);
  }
  std::optional<std::string> bytes(std::uint64_t n, std::uint64_t end) {
    // The 1 MiB cap keeps a corrupt length from causing a huge allocation; a longer key or value
    // rejects the file.
    if (n > end - pos_ || n > (1u << 20)) return std::nullopt;
    std::string s(n, '\0');
    if (!in_.read(s.data(), static_cast<std::streamsize>(n))) return std::nullopt;
    pos_ += n;
    return s;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0, pos_ = 0;
};

struct Field {
  std::uint64_t number = 0;
  int wire = 0;
  std::uint64_t length = 0;  // of a length-delimited field; its bytes follow
};

// The next field's key, and for length-delimited fields their length; other
// kinds are skipped here. Nothing when the bytes are not a field.
std::optional<Field> next_field(Wire& w, std::uint64_t end) {
  // The key packs the field number above a three-bit wire type: 0x72 is 114, so number 14, type 2.
  const auto key = w.varint(end);
  if (!key || (*key >> 3) == 0) return std::nullopt;
  Field f{*key >> 3, static_cast<int>(*key & 7), 0};
  switch (f.wire) {
    case 0:
      if (!w.varint(end)) return std::nullopt;
      return f;
    case 1:
      if (!w.skip(8, end)) return std::nullopt;
      return f;
    case 5:
      if (!w.skip(4, end)) return std::nullopt;
      return f;
    case 2: {
      const auto n = w.varint(end);
      if (!n || *n > end - w.pos()) return std::nullopt;
      f.length = *n;
      return f;
    }
    default:
      return std::nullopt;
  }
}

// One metadata entry: its key (field 1) and value (field 2).
bool read_entry(Wire& w, std::uint64_t end, std::map<std::string, std::string>& out) {
  std::string key, value;
  while (w.pos() < end) {
    const auto f = next_field(w, end);
    if (!f) return false;
    if (f->wire != 2) continue;
    if (f->number == 1 || f->number == 2) {
      auto b = w.bytes(f->length, end);
      if (!b) return false;
      (f->number == 1 ? key : value) = std::move(*b);
    } else if (!w.skip(f->length, end)) {
      return false;
    }
  }
  // A repeated key keeps its last value. An entry without a value stores an empty one, which the
  // checks on required keys refuse.
  out[key] = value;
  return true;
}

}  // namespace

bool tokens_file_readable(const std::filesystem::path& tokens) {
  std::ifstream in(tokens, std::ios::binary);
  if (!in) return false;
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    std::string_view rest(line);
    std::vector<std::string_view> fields;
    while (true) {
      const auto b = rest.find_first_not_of(kSpace);
      if (b == std::string_view::npos) break;
      rest.remove_prefix(b);
      const auto e = rest.find_first_of(kSpace);
      fields.push_back(rest.substr(0, e));
      if (e == std::string_view::npos) break;
      rest.remove_prefix(e);
    }
    if (fields.size() > 2) return false;
    // A lone field passes whatever it holds; of two, the second must be the number.
    if (fields.size() == 2 && !is_int32(fields[1])) return false;
    if (!fields.empty()) any = true;
  }
  // getline also stops on a read error, and only eof tells that the whole file was seen.
  return any && in.eof();
}

bool model_file_readable(const std::filesystem::path& model, bool encoder) {
  Wire w(model);
  if (!w.ok() || w.size() == 0) return false;
  const std::uint64_t end = w.size();
  bool graph = false, version = false;
  std::map<std::string, std::string> meta;
  while (w.pos() < end) {
    const auto f = next_field(w, end);
    if (!f) return false;
    if (f->number == 1 && f->wire == 0) version = true;  // ir_version
    if (f->wire != 2) continue;
    // The graph is noted and then skipped by its length, so its weights are never held in memory.
    if (f->number == 7) graph = true;
    if (f->number == 14) {  // metadata_props
      // next_field has left the position at the entry's first byte, so this sum is the entry's
      // end.
      if (!read_entry(w, w.pos() + f->length, meta)) return false;
    } else if (!w.skip(f->length, end)) {
      return false;
    }
  }
  if (!graph || !version) return false;
  if (!encoder) return true;
  for (const char* key : {"n_mels", "n_text_layer", "n_text_ctx", "n_text_state", "n_vocab", "sot", "eot", "blank_id",
                          "translate", "transcribe", "is_multilingual", "no_timestamps", "no_speech"}) {
    const auto it = meta.find(key);
    if (it == meta.end() || !is_count(it->second)) return false;
  }
  const auto seq = meta.find("sot_sequence");
  if (seq == meta.end() || !is_count_list(seq->second)) return false;
  // The loop above proved the key present, so this look-up inserts nothing. Any value but exactly
  // 0 demands both language lists.
  if (meta["is_multilingual"] != "0") {
    const auto tokens = meta.find("all_language_tokens");
    const auto codes = meta.find("all_language_codes");
    if (tokens == meta.end() || !is_count_list(tokens->second) || codes == meta.end() || codes->second.empty())
      return false;
  }
  return true;
}

}  // namespace vernaco::commands::dictation
