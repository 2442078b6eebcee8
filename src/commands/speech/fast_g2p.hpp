#pragma once
// The fast voice's English pronunciation front end: a pronunciation
// dictionary in memory, rules for words it lacks, numbers read as words, and
// the step from IPA text to one voice's symbol ids. Everything here is pure:
// a Frontend is built once and only read afterwards, from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vernaco::commands::fast_g2p {

class Frontend {
 public:
  // From the text of a CMU-style dictionary ("WORD  PH ON1 EMES" per line).
  // Never fails: lines it cannot use are skipped.
  explicit Frontend(std::string_view dictionary_text);

  // Text to one IPA string: stress marks, one space between words, the
  // sentence punctuation , . ; : ! ? kept in place.
  std::string to_ipa(std::string_view text) const;

  // The stored pronunciation of a lower-case word.
  std::optional<std::vector<std::string>> lookup(std::string_view word) const;
  std::size_t size() const { return words_.size(); }

  using Sym = std::uint32_t;

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
  };
  // One interned symbol and what rendering needs to know of it.
  struct SymInfo {
    std::string text;  // as the dictionary spells it
    std::uint8_t kind = 0;
    const char* ipa = "";
    char stress = 0;  // its stress digit, or 0
    bool ends_digit = false, voiceless = false, sibilant = false, is_t_or_d = false;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
  };
  struct Eq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
  };

  Sym intern(std::string_view symbol);
  Sym known(std::string_view symbol) const;
  bool pronounce(std::string_view core, std::vector<Sym>& out) const;
  void render(const std::vector<Sym>& pron, bool function_word, std::string& out) const;
  void say_word(const std::string& word, std::string& out, std::vector<Sym>& scratch) const;

  std::vector<SymInfo> symbols_;
  std::unordered_map<std::string, Sym, Hash, Eq> symbol_ids_;
  std::vector<Sym> arena_;
  std::unordered_map<std::string, Entry, Hash, Eq> words_;
};

// One unsigned integer in English words: 21 is "twenty one", 101 is "one
// hundred one".
std::string int_words(std::uint64_t n);
// A number token as written (42, 1,000, 3.14, 1984, 21st) in English words;
// empty when it cannot be read.
std::string number_words(std::string_view token);
// Last resort for a word nobody knows: ARPAbet symbols from letter rules,
// with the primary stress on the first vowel only.
std::vector<std::string> sound_out(std::string_view word);

using PhonemeMap = std::unordered_map<char32_t, std::int64_t>;
// IPA text to one voice's ids: start, each known character followed by the
// pad id, end. Characters the map lacks add nothing.
std::vector<std::int64_t> ipa_to_ids(std::string_view ipa, const PhonemeMap& map);

}  // namespace vernaco::commands::fast_g2p
