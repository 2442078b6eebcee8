// The pronunciation dictionary and text-to-IPA for the fast voice.
#include "commands/speech/fast_g2p.hpp"

#include <array>
#include <functional>
#include <unordered_set>

#include "commands/speech/text_chars.hpp"

namespace vernaco::commands::fast_g2p {

namespace {

using speech::is_alphabetic;
using vernaco::next_code_point;

// The number is stored in SymInfo and cast back in render. Plain copies a fixed IPA string,
// Unknown writes nothing, and the others choose their sound from the stress or the neighbouring
// sounds.
enum class Kind : std::uint8_t { Unknown, Plain, AH, ER, IY, UW, T, D };

struct Render {
  std::string_view symbol;
  Kind kind;
  const char* ipa;
};

// ARPAbet without its stress digit, to IPA. AH, ER, IY and UW look at the
// stress, T and D at the flap.
constexpr Render kRender[] = {
    {"AA", Kind::Plain, "ɑː"}, {"AE", Kind::Plain, "æ"}, {"AH", Kind::AH, ""},     {"AO", Kind::Plain, "ɔː"},
    {"AW", Kind::Plain, "aʊ"}, {"AY", Kind::Plain, "aɪ"}, {"EH", Kind::Plain, "ɛ"}, {"ER", Kind::ER, ""},
    {"EY", Kind::Plain, "eɪ"}, {"IH", Kind::Plain, "ɪ"}, {"IY", Kind::IY, ""},     {"OW", Kind::Plain, "oʊ"},
    {"OY", Kind::Plain, "ɔɪ"}, {"UH", Kind::Plain, "ʊ"}, {"UW", Kind::UW, ""},     {"B", Kind::Plain, "b"},
    {"CH", Kind::Plain, "tʃ"}, {"D", Kind::D, ""},       {"DH", Kind::Plain, "ð"}, {"F", Kind::Plain, "f"},
    {"G", Kind::Plain, "ɡ"},   {"HH", Kind::Plain, "h"}, {"JH", Kind::Plain, "dʒ"}, {"K", Kind::Plain, "k"},
    {"L", Kind::Plain, "l"},   {"M", Kind::Plain, "m"},  {"N", Kind::Plain, "n"},  {"NG", Kind::Plain, "ŋ"},
    {"P", Kind::Plain, "p"},   {"R", Kind::Plain, "ɹ"},  {"S", Kind::Plain, "s"},  {"SH", Kind::Plain, "ʃ"},
    {"T", Kind::T, ""},        {"TH", Kind::Plain, "θ"}, {"V", Kind::Plain, "v"},  {"W", Kind::Plain, "w"},
    {"Y", Kind::Plain, "j"},   {"Z", Kind::Plain, "z"},  {"ZH", Kind::Plain, "ʒ"},
};

// Spoken without stress marks and with reduced vowels.
const std::unordered_set<std::string_view>& function_words() {
  static const std::unordered_set<std::string_view> words = {
      "a",     "i",     "an",    "of",    "to",    "in",    "on",   "at",   "or",    "by",   "as",   "is",  "be",
      "am",    "it",    "he",    "we",    "my",    "so",    "if",   "do",   "us",    "me",   "no",   "the", "and",
      "but",   "for",   "was",   "are",   "its",   "she",   "you",  "him",  "her",   "his",  "our",  "did", "has",
      "had",   "can",   "who",   "not",   "from",  "with",  "were", "been", "they",  "your", "than", "does", "have",
      "will",  "that",  "then",  "them",  "whom",  "into",  "onto", "upon", "their", "would", "could", "there",
      "should"};
  return words;
}

// The symbols the rules themselves produce, interned up front so a built
// Frontend never changes.
constexpr std::string_view kRuleSymbols[] = {"CH", "AY1", "SH", "TH", "F",   "K",   "NG",  "W",   "N",   "R",  "UW1",
                                             "IY1", "EY1", "OW1", "AW1", "OY1", "AO1", "AA1", "ER1", "AE1", "B",  "S",
                                             "D",   "EH1", "JH",  "G",   "HH",  "AY1", "IH1", "L",   "M",   "P",  "T",
                                             "AH1", "V",   "Y",   "IY0", "Z",   "IH0", "AE0", "EY0", "IY0", "OW0", "UW0",
                                             "AW0", "OY0", "AO0", "AA0", "ER0", "EH0", "AY0", "AH0"};

bool is_space(char32_t c) { return is_unicode_space(c); }

bool is_mark(char32_t c) { return c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?'; }

bool is_letter(char32_t c) {
  // Setting bit 0x20 folds case, so A (0x41) becomes a (0x61) and one range test does for both.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return c >= 0xAA && is_alphabetic(c);
}

// Splits at runs of white space, calling `fn` for each field.
template <class F>
void for_each_field(std::string_view s, F&& fn) {
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    // next_code_point moves i past the character, so its first byte is remembered here: a field
    // must end before a white space character that may be several bytes long.
    const std::size_t at = i;
    const char32_t c = next_code_point(s, i);
    if (is_space(c)) {
      if (start != std::string_view::npos) fn(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) fn(s.substr(start));
}

}  // namespace

std::size_t Frontend::Hash::operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }

Frontend::Sym Frontend::intern(std::string_view symbol) {
  if (auto it = symbol_ids_.find(symbol); it != symbol_ids_.end()) return it->second;
  SymInfo info;
  info.text = symbol;
  std::string_view base = symbol;
  // AH0 becomes base AH with stress 0, and only the base is sought in the table. A trailing digit
  // is also how render recognises a vowel.
  if (!symbol.empty() && symbol.back() >= '0' && symbol.back() <= '9') {
    info.ends_digit = true;
    info.stress = symbol.back();
    base.remove_suffix(1);
  }
  for (const Render& r : kRender) {
    if (r.symbol != base) continue;
    info.kind = static_cast<std::uint8_t>(r.kind);
    info.ipa = r.ipa;
    break;
  }
  info.voiceless = symbol == "P" || symbol == "T" || symbol == "K" || symbol == "F" || symbol == "TH";
  info.sibilant = symbol == "S" || symbol == "Z" || symbol == "SH" || symbol == "ZH" || symbol == "CH" || symbol == "JH";
  info.is_t_or_d = symbol == "T" || symbol == "D";
  // The id is the index in symbols_, so it is taken before the push, and entries may only be
  // appended, never moved or removed.
  const Sym id = static_cast<Sym>(symbols_.size());
  symbols_.push_back(info);
  symbol_ids_.emplace(std::string(symbol), id);
  return id;
}

// Every symbol the rules produce is interned by the constructor; the empty
// symbol (first of all, rendering nothing) stands in should one be missing.
Frontend::Sym Frontend::known(std::string_view symbol) const {
  auto it = symbol_ids_.find(symbol);
  return it == symbol_ids_.end() ? 0 : it->second;
}

Frontend::Frontend(std::string_view text) {
  words_.reserve(135'000);
  // Must come first: it gives the empty symbol id 0, which known returns for a symbol it can't
  // find.
  intern("");
  // Repeats in the list do no harm, since intern returns the id it already gave. A symbol that
  // pronounce adds must be listed there, or known turns it into the silent empty symbol unless the
  // dictionary happens to contain it.
  for (std::string_view s : kRuleSymbols) intern(s);
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  // A text that ends in a newline yields one more, empty line at pos == size, where the break
  // below ends the loop. A last line without a newline is still read.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    fields.clear();
    for_each_field(line, [&](std::string_view f) { fields.push_back(f); });
    if (last && line.empty() && fields.empty()) break;
    // Alternate pronunciations, read(2), are left out: the first one wins.
    if (fields.size() < 2 || fields[0].find('(') != std::string_view::npos) continue;
    // to_ipa lower-cases words with the same function, so both sides agree on the key.
    std::string key = unicode_full_lower(fields[0]);
    if (words_.find(key) != words_.end()) continue;
    // The symbols of all words lie end to end in arena_, and an entry is a slice of it, so the
    // offset is taken before the pushes. With the arena empty, HELLO HH AH0 L OW1 gets offset 0
    // and length 4, and the next word starts at 4.
    const Entry e{static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(fields.size() - 1)};
    for (std::size_t k = 1; k < fields.size(); ++k) arena_.push_back(intern(fields[k]));
    words_.emplace(std::move(key), e);
  }
}

// Exact look-up without the suffix rules: the word must already be lower case, and an unlisted one
// gives nothing.
std::optional<std::vector<std::string>> Frontend::lookup(std::string_view word) const {
  auto it = words_.find(word);
  if (it == words_.end()) return std::nullopt;
  std::vector<std::string> out;
  for (std::uint32_t k = 0; k < it->second.length; ++k) out.push_back(symbols_[arena_[it->second.offset + k]].text);
  return out;
}

// Tries the dictionary, then a listed stem plus a suffix, and last sound_out. The contents of out
// are replaced, not added to, and false means there is nothing to say.
bool Frontend::pronounce(std::string_view core, std::vector<Sym>& out) const {
  out.clear();
  const auto take = [&](std::string_view w) {
    auto it = words_.find(w);
    if (it == words_.end()) return false;
    out.assign(arena_.begin() + it->second.offset, arena_.begin() + it->second.offset + it->second.length);
    return true;
  };
  if (take(core)) return true;

  static constexpr std::array<std::string_view, 6> kSuffixes = {"'s", "s", "'d", "ed", "ing", "ly"};
  std::string candidate;
  for (std::string_view suffix : kSuffixes) {
    if (!core.ends_with(suffix) || core.size() - suffix.size() < 2) continue;
    const std::string_view stem = core.substr(0, core.size() - suffix.size());
    const bool verb = suffix == "ed" || suffix == "ing";
    bool found = take(stem);
    // Restores a dropped e: if baking is unlisted and bak is too, bake is tried.
    if (!found && verb) {
      candidate.assign(stem);
      candidate += 'e';
      found = take(candidate);
    }
    // Undoes a doubled last letter: running leaves runn, which is then tried as run.
    if (!found && verb && stem.size() > 2) {
      const char a = stem[stem.size() - 1], b = stem[stem.size() - 2];
      if (a == b && ((a | 0x20) >= 'a' && (a | 0x20) <= 'z')) found = take(stem.substr(0, stem.size() - 1));
    }
    if (!found) continue;
    const SymInfo* last = out.empty() ? nullptr : &symbols_[out.back()];
    const bool voiceless = last && last->voiceless, sibilant = last && last->sibilant;
    if (suffix == "'s" || suffix == "s") {
      // The plural sound follows the stem's last sound: bus takes IH0 Z, cat takes S and dog takes
      // Z.
      if (sibilant) out.push_back(known("IH0")), out.push_back(known("Z"));
      else out.push_back(known(voiceless ? "S" : "Z"));
    } else if (suffix == "'d") {
      out.push_back(known("D"));
    } else if (suffix == "ed") {
      // Tested before voiceless, because T is voiceless too: want takes IH0 D, while walk takes T
      // and play takes D.
      if (last && last->is_t_or_d) out.push_back(known("IH0")), out.push_back(known("D"));
      else out.push_back(known(voiceless ? "T" : "D"));
    } else if (suffix == "ing") {
      out.push_back(known("IH0"));
      out.push_back(known("NG"));
    } else {
      out.push_back(known("L"));
      out.push_back(known("IY0"));
    }
    return true;
  }
  for (const std::string& s : sound_out(core)) out.push_back(known(s));
  return !out.empty();
}

void Frontend::render(const std::vector<Sym>& pron, bool function_word, std::string& out) const {
  const std::size_t n = pron.size();
  for (std::size_t i = 0; i < n; ++i) {
    const SymInfo& s = symbols_[pron[i]];
    // The mark goes directly before the vowel, not at the start of the syllable: HH AH0 L OW1
    // becomes həlˈoʊ. Function words get none.
    if (!function_word && s.stress == '1') out += "ˈ";
    if (!function_word && s.stress == '2') out += "ˌ";
    switch (static_cast<Kind>(s.kind)) {
      case Kind::Unknown: break;
      case Kind::Plain: out += s.ipa; break;
      case Kind::AH: {
        // A function word's AH is reduced whatever its stress, so AH1 V for "of" becomes əv.
        const bool reduced = s.stress == '0' || (function_word && s.ends_digit);
        if (!reduced) {
          out += "ʌ";
          break;
        }
        bool later_primary = false;
        for (std::size_t k = i + 1; k < n && !later_primary; ++k) later_primary = symbols_[pron[k]].stress == '1';
        // As the word's first sound it turns to ɐ when a primary stress follows: AH0 B AW1 T gives
        // ɐbˈaʊt. Elsewhere, or alone, it is ə.
        out += i == 0 && n >= 2 && later_primary ? "ɐ" : "ə";
        break;
      }
      case Kind::ER: out += s.stress == '0' ? "ɚ" : "ɜː"; break;
      case Kind::IY: out += s.stress == '0' ? "i" : "iː"; break;
      case Kind::UW: out += s.stress == '0' ? "u" : "uː"; break;
      case Kind::T:
      case Kind::D: {
        // A flap between a vowel and an unstressed vowel: water, city.
        const bool flap = i > 0 && symbols_[pron[i - 1]].ends_digit && i + 1 < n && symbols_[pron[i + 1]].stress == '0';
        out += flap ? "ɾ" : (static_cast<Kind>(s.kind) == Kind::T ? "t" : "d");
        break;
      }
    }
  }
}

void Frontend::say_word(const std::string& word, std::string& out, std::vector<Sym>& scratch) const {
  std::string_view core = word;
  while (!core.empty() && core.front() == '\'') core.remove_prefix(1);
  while (!core.empty() && core.back() == '\'') core.remove_suffix(1);
  // Returns before the space is added, so a word with no pronunciation leaves no trace in out.
  if (!pronounce(core, scratch)) return;
  // Words bring their own separating space, which is why to_ipa copies no white space from the
  // text.
  if (!out.empty() && out.back() != ' ') out += ' ';
  render(scratch, function_words().count(word) > 0, out);
}

std::string Frontend::to_ipa(std::string_view text) const {
  std::u32string cs;
  std::vector<std::uint32_t> at;  // byte offset of each character, and the end
  cs.reserve(text.size());
  at.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    at.push_back(static_cast<std::uint32_t>(i));
    cs += next_code_point(text, i);
  }
  at.push_back(static_cast<std::uint32_t>(text.size()));
  const std::size_t n = cs.size();
  const auto letter_at = [&](std::size_t k) { return k < n && is_letter(cs[k]); };

