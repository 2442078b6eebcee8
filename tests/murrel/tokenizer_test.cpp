// The tokenizer readers against ids computed by the SentencePiece library
// itself (fixtures/make_tokenizer_fixture.py), and their refusals.
#include "text/tokenizer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "murrel_support.hpp"

namespace tokenizer_test {

using namespace murrel;
using namespace murrel::test;

namespace {

const fs::path kFixtures = MURREL_FIXTURES;

// Binary mode keeps the bytes of a model file unchanged. A file that cannot be opened gives an
// empty string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the file is complete before a loader
// opens it. An existing file is overwritten.
void spit(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Pieces as the format writes them: [text, score] pairs.
nlohmann::json pieces(const std::vector<std::pair<std::string, double>>& list) {
  nlohmann::json out = nlohmann::json::array();
  // Each pair is built as an explicit array, because nlohmann takes a braced list of pairs that
  // start with a string for an object.
  for (const auto& [text, score] : list) out.push_back(nlohmann::json::array({text, score}));
  return out;
}

// A definition over a handful of pieces; `extra` is merged over the top level.
std::string definition(const nlohmann::json& extra = nlohmann::json::object()) {
  // A piece's id is its place in the vocab, which the expected ids below rely on: 0 <unk>, 1 "▁",
  // 2 "a", 3 "b", 4 "ab", 5 "▁ab", 6 "<s>".
  nlohmann::json d = {
      {"added_tokens", nlohmann::json::array()},
      {"normalizer", nullptr},
      {"pre_tokenizer", {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "always"}, {"split", false}}},
      {"post_processor", nullptr},
      {"model",
       {{"type", "Unigram"},
        {"unk_id", 0},
        {"byte_fallback", false},
        {"vocab", pieces({{"<unk>", 0.0}, {"\xE2\x96\x81", -2.0}, {"a", -3.0}, {"b", -3.0}, {"ab", -4.0},
                          {"\xE2\x96\x81" "ab", -4.5}, {"<s>", 0.0}})}}},
  };
  // A merge patch goes into objects key by key but replaces arrays whole. Patching the model's
  // unk_id leaves its other fields alone, whereas a test that changes the vocab must give the full
  // list.
  d.merge_patch(extra);
  return d.dump();
}

// A failed encode is recorded as a test failure and returns an empty list, so the result is not
// dereferenced.
std::vector<std::uint32_t> ids_of(const Tokenizer& t, std::string_view text) {
  auto ids = t.encode(text);
  EXPECT_TRUE(ids) << ids.error();
  return ids ? *ids : std::vector<std::uint32_t>{};
}

}  // namespace

TEST(Tokenizer, BothReadersGiveTheLibrarysIds) {
  auto cases = nlohmann::json::parse(slurp(kFixtures / "tiny_tokenizer_ids.json"));
  // Guards against a fixture with few or no cases, over which the loops below would pass without
  // checking anything.
  ASSERT_GE(cases.size(), 5u);
  for (const auto* file : {"tiny.model", "tiny_tokenizer.json"}) {
    auto tok = load_tokenizer(kFixtures / file);
    ASSERT_TRUE(tok) << file << ": " << tok.error();
    EXPECT_EQ((*tok)->vocab_size(), 349u) << file;
    for (const auto& c : cases) {
      const std::string text = c.at("text");
      EXPECT_EQ(ids_of(**tok, text), c.at("ids").get<std::vector<std::uint32_t>>()) << file << ": " << text;
    }
  }
}

TEST(Tokenizer, ViterbiUnknownRunsAndByteFallback) {
  auto tok = tokenizer_from_json(definition());
  ASSERT_TRUE(tok) << tok.error();
  // "▁ab" as one piece (−4.5) beats "▁" + "ab" (−6) and every split.
  EXPECT_EQ(ids_of(**tok, "ab"), (std::vector<std::uint32_t>{5}));
  // The space becomes "▁", giving "▁ab▁ba". The second word has no piece longer than one
  // character, so it is spelled 1, 3, 2.
  EXPECT_EQ(ids_of(**tok, "ab ba"), (std::vector<std::uint32_t>{5, 1, 3, 2}));
  // A run of characters without pieces is one unknown id.
  EXPECT_EQ(ids_of(**tok, "axyzb"), (std::vector<std::uint32_t>{1, 2, 0, 3}));
  // Empty text gives no ids at all, not even the "▁" that the "always" scheme puts in front of
  // other text.
  EXPECT_EQ(ids_of(**tok, ""), (std::vector<std::uint32_t>{}));

  // With byte pieces the run is spelled in bytes; one missing byte piece
  // falls back to the unknown id for the whole run.
  nlohmann::json vocab = nlohmann::json::parse(definition())["model"]["vocab"];
  // These are the bytes of "x" and "y", appended after the seven pieces as ids 7 and 8. "z" is
  // left out on purpose for the fallback case.
  for (int b : {0x78, 0x79}) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", b);
    vocab.push_back(nlohmann::json::array({name, 0.0}));
  }
  auto bytes = tokenizer_from_json(definition({{"model", {{"vocab", vocab}, {"byte_fallback", true}}}}));
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(ids_of(**bytes, "axyb"), (std::vector<std::uint32_t>{1, 2, 7, 8, 3}));
  EXPECT_EQ(ids_of(**bytes, "axzb"), (std::vector<std::uint32_t>{1, 2, 0, 3}));
}

