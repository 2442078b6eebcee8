/*
 * Tests the built-in YAML configuration: filling in its two paths, reading it into typed records,
 * and the wording of the errors when reading fails. Most cases take the finished document, change
 * one line through edit() and pass the text to read_config, so the outcome can be put down to that
 * line. Failing texts go through error_of, which also checks that they do fail.
 */
#include "config.hpp"
#include "murrel_support.hpp"

namespace config_test {

using namespace murrel;

namespace {

std::string doc() { return build_config_text("/m/model.safetensors", "/m/tokenizer.json"); }

// The document with one line (matched whole, without its CR LF) replaced.
std::string edit(const std::string& line, const std::string& with) {
  // The CR LF in the search text keeps "depth: 6" from matching "depth: 64". The first match is
  // the one replaced, and the start of the line is not checked, so a text that is also the tail of
  // an earlier line would change that one.
  std::string d = doc();
  std::string needle = line + "\r\n";
  auto at = d.find(needle);
  EXPECT_NE(at, std::string::npos) << line;
  // An empty `with` removes the line together with its line end. Otherwise a line end is added, so
  // a replacement that already has one leaves a blank line behind it, which YAML ignores.
  if (at != std::string::npos) d.replace(at, needle.size(), with.empty() ? with : with + "\r\n");
  return d;
}

std::string error_of(const std::string& text) {
  // A text that reads without error fails the expectation and yields an empty string, so the
  // caller's search for a message fails as well.
  auto c = read_config(text);
  EXPECT_FALSE(c);
  return c ? std::string() : c.error();
}

// Messages end with a position, so callers compare only how they begin.
bool starts_with(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

}  // namespace

TEST(Config, BuiltInDocumentReadsIntoTheRecords) {
  std::string_view d = builtin_config_document();
  // CR LF line ends only, each placeholder once inside double quotes.
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (d[i] == '\n') {
      ASSERT_TRUE(i > 0 && d[i - 1] == '\r') << "bare line feed at " << i;
    }
  }
  // The quoted form starts one character before the bare one, so the last bare placeholder must be
  // the first quoted one. A later repeat breaks this, and a missing placeholder compares npos with
  // npos - 1 and fails too.
  EXPECT_EQ(d.find("\"@WEIGHTS@\""), d.rfind("@WEIGHTS@") - 1);
  EXPECT_EQ(d.find("\"@TOKENIZER@\""), d.rfind("@TOKENIZER@") - 1);

  auto c = read_config(doc());
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->weights_path, "/m/model.safetensors");
  EXPECT_FALSE(c->weights_path_without_voice_cloning);
  const auto& f = c->flow_lm;
  EXPECT_EQ(f.dtype, "float32");
  EXPECT_EQ(f.flow.depth, 6u);
  EXPECT_EQ(f.flow.dim, 512u);
  EXPECT_EQ(f.transformer.d_model, 1024u);
  EXPECT_EQ(f.transformer.hidden_scale, 4u);
  EXPECT_EQ(f.transformer.max_period, 10000u);
  EXPECT_EQ(f.transformer.num_heads, 16u);
  EXPECT_EQ(f.transformer.num_layers, 6u);
  EXPECT_EQ(f.lookup_table.dim, 1024u);
  EXPECT_EQ(f.lookup_table.n_bins, 4000u);
  EXPECT_EQ(f.lookup_table.tokenizer_path, "/m/tokenizer.json");
  // This path is separate from the one at the top level and is absent from the document.
  EXPECT_FALSE(f.weights_path);
  const auto& m = c->mimi;
  EXPECT_EQ(m.dtype, "float32");
  EXPECT_EQ(m.sample_rate, 24000u);
  EXPECT_EQ(m.channels, 1u);
  EXPECT_DOUBLE_EQ(m.frame_rate, 12.5);
  EXPECT_FALSE(m.weights_path);
  const auto& s = m.seanet;
  EXPECT_EQ(s.dimension, 512u);
  EXPECT_EQ(s.channels, 1u);
  EXPECT_EQ(s.n_filters, 64u);
  EXPECT_EQ(s.n_residual_layers, 1u);
  EXPECT_EQ(s.ratios, (std::vector<std::uint64_t>{6, 5, 4}));
  EXPECT_EQ(s.kernel_size, 7u);
  EXPECT_EQ(s.residual_kernel_size, 3u);
  EXPECT_EQ(s.last_kernel_size, 3u);
  EXPECT_EQ(s.dilation_base, 2u);
  EXPECT_EQ(s.pad_mode, "constant");
  EXPECT_EQ(s.compress, 2u);
  const auto& t = m.transformer;
  EXPECT_EQ(t.d_model, 512u);
  EXPECT_EQ(t.num_heads, 8u);
  EXPECT_EQ(t.num_layers, 2u);
  EXPECT_DOUBLE_EQ(t.layer_scale, 0.01);
  EXPECT_EQ(t.context, 250u);
  EXPECT_EQ(t.dim_feedforward, 2048u);
  EXPECT_EQ(t.input_dimension, 512u);
  EXPECT_EQ(t.output_dimensions, (std::vector<std::uint64_t>{512}));
  // The document gives no period for this transformer, so this is the default. A later test adds
  // the key and gets its value instead.
  EXPECT_DOUBLE_EQ(t.max_period, 10000.0);
  EXPECT_EQ(m.quantizer.dimension, 32u);
  EXPECT_EQ(m.quantizer.output_dimension, 512u);
}