  std::string out;
  out.reserve(text.size() * 2);
  std::vector<Sym> scratch;
  std::string word;
  std::size_t k = 0;
  while (k < n) {
    const char32_t c = cs[k];
    // The word loop below already takes in such apostrophes, so a piece starts with one only after
    // a number's ending, as in 1st's.
    const bool inner_apostrophe = c == '\'' && k > 0 && letter_at(k - 1) && letter_at(k + 1);
    if (is_letter(c) || inner_apostrophe) {
      const std::size_t start = k++;
      while (k < n && (is_letter(cs[k]) || (cs[k] == '\'' && letter_at(k + 1)))) ++k;
      say_word(unicode_full_lower(text.substr(at[start], at[k] - at[start])), out, scratch);
    } else if (c >= '0' && c <= '9') {
      const std::size_t start = k++;
      // A point or comma belongs to the number only when a digit follows: "1,250." is read as
      // 1,250 and the last point is left to the mark branch.
      while (k < n && ((cs[k] >= '0' && cs[k] <= '9') || ((cs[k] == '.' || cs[k] == ',') && k + 1 < n && cs[k + 1] >= '0' && cs[k + 1] <= '9')))
        ++k;
      if (k + 1 < n) {
        const char32_t a = cs[k] | 0x20, b = cs[k + 1] | 0x20;
        const bool ending = cs[k] < 0x80 && cs[k + 1] < 0x80 &&
                            ((a == 's' && b == 't') || (a == 'n' && b == 'd') || (a == 'r' && b == 'd') || (a == 't' && b == 'h'));
        // The ending stays with the number, so 21st goes to number_words whole. When another
        // letter follows, as in 5those, the letters are left to be read as a word.
        if (ending && !letter_at(k + 2)) k += 2;
      }
      const std::string words = number_words(text.substr(at[start], at[k] - at[start]));
      for_each_field(words, [&](std::string_view w) { say_word(std::string(w), out, scratch); });
    } else if (is_mark(c)) {
      out += static_cast<char>(c);
      ++k;
    } else {
      // Any other character is dropped, though it still separates the words on either side.
      if (c == '$') say_word("dollars", out, scratch);
      else if (c == '%') say_word("percent", out, scratch);
      else if (c == '&') say_word("and", out, scratch);
      ++k;
    }
  }

