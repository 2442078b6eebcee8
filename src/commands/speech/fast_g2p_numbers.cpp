// Numbers read as English words for the fast voice.
#include <array>
#include <limits>
#include <optional>

#include "commands/speech/fast_g2p.hpp"

namespace vernaco::commands::fast_g2p {

namespace {

constexpr std::array<std::string_view, 20> kOnes = {
    "zero",    "one",     "two",       "three",    "four",     "five",    "six",
    "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
// The two empty entries keep the index equal to the tens digit; append_int reads from 2 up, since
// smaller numbers come from kOnes.
constexpr std::array<std::string_view, 10> kTens = {"",      "",      "twenty",  "thirty", "forty",
                                                    "fifty", "sixty", "seventy", "eighty", "ninety"};

// Splits n at its largest scale and calls itself on both parts, which are always smaller than n. A
// zero remainder is skipped, so "zero" appears only when the whole number is 0: 2000 is "two
// thousand", and 1234 is "one thousand two hundred thirty four".
void append_int(std::string& out, std::uint64_t n) {
  if (n < 20) {
    out += kOnes[n];
  } else if (n < 100) {
    out += kTens[n / 10];
    if (n % 10) {
      out += ' ';
      out += kOnes[n % 10];
    }
  } else if (n < 1000) {
    out += kOnes[n / 100];
    out += " hundred";
    if (n % 100) {
      out += ' ';
      append_int(out, n % 100);
    }
  } else {
    // Trillion is the largest scale: trillions beyond 999 are read with
    // scales of their own ("one thousand trillion").
    std::uint64_t scale = 1000;
    std::string_view word = "thousand";
    if (n >= 1'000'000'000'000ull) scale = 1'000'000'000'000ull, word = "trillion";
    else if (n >= 1'000'000'000ull) scale = 1'000'000'000ull, word = "billion";
    else if (n >= 1'000'000ull) scale = 1'000'000ull, word = "million";
    append_int(out, n / scale);
    out += ' ';
    out += word;
    if (n % scale) {
      out += ' ';
      append_int(out, n % scale);
    }
  }
}

// Decimal digits as an unsigned 64-bit value; leading zeros are fine.
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  // The caller must pass digits only. An empty string gives 0, which lets ".5" read as "zero point
  // five".
  std::uint64_t v = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. The largest value
    // ends in 5: with the same leading digits, a final 5 passes and a final 6 is refused.
    if (v > (kMax - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Only the last word changes: "twenty one" becomes "twenty first", "twenty" becomes "twentieth"
// and "one hundred" becomes "one hundredth".
std::string ordinal(std::string words) {
  const std::size_t cut = words.rfind(' ');
  const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
  const std::string last = words.substr(start);
  words.resize(start);
  if (last == "one") words += "first";
  else if (last == "two") words += "second";
  else if (last == "three") words += "third";
  else if (last == "five") words += "fifth";
  else if (last == "eight") words += "eighth";
  else if (last == "nine") words += "ninth";
  else if (last == "twelve") words += "twelfth";
  else if (!last.empty() && last.back() == 'y') words += last.substr(0, last.size() - 1) + "ieth";
  else words += last + "th";
  return words;
}

}  // namespace

std::string int_words(std::uint64_t n) {
  std::string out;
  append_int(out, n);
  return out;
}

std::string number_words(std::string_view token) {
  std::string lower(token);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  const auto ends = [&](std::string_view e) { return lower.size() >= 2 && lower.ends_with(e); };
  const bool is_ordinal = ends("st") || ends("nd") || ends("rd") || ends("th");

  // Commas and ordinal letters drop out here, so the suffix is tested beforehand. A full stop at
  // the end goes too, and "3." reads as "three".
  std::string kept;
  for (char c : lower)
    if ((c >= '0' && c <= '9') || c == '.') kept += c;
  while (!kept.empty() && kept.back() == '.') kept.pop_back();

  if (const std::size_t dot = kept.find('.'); dot != std::string::npos) {
    std::string out;
    if (auto whole = parse_u64(std::string_view(kept).substr(0, dot))) append_int(out, *whole);
    out += out.empty() ? "point" : " point";
    // Digits after the point are read singly, which keeps their zeros: 3.05 is "three point zero
    // five". Further points are skipped.
    for (char c : std::string_view(kept).substr(dot + 1)) {
      if (c == '.') continue;
      out += ' ';
      out += kOnes[static_cast<std::size_t>(c - '0')];
    }
    return out;
  }

  const auto v = parse_u64(kept);
  if (!v) return {};
  // Years are read in two halves: 1984 is "nineteen eighty four", 1905 "nineteen oh five" and 1900
  // "nineteen hundred". The length is that of the token as written, so "1,984" stays a plain
  // number, as do 2000 to 2009 ("two thousand five").
  if (!is_ordinal && lower.size() == 4 && *v >= 1100 && *v <= 2099 && !(*v >= 2000 && *v <= 2009)) {
    const std::uint64_t hi = *v / 100, lo = *v % 100;
    std::string out = int_words(hi);
    if (lo == 0) out += " hundred";
    else if (lo < 10) out += " oh " + int_words(lo);
    else out += " " + int_words(lo);
    return out;
  }
  return is_ordinal ? ordinal(int_words(*v)) : int_words(*v);
}

}  // namespace vernaco::commands::fast_g2p