TEST(Config, PathsAreWrittenInWeightsFirstWithForwardSlashes) {
  // In a double-quoted YAML scalar a backslash starts an escape, so Windows paths are written with
  // forward slashes.
  auto c = read_config(build_config_text("C:\\voices\\model.safetensors", "D:\\t\\tokenizer.json"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->weights_path, "C:/voices/model.safetensors");
  EXPECT_EQ(c->flow_lm.lookup_table.tokenizer_path, "D:/t/tokenizer.json");

  // The weights path goes in first, so its own "@TOKENIZER@" is then filled;
  // a "@WEIGHTS@" inside the tokenizer path stays as it is.
  c = read_config(build_config_text("/a/@TOKENIZER@/w", "/t/@WEIGHTS@"));
  ASSERT_TRUE(c);
  // The placeholder in "/a/@TOKENIZER@/w" becomes "/t/@WEIGHTS@", whose leading slash makes the
  // double one.
  EXPECT_EQ(c->weights_path, "/a//t/@WEIGHTS@/w");
  EXPECT_EQ(c->flow_lm.lookup_table.tokenizer_path, "/t/@WEIGHTS@");

  // Bytes that are not UTF-8 arrive as U+FFFD.
  c = read_config(build_config_text(std::string("/m/\xff\xfe.safetensors"), "/t"));
  ASSERT_TRUE(c);
  // Two bad bytes give two replacement characters.
  EXPECT_EQ(c->weights_path, "/m/\xEF\xBF\xBD\xEF\xBF\xBD.safetensors");

  // A double quote ends the scalar early: the document no longer carries
  // the path (here it no longer reads at all).
  auto q = read_config(build_config_text("/m/a\"b.safetensors", "/t"));
  // Either outcome passes, an error or a different path; what must not happen is that the path
  // comes back whole.
  EXPECT_TRUE(!q || q->weights_path != "/m/a\"b.safetensors");
}

TEST(Config, LossyUtf8ReplacesEachMaximalInvalidPart) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A sequence cut short counts as one bad part: E2 82 or F0 9F 98 gives a single mark, and the
  // byte after it is kept. ED A0 80 would encode a surrogate, and since A0 may not follow ED, its
  // three bytes are replaced one by one. 80, C0 and F5 cannot start a character at all.
  for (auto& c : std::vector<Case>{{"plain", "plain"},
                                   {"\xC3\xA9", "\xC3\xA9"},
                                   {"\xC3\x28", r + "("},
                                   {"a\xE2\x82", "a" + r},
                                   {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                                   {"\xED\xA0\x80", r + r + r},
                                   {"\xF0\x9F\x98z", r + "z"},
                                   {"\x80\xC0\xF5", r + r + r}})
    EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST(Config, ReadingErrorsNameTheFieldOrRecord) {
  // Missing required keys, at several depths.
  EXPECT_TRUE(starts_with(error_of(edit("    max_period: 10000", "")), "missing field `max_period`"));
  EXPECT_TRUE(starts_with(error_of(edit("    n_bins: 4000", "")), "missing field `n_bins`"));
  EXPECT_TRUE(starts_with(error_of(edit("  sample_rate: 24000", "")), "missing field `sample_rate`"));
  // Duplicated keys.
  EXPECT_TRUE(starts_with(error_of(edit("    dim: 512", "    dim: 512\r\n    dim: 256\r\n")), "duplicate field `dim`"));
  EXPECT_TRUE(starts_with(error_of(edit("  channels: 1", "  channels: 1\r\n  channels: 1\r\n")),
                          "duplicate field `channels`"));
  // Values of another kind.
  std::string e = error_of(edit("  flow:", "  flow: 3\r\n  unused:"));
  EXPECT_NE(e.find("expected struct FlowConfig"), std::string::npos) << e;
  e = error_of(edit("  quantizer:", "  quantizer: []\r\n  unused:"));
  EXPECT_NE(e.find("expected struct QuantizerConfig"), std::string::npos) << e;
  // The wording depends on the kind: text and a fraction are an "invalid type", while -6 is an
  // integer, only out of range, and so an "invalid value".
  e = error_of(edit("    depth: 6", "    depth: six"));
  EXPECT_NE(e.find("invalid type: string \"six\""), std::string::npos) << e;
  e = error_of(edit("    depth: 6", "    depth: -6"));
  EXPECT_NE(e.find("invalid value: integer `-6`"), std::string::npos) << e;
  e = error_of(edit("    depth: 6", "    depth: 6.5"));
  EXPECT_NE(e.find("invalid type: floating point `6.5`"), std::string::npos) << e;
  // YAML allows a list as a key, but a record's keys must be names.
  e = error_of(edit("    compress: 2", "    compress: 2\r\n    [1, 2]: x\r\n"));
  EXPECT_NE(e.find("field identifier"), std::string::npos) << e;
  e = error_of("- 1\r\n- 2\r\n");
  EXPECT_NE(e.find("expected struct Config"), std::string::npos) << e;
  // Positions follow the message.
  e = error_of(edit("    depth: 6", "    depth: six"));
  // Four spaces, "depth:" and one space take 11 columns, so the value starts at column 12.
  EXPECT_NE(e.find(" at line 14 column 12"), std::string::npos) << e;
  // Not one document.
  EXPECT_FALSE(read_config(""));
  // The same document reads well alone; it is the second one after the separator that is refused.
  EXPECT_FALSE(read_config(doc() + "---\r\n" + doc()));
  EXPECT_FALSE(read_config("flow_lm: [unclosed\r\n"));
}

TEST(Config, UnknownKeysAndTheOptionalPeriodChangeNothing) {
  auto base = read_config(doc());
  ASSERT_TRUE(base);
  // Puts one unknown key inside a record and another at the top level. The nested one holds a
  // mapping with a list, so the reader must pass over whole values and not just scalars.
  auto extra = read_config(edit("    dim: 512", "    dim: 512\r\n    surprise: {a: [1, 2]}\r\n") + "top_extra: 1\r\n");
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_EQ(extra->flow_lm.flow.dim, 512u);
  auto with_period = read_config(edit("    context: 250", "    context: 250\r\n    max_period: 500.5\r\n"));
  ASSERT_TRUE(with_period) << with_period.error();
  EXPECT_DOUBLE_EQ(with_period->mimi.transformer.max_period, 500.5);
  EXPECT_DOUBLE_EQ(base->mimi.transformer.max_period, 10000.0);
  // YAML's number forms: hexadecimal counts, exponents for reals, and a
  // quoted number is text, not a count.
  auto hex = read_config(edit("    depth: 6", "    depth: 0x10"));
  ASSERT_TRUE(hex) << hex.error();
  EXPECT_EQ(hex->flow_lm.flow.depth, 16u);
  // .125e2 is 12.5 in another spelling.
  auto exp_rate = read_config(edit("  frame_rate: 12.5", "  frame_rate: .125e2"));
  ASSERT_TRUE(exp_rate) << exp_rate.error();
  EXPECT_DOUBLE_EQ(exp_rate->mimi.frame_rate, 12.5);
  std::string quoted = error_of(edit("    depth: 6", "    depth: \"6\""));
  EXPECT_NE(quoted.find("invalid type: string \"6\", expected u64"), std::string::npos) << quoted;
  // 6e0 equals six but is written as a real, so a count refuses it, and the message keeps the
  // spelling from the document.
  std::string expo = error_of(edit("    depth: 6", "    depth: 6e0"));
  EXPECT_NE(expo.find("invalid type: floating point `6e0`"), std::string::npos) << expo;
  // An integer reads as a real.
  auto int_rate = read_config(edit("  frame_rate: 12.5", "  frame_rate: 25"));
  ASSERT_TRUE(int_rate);
  EXPECT_DOUBLE_EQ(int_rate->mimi.frame_rate, 25.0);
  // The optional paths read when given, and null reads as absent.
  auto paths = read_config(edit("  dtype: float32", "  dtype: float32\r\n  weights_path: ~\r\n") +
                           "weights_path_without_voice_cloning: \"/x\"\r\n");
  ASSERT_TRUE(paths) << paths.error();
  // The tilde is YAML's null.
  EXPECT_FALSE(paths->flow_lm.weights_path);
  EXPECT_EQ(paths->weights_path_without_voice_cloning, "/x");
  // The top-level weights path may be left out: reading succeeds with no path, unlike the required
  // keys tested above.
  auto no_weights = read_config(edit("weights_path: \"/m/model.safetensors\"", ""));
  ASSERT_TRUE(no_weights);
  EXPECT_FALSE(no_weights->weights_path);
}

}  // namespace config_test
