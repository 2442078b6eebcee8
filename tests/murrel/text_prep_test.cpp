#include "text/text_prep.hpp"

#include <gtest/gtest.h>

namespace text_prep_test {

using namespace murrel;

namespace {
const std::string pad(8, ' ');

// One token per word, but a sentence's table entry wins.
TokenCounter words_as_tokens() {
  return [](std::string_view s) -> std::optional<std::size_t> { return count_words(s); };
}
}  // namespace

TEST(PauseMarkers, OnlyWellFormedMarkersBecomeOneSpace) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a[pause:1s]b", "a b"},
      {"End. [pause:500ms] Next", "End.   Next"},
      {"[pause:0.25s][pause:2ms]", "  "},
      {"[Pause:1s]", "[Pause:1s]"},
      {"[pause:1 s]", "[pause:1 s]"},
      {"[pause: 1s]", "[pause: 1s]"},
      {"[pause:.5s]", "[pause:.5s]"},
      {"[pause:5.s]", "[pause:5.s]"},
      {"[pause:5]", "[pause:5]"},
      {"[pause:5sec]", "[pause:5sec]"},
      {"[pause:5min]", "[pause:5min]"},
      {"[pause:[pause:1s]]", "[pause: ]"},
      {"x[pause:\xd9\xa3s]y", "x y"},  // an Arabic-Indic digit is a digit
      {"no markers", "no markers"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_pause_markers(c.in), c.out) << c.in;
}

TEST(TextPrep, PreparesAsTheTableSays) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "."},
      {" \t\n ", "."},
      {"[pause:1s]", "."},
      {"hello world", pad + "Hello world."},
      {"Why?", pad + "Why?"},
      {"one two three four five", "One two three four five."},
      {"Line one\r\nline two", pad + "Line one line two."},
      {"\xc3\xa9t\xc3\xa9 fini", pad + "\xc3\x89t\xc3\xa9 fini."},
      {"3 cats", pad + "3 cats."},
      {"\xc3\x9f sharp", pad + "SS sharp."},  // full mapping: one letter, two capitals
      {"a  b   c    d e f", "A b  c  d e f."},
      {"Hi: there; you", pad + "Hi: there; you."},
      {"ends in 42", pad + "Ends in 42."},
      {"\xe2\x80\x83spaced\xe2\x80\x83", pad + "Spaced."},  // em space is white space
  };
  for (const auto& c : cases) EXPECT_EQ(prepare_text_prompt(c.in), c.out) << c.in;
}

TEST(TextPrep, SentencePieces) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(sentence_pieces("Hi! Yes; no. ok"), (V{"Hi!", "Yes;", "no.", "ok"}));
  EXPECT_EQ(sentence_pieces(".. !"), (V{".", ".", "!"}));
  EXPECT_EQ(sentence_pieces("   "), V{});
}

TEST(SentenceSplit, GroupsByTokenCountAndCutsLongSentences) {
  auto words = [](std::size_t n, const char* w = "w") {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += std::string(i ? " " : "") + w;
    return s;
  };
  auto count = words_as_tokens();
  EXPECT_EQ(split_into_best_sentences("", count), std::vector<std::string>{"."});
  EXPECT_EQ(split_into_best_sentences("Hi: there; you", count), std::vector<std::string>{"Hi: there; you."});

  // 30 + 20 fit one segment; 30 + 21 do not. (The capitalised first word and
  // full stops change no word count.)
  auto two = split_into_best_sentences(words(30) + ". " + words(20) + ".", count);
  EXPECT_EQ(two.size(), 1u);
  auto split = split_into_best_sentences(words(30) + ". " + words(21) + ".", count);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(count_words(split[1]), 21u);

  // Exactly 50 is not cut.
  EXPECT_EQ(split_into_best_sentences(words(50) + ".", count).size(), 1u);

  // 80 words: 35, 35, 10; the group before is closed, the one after is new.
  auto longer = split_into_best_sentences("Before. " + words(80) + ". After.", count);
  ASSERT_EQ(longer.size(), 5u);
  EXPECT_EQ(longer[0], "Before.");
  EXPECT_EQ(count_words(longer[1]), 35u);
  EXPECT_EQ(count_words(longer[2]), 35u);
  EXPECT_EQ(count_words(longer[3]), 10u);
  EXPECT_EQ(longer[4], "After.");

  // Two tokens a word: a 35-word chunk (70) halves into 17 and 18 words.
  TokenCounter doubled = [](std::string_view s) -> std::optional<std::size_t> { return 2 * count_words(s); };
  auto halves = split_into_best_sentences(words(35) + ".", doubled);
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_EQ(count_words(halves[0]), 17u);
  EXPECT_EQ(count_words(halves[1]), 18u);

  // A tokenizer that fails counts 50: never cut by words, never grouped.
  TokenCounter broken = [](std::string_view) -> std::optional<std::size_t> { return std::nullopt; };
  auto whole = split_into_best_sentences(words(80) + ". Two.", broken);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(count_words(whole[0]), 80u);
}

}  // namespace text_prep_test