TEST(Tokenizer, AddedTokensTemplateAndPrependSchemes) {
  nlohmann::json extra = {
      {"added_tokens", {{{"id", 6}, {"content", "<s>"}, {"special", true}}, {{"id", 7}, {"content", "[x]"}, {"special", true}}}},
      {"post_processor",
       {{"type", "TemplateProcessing"},
        {"single", {{{"SpecialToken", {{"id", "<s>"}, {"type_id", 0}}}}, {{"Sequence", {{"id", "A"}, {"type_id", 0}}}}}},
        {"special_tokens", {{"<s>", {{"id", "<s>"}, {"ids", {6}}, {"tokens", {"<s>"}}}}}}}}};
  auto tok = tokenizer_from_json(definition(extra));
  ASSERT_TRUE(tok) << tok.error();
  // "<s>" is in the model's pieces too and counts once; "[x]" adds one.
  EXPECT_EQ((*tok)->vocab_size(), 8u);
  // The template puts id 6 in front of the sequence, and "ab" itself still becomes the single
  // piece 5.
  EXPECT_EQ(ids_of(**tok, "ab"), (std::vector<std::uint32_t>{6, 5}));
  // Each part around an added token gets its own "▁".
  EXPECT_EQ(ids_of(**tok, "a[x]b"), (std::vector<std::uint32_t>{6, 1, 2, 7, 1, 3}));

  // This definition takes only the added tokens from `extra`, so without the template there is no
  // leading 6. With "first", just the part before "[x]" gets a "▁", and "b" comes out as a bare 3.
  auto first = tokenizer_from_json(definition({{"added_tokens", extra["added_tokens"]},
                                               {"pre_tokenizer", {{"prepend_scheme", "first"}}}}));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(ids_of(**first, "a[x]b"), (std::vector<std::uint32_t>{1, 2, 7, 3}));
  // Splitting at "▁" keeps "▁ab" from spanning words, but not within one.
  auto split = tokenizer_from_json(definition({{"pre_tokenizer", {{"split", true}}}}));
  ASSERT_TRUE(split) << split.error();
  EXPECT_EQ(ids_of(**split, "ab ab"), (std::vector<std::uint32_t>{5, 5}));
}

TEST(Tokenizer, RefusalsAndTheReaderByExtension) {
  TempDir dir;
  struct Case {
    std::string text, error;
  };
  // Each error is matched as a prefix, since the text for malformed JSON goes on with detail this
  // table does not fix. The unk_id of 7 is the first one out of range, because the seven pieces
  // have ids 0 to 6.
  const std::vector<Case> cases = {
      {"{", "Failed to load tokenizer from file: "},
      {definition({{"model", {{"type", "BPE"}}}}), "Failed to load tokenizer from file: unsupported model BPE"},
      {definition({{"model", {{"vocab", nlohmann::json::array()}}}}),
       "Failed to create unigram model: The vocabulary is empty but at least <unk> is needed"},
      {definition({{"model", {{"unk_id", 7}}}}), "Failed to create unigram model: The `unk_id` is larger than vocabulary size"},
      {definition({{"normalizer", {{"type", "Lowercase"}}}}), "Failed to load tokenizer from file: unsupported normalizer"},
      {definition({{"pre_tokenizer", {{"type", "Whitespace"}}}}), "Failed to load tokenizer from file: unsupported pre-tokenizer"},
  };
  for (const auto& c : cases) {
    auto tok = tokenizer_from_json(c.text);
    ASSERT_FALSE(tok) << c.text;
    EXPECT_EQ(tok.error().substr(0, c.error.size()), c.error) << tok.error();
  }

  // Only a last extension of exactly "model" takes the SentencePiece reader.
  const std::string sp = slurp(kFixtures / "tiny.model");
  for (const auto* name : {"tokenizer.model", "x.json.model"}) {
    spit(dir.path() / name, sp);
    EXPECT_TRUE(load_tokenizer(dir.path() / name)) << name;
  }
  // These names go to the JSON reader, which cannot parse SentencePiece bytes. The comparison is
  // case-sensitive, and std::filesystem sees no extension in ".model", where the leading dot
  // starts the stem, nor in "model".
  for (const auto* name : {"tokenizer.MODEL", ".model", "tokenizer.json", "model"}) {
    spit(dir.path() / name, sp);
    auto tok = load_tokenizer(dir.path() / name);
    ASSERT_FALSE(tok) << name;
    EXPECT_EQ(tok.error().rfind("Failed to load tokenizer from file: ", 0), 0u) << tok.error();
  }
  // The extension picks the reader before the file is opened, so a missing file is reported in the
  // words of whichever reader was chosen.
  EXPECT_EQ(load_tokenizer(dir.path() / "missing.model").error(), "Failed to read model file: No such file or directory");
  EXPECT_EQ(load_tokenizer(dir.path() / "missing.json").error(),
            "Failed to load tokenizer from file: No such file or directory");
  // Zero bytes are a valid protobuf message with no fields, so the refusal concerns the absent
  // vocabulary and not the parsing.
  EXPECT_EQ(tokenizer_from_sentencepiece("").error(), "No vocabulary found in SentencePiece model");
}

}  // namespace tokenizer_test