  // A mark is always followed by white space, another mark or the end.
  bool tidy = true;
  // Looks first, so tidy text is returned without building a second string. Testing single bytes
  // is enough, since the bytes of a multi-byte UTF-8 character are 0x80 or above and can't equal a
  // mark.
  for (std::size_t i = 0; i + 1 < out.size() && tidy; ++i)
    tidy = !(is_mark(static_cast<unsigned char>(out[i])) && out[i + 1] != ' ' && !is_mark(static_cast<unsigned char>(out[i + 1])));
  if (tidy) return out;
  std::string spaced;
  spaced.reserve(out.size() + 8);
  for (std::size_t i = 0; i < out.size(); ++i) {
    spaced += out[i];
    if (is_mark(static_cast<unsigned char>(out[i])) && i + 1 < out.size() && out[i + 1] != ' ' &&
        !is_mark(static_cast<unsigned char>(out[i + 1])))
      spaced += ' ';
  }
  return spaced;
}

std::vector<std::int64_t> ipa_to_ids(std::string_view ipa, const PhonemeMap& map) {
  std::vector<std::int64_t> ids;
  if (map.empty()) return ids;
  // An upper bound: each character takes at least one byte and gives at most two ids, plus the
  // start and the end.
  ids.reserve(ipa.size() * 2 + 2);
  const auto find = [&](char32_t c) -> const std::int64_t* {
    auto it = map.find(c);
    return it == map.end() ? nullptr : &it->second;
  };
  const std::int64_t* start = find('^');
  const std::int64_t* end = find('$');
  const std::int64_t* pad = find('_');
  if (start) ids.push_back(*start);
  for (std::size_t i = 0; i < ipa.size();) {
    const std::int64_t* id = find(next_code_point(ipa, i));
    if (!id) continue;
    ids.push_back(*id);
    // The pad follows each mapped sound but not the start, and an unmapped character is dropped
    // together with its pad. If the map gives ^ 1, _ 0, $ 2 and a 14, the text "a" becomes 1 14 0
    // 2.
    if (pad) ids.push_back(*pad);
  }
  if (end) ids.push_back(*end);
  return ids;
}

}  // namespace vernaco::commands::fast_g2p
