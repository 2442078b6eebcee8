// Letter-to-sound rules: how the fast voice sounds out a word that neither
// the dictionary nor the suffix rules know.
#include "commands/speech/fast_g2p.hpp"
#include "commands/speech/text_chars.hpp"

namespace vernaco::commands::fast_g2p {

namespace {

// Counting y as a vowel means it cannot be the consonant in the magic e test, and a doubled y is
// not merged.
bool is_vowel(char32_t c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }
bool is_az(char32_t c) { return c >= 'a' && c <= 'z'; }

// An initializer_list does not own its elements. They last here because kPairs is static; a Pair
// built as a local and returned would point at dead storage.
struct Pair {
  char a, b;
  std::initializer_list<const char*> symbols;
  bool only_first = false;
};

// An empty symbol list makes the pair silent: "daughter" gives D AO1 T ER0, with nothing for gh.
// The entries marked true hold only at the start of a word, so "knit" drops its k while "darkness"
// keeps K and N.
const Pair kPairs[] = {
    {'s', 'h', {"SH"}},        {'c', 'h', {"CH"}},        {'t', 'h', {"TH"}},        {'p', 'h', {"F"}},
    {'c', 'k', {"K"}},         {'n', 'g', {"NG"}},        {'q', 'u', {"K", "W"}},    {'w', 'h', {"W"}},
    {'g', 'h', {}},            {'k', 'n', {"N"}, true},   {'g', 'n', {"N"}, true},   {'w', 'r', {"R"}, true},
    {'o', 'o', {"UW1"}},       {'e', 'e', {"IY1"}},       {'e', 'a', {"IY1"}},       {'i', 'e', {"IY1"}},
    {'a', 'i', {"EY1"}},       {'a', 'y', {"EY1"}},       {'o', 'a', {"OW1"}},       {'o', 'w', {"OW1"}},
    {'o', 'u', {"AW1"}},       {'o', 'i', {"OY1"}},       {'o', 'y', {"OY1"}},       {'a', 'u', {"AO1"}},
    {'a', 'w', {"AO1"}},       {'a', 'r', {"AA1", "R"}},  {'o', 'r', {"AO1", "R"}},  {'e', 'r', {"ER1"}},
    {'i', 'r', {"ER1"}},       {'u', 'r', {"ER1"}},
};

}  // namespace

// Works left to right, trying three-letter groups, then pairs, then single letters, and marks
// vowels as stressed along the way; the last loop takes the extra stresses off. The rules match
// lower-case letters only, so an upper-case letter adds no sound.
std::vector<std::string> sound_out(std::string_view word) {
  std::u32string L;
  for (std::size_t i = 0; i < word.size();) {
    const char32_t c = next_code_point(word, i);
    // Apostrophes and hyphens go, so the letters around them become neighbours. Working on code
    // points makes n a count of letters, which the magic e and final letter tests rely on.
    if (speech::is_alphabetic(c)) L += c;
  }
  std::vector<std::string> out;
  const std::size_t n = L.size();
  const auto at = [&](std::size_t k) -> char32_t { return k < n ? L[k] : 0; };
  // make, time, home: a vowel, one consonant, a final e.
  const auto magic_e = [&](std::size_t i) { return n >= 3 && i == n - 3 && L[n - 1] == 'e' && !is_vowel(L[n - 2]); };

  std::size_t i = 0;
  while (i < n) {
    const char32_t c = L[i];
    // This must come before the pairs, or "match" would get a T in front of its CH.
    if (i + 2 < n && c == 't' && L[i + 1] == 'c' && L[i + 2] == 'h') {
      out.emplace_back("CH");
      i += 3;
      continue;
    }
    // Left to the later rules, "night" would get a short IH1 and a silent gh instead of AY1.
    if (i + 2 < n && c == 'i' && L[i + 1] == 'g' && L[i + 2] == 'h') {
      out.emplace_back("AY1");
      i += 3;
      continue;
    }
    // The flag is needed because a silent pair adds nothing to out, yet its two letters must still
    // be skipped.
    bool paired = false;
    if (i + 1 < n) {
      for (const Pair& p : kPairs) {
        if (c != static_cast<char32_t>(p.a) || L[i + 1] != static_cast<char32_t>(p.b) || (p.only_first && i != 0)) continue;
        for (const char* s : p.symbols) out.emplace_back(s);
        paired = true;
        break;
      }
    }
    if (paired) {
      i += 2;
      continue;
    }
    const char32_t next = at(i + 1);
    switch (c) {
      case 'a': out.emplace_back(magic_e(i) ? "EY1" : "AE1"); break;
      case 'b': out.emplace_back("B"); break;
      case 'c': out.emplace_back(next == 'e' || next == 'i' || next == 'y' ? "S" : "K"); break;
      case 'd': out.emplace_back("D"); break;
      case 'e':
        // The length test keeps the e of two-letter words: "be" is B EH1, while "make" is M EY1 K.
        if (i == n - 1 && n >= 3) break;  // silent e
        out.emplace_back(magic_e(i) ? "IY1" : "EH1");
        break;
      case 'f': out.emplace_back("F"); break;
      case 'g': out.emplace_back(next == 'e' || next == 'i' || next == 'y' ? "JH" : "G"); break;
      case 'h': out.emplace_back("HH"); break;
      case 'i': out.emplace_back(magic_e(i) ? "AY1" : "IH1"); break;
      case 'j': out.emplace_back("JH"); break;
      case 'k':
      case 'q': out.emplace_back("K"); break;
      case 'l': out.emplace_back("L"); break;
      case 'm': out.emplace_back("M"); break;
      case 'n': out.emplace_back("N"); break;
      case 'o': out.emplace_back(magic_e(i) ? "OW1" : "AA1"); break;
      case 'p': out.emplace_back("P"); break;
      case 'r': out.emplace_back("R"); break;
      case 's': out.emplace_back("S"); break;
      case 't': out.emplace_back("T"); break;
      case 'u': out.emplace_back(magic_e(i) ? "UW1" : "AH1"); break;
      case 'v': out.emplace_back("V"); break;
      case 'w': out.emplace_back("W"); break;
      case 'x':
        out.emplace_back("K");
        out.emplace_back("S");
        break;
      // "yes" starts with Y, "city" ends in IY0 and "gym" has IH1 in the middle.
      case 'y': out.emplace_back(i == 0 ? "Y" : i == n - 1 ? "IY0" : "IH1"); break;
      case 'z': out.emplace_back("Z"); break;
      default: break;  // accented and non-Latin letters have no rule
    }
    // A doubled consonant (ll, ss, tt) sounds once; vowels never merge.
    const bool consonant = !is_az(c) || !is_vowel(c);
    i += consonant && next == c ? 2 : 1;
  }

  // Only vowel symbols end in a digit. The first keeps its own and the later ones drop to 0, so
  // "banana" becomes B AE1 N AE0 N AE0.
  bool first = true;
  for (std::string& s : out) {
    if (s.empty() || s.back() < '0' || s.back() > '9') continue;
    if (!first) s.back() = '0';
    first = false;
  }
  return out;
}

}  // namespace vernaco::commands::fast_g2p
