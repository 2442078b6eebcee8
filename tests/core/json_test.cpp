/*
 * Pins the exact behaviour of the JSON layer: reading text or values into records, writing them
 * back, plain parsing, strict comparison and checking without building. Two small records, `Outer`
 * holding a list of `Inner`, describe their fields through `record_def`, and the readers and
 * writers work from that description. Most tests are tables of input and expected output, with
 * error messages compared whole, including line and column. The final test runs `parse` and
 * `TextDecoder` side by side on many damaged texts to keep them in agreement.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/json.hpp"
#include "core/record.hpp"

namespace json_test {

using namespace vernaco;
using namespace vernaco::json;

namespace {

// A nested record with three described fields; when read from an array, it needs all three in the
// order listed in `record_def`.
struct Inner {
  std::string name;
  std::uint32_t number = 0;
  // Left out of the output when unset, and null reads as unset.
  std::optional<std::string> color;
  // The description is a function-local static, built on first use and shared by later calls.
  static const RecordDef<Inner>& record_def() {
    static const RecordDef<Inner> d{"Inner",
                                    {field("name", &Inner::name), field("number", &Inner::number),
                                     field_omit_none("color", &Inner::color)}};
    return d;
  }
};

// The main test record, mixing required, defaulted and optional fields with a place for unknown
// keys. The field order in `record_def`, not the order of the input, decides the order of the
// output.
struct Outer {
  std::uint32_t schemaVersion = 0;
  std::string title;
  bool flag = false;
  // May be missing, in which case it stays empty, but an explicit null is refused.
  std::vector<Inner> items;
  std::optional<std::uint32_t> goal;
  // Named last in `record_def`, outside the field list: keys that match no field are gathered here
  // and written back out.
  Json::object_t extra;
  static const RecordDef<Outer>& record_def() {
    static const RecordDef<Outer> d{"Outer",
                                    {field("schemaVersion", &Outer::schemaVersion), field("title", &Outer::title),
                                     field("flag", &Outer::flag, Presence::Default),
                                     field("items", &Outer::items, Presence::Default),
                                     field_omit_none("goal", &Outer::goal)},
                                    &Outer::extra};
    return d;
  }
};

struct Case {
  const char* input;
  const char* expected_error;  // nullptr: reads fine
};

}  // namespace

TEST(RecordReader, TextErrorsAreExact) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n", "EOF while parsing a value at line 2 column 0"},
      {"[1]", "invalid length 1, expected struct Outer with 5 elements at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected struct Outer at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Outer at line 1 column 3"},
      {"{\"title\":\"a\"}", "missing field `schemaVersion` at line 1 column 13"},
      {"{}", "missing field `schemaVersion` at line 1 column 2"},
      {"{\"schemaVersion\":1,\"title\":\"a\",\"title\":\"b\"}", "duplicate field `title` at line 1 column 38"},
      {"{\"schemaVersion\":1.0,\"title\":\"a\"}", "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
      {"{\"schemaVersion\":-1,\"title\":\"a\"}", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {"{\"schemaVersion\":4294967296,\"title\":\"a\"}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {"{\"schemaVersion\":4294967295,\"title\":\"a\"}", nullptr},
      {"{\"schemaVersion\":1,\"title\":null}", "invalid type: null, expected a string at line 1 column 31"},
      {"{\"schemaVersion\":1,\"title\":\"a\",\"flag\":\"x\"}",
       "invalid type: string \"x\", expected a boolean at line 1 column 41"},
      {"{\"schemaVersion\":1,\"title\":\"a\",\"items\":null}",
       "invalid type: null, expected a sequence at line 1 column 43"},
      {"{\"schemaVersion\":1,\"title\":\"a\",\"items\":[7]}",
       "invalid type: integer `7`, expected struct Inner at line 1 column 41"},
      {"{\"schemaVersion\":1,\"title\":\"a\",\"items\":[[\"n\"]]}",
       "invalid length 1, expected struct Inner with 3 elements at line 1 column 45"},
      {"{\"schemaVersion\":1,\"title\":\"a\",\"items\":[[\"n\",2,null]]}", nullptr},
      {"{\"schemaVersion\":1,\"title\":\"a\"} x", "trailing characters at line 1 column 33"},
      {"{\"schemaVersion\":1,\"title\":\"a\"}\n\t ", nullptr},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"schemaVersion\":1,\"title\":\"a\",\"goal\":null,\"x\":1,\"x\":2}", nullptr},
      {"{\"schemaVersion\":1,\"title\":\"a\"", "EOF while parsing an object at line 1 column 30"},
      {"{\"schemaVersion\":1,\n\"title\":\"a\", \"zz\": tru}", "expected ident at line 2 column 23"},
  };
  for (const auto& c : cases) {
    auto r = from_text<Outer>(c.input);
    if (c.expected_error) {
      ASSERT_FALSE(r.has_value()) << c.input;
      EXPECT_EQ(r.error(), c.expected_error) << c.input;
    } else {
      EXPECT_TRUE(r.has_value()) << c.input << " -> " << r.error();
    }
  }
}

TEST(RecordReader, RecursionLimit) {
  // The outer object is one level and the loops add `depth - 1` arrays, so `nest(127)` is 127
  // levels deep in total. They sit under an unknown key, so the limit covers ignored-looking
  // content too.
  auto nest = [](int depth) {
    std::string s = "{\"schemaVersion\":1,\"title\":\"a\",\"deep\":";
    for (int i = 1; i < depth; ++i) s += "[";
    for (int i = 1; i < depth; ++i) s += "]";
    return s + "}";
  };
  // 127 levels is the deepest text accepted; one more fails.
  EXPECT_TRUE(from_text<Outer>(nest(127)).has_value());
  auto r = from_text<Outer>(nest(128));
  ASSERT_FALSE(r.has_value());
  // `rfind` with position 0 tests for a prefix, leaving the exact column open.
  EXPECT_EQ(r.error().rfind("recursion limit exceeded at line 1 column", 0), 0u) << r.error();

  // These brackets are never closed, yet the depth error must come first, before the end of the
  // text is reached.
  std::string deep(200, '[');
  EXPECT_FALSE(parse(deep).has_value());
  EXPECT_EQ(parse(deep).error().rfind("recursion limit exceeded", 0), 0u);
}

TEST(RecordReader, ValueReaderHasNoPosition) {
  // A value already parsed has no place in a text, so these messages lack the line and column. An
  // array that is too long also gets different wording from one that is too short.
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "invalid length 0, expected struct Outer with 5 elements"},
      {"{\"title\":\"a\"}", "missing field `schemaVersion`"},
      {"{\"schemaVersion\":1.5,\"title\":\"a\"}", "invalid type: floating point `1.5`, expected u32"},
      {"{\"schemaVersion\":1,\"title\":\"a\",\"items\":[[\"n\",2,null,4]]}",
       "invalid length 4, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct Outer"},
  };
  for (const auto& [in, want] : cases) {
    auto v = parse(in);
    // The text itself must parse, so that the error checked below comes from `from_value`.
    ASSERT_TRUE(v.has_value());
    auto r = from_value<Outer>(*v);
    ASSERT_FALSE(r.has_value()) << in;
    EXPECT_EQ(r.error(), want) << in;
  }
}

TEST(RecordWriter, KeyOrderDefaultsAndExtras) {
  auto r = from_text<Outer>(
      R"({"zeta":{"b":1,"a":[1.0,2]},"title":"Ünï \"q\"\n","schemaVersion":3,"items":[{"number":2,"name":"x"}],"Alpha":null,"goal":null})");
  ASSERT_TRUE(r.has_value()) << r.error();
  // Described fields come first in their declared order, then the unknown keys sorted, with
  // capitals before small letters, so `Alpha` precedes `zeta`. The missing `flag` is written with
  // its default and the null `goal` is dropped, while the null under the unknown key `Alpha` is
  // kept.
  EXPECT_EQ(to_compact(*r),
            R"({"schemaVersion":3,"title":"Ünï \"q\"\n","flag":false,"items":[{"name":"x","number":2}],"Alpha":null,"zeta":{"a":[1.0,2],"b":1}})");
  Outer empty;
  // Zero is a set value, so `goal` appears in the output, unlike an unset one.
  empty.goal = 0;
  EXPECT_EQ(to_pretty(empty),
            "{\n  \"schemaVersion\": 0,\n  \"title\": \"\",\n  \"flag\": false,\n  \"items\": [],\n  \"goal\": 0\n}");
}

TEST(JsonWriter, NumbersAndEscapes) {
  // Integers stay exact up to 18446744073709551615, the largest unsigned 64-bit value; one more
  // turns into a floating point number. Floats keep a `.0` when whole, and large ones change to
  // exponent form between 1e15 and 1e16. Object keys come out sorted by byte.
  const std::pair<const char*, const char*> cases[] = {
      {"1.0", "1.0"},       {"2", "2"},           {"-3", "-3"},          {"0.1", "0.1"},
      {"1e20", "1e20"},     {"1.5e-7", "1.5e-7"}, {"123456.5", "123456.5"}, {"1e16", "1e16"},
      {"1e15", "1000000000000000.0"}, {"0.00001", "0.00001"}, {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"}, {"\"\\u0001\\u001f\\t/\"", "\"\\u0001\\u001f\\t/\""},
      {"{\"b\":{},\"B\":[],\"a\":[{}]}", "{\"B\":[],\"a\":[{}],\"b\":{}}"},
  };
  for (const auto& [in, want] : cases) {
    auto v = parse(in);
    ASSERT_TRUE(v.has_value()) << in << v.error();
    EXPECT_EQ(write_compact(*v), want) << in;
  }
  auto v = parse(R"({"b":[1,{"c":true}],"a":{},"e":[]})");
  // Empty objects and arrays stay on one line even in the indented form.
  EXPECT_EQ(write_pretty(*v), "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"c\": true\n    }\n  ],\n  \"e\": []\n}");
}

TEST(JsonParse, SyntaxErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"1e999", "number out of range at line 1 column 5"},
  };
  for (const auto& [in, want] : cases) {
    auto v = parse(in);
    ASSERT_FALSE(v.has_value()) << in;
    EXPECT_EQ(v.error(), want) << in;
  }
  auto dup = parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(dup.has_value());
  // Plain parsing accepts a repeated key and the last value wins, whereas a repeated record field
  // is an error.
  EXPECT_EQ((*dup)["a"], 2);
  auto esc = parse(R"("\ud83d\ude00 \u00e9")");
  ASSERT_TRUE(esc.has_value());
  EXPECT_EQ(esc->get<std::string>(), "\xF0\x9F\x98\x80 \xC3\xA9");
}

TEST(JsonEquality, StrictNumbers) {
  // Integers and floats never match here, even with equal value and even deep inside an array, so
  // `1` differs from `1.0`. Array order counts.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"1", "1.0", false},
      {"1", "1", true},
      {"-0", "0", true},
      {"1.5", "1.5", true},
      {"{\"a\":[1,{\"b\":null}]}", "{\"a\":[1,{\"b\":null}]}", true},
      {"{\"a\":[1,{\"b\":null}]}", "{\"a\":[1.0,{\"b\":null}]}", false},
      {"[1,2]", "[2,1]", false},
      {"\"1\"", "1", false},
      {"{\"a\":1}", "{\"a\":1,\"b\":1}", false},
  };
  for (const auto& [a, b, eq] : cases) {
    auto va = parse(a), vb = parse(b);
    ASSERT_TRUE(va && vb);
    EXPECT_EQ(strict_equal(*va, *vb), eq) << a << " vs " << b;
    // Compared both ways round, since a one-sided check could miss an extra key such as `b` in the
    // last row.
    EXPECT_EQ(strict_equal(*vb, *va), eq) << b << " vs " << a;
  }
  // A number built in code must equal the same number read from text.
  EXPECT_TRUE(strict_equal(Json(5), *parse("5")));
}

// check_value passes over exactly what parse accepts, with the same error.
TEST(JsonParse, CheckingWithoutBuildingMatchesParse) {
  // Holds each kind of JSON value, escapes, a raw two-byte character, a surrogate pair and nested
  // objects, so that damage at any byte meets varied reading paths.
  const std::string base =
      "{\"a\": [1, -2.5e3, true, false, null, {}, []], \"b\": \"plain text long enough to span words\", "
      "\"c\": \"caf\xC3\xA9 \\\"q\\\" \\u00e9 \\ud83d\\ude00 \\n\", \"d\": {\"e\": {\"f\": \"x\"}}}";
  // The bracket runs of 127 and 128 stand on either side of the depth limit.
  std::vector<std::string> texts = {"", "0", "\"\"", "[]", "{}", "1e999", "[1,]", "{\"a\":1,}", "\"\x7f\"",
                                    std::string(127, '[') + std::string(127, ']'),
                                    std::string(128, '[') + std::string(128, ']')};
  // Cuts the text at each length, the full one included, so it also ends in the middle of escapes
  // and of the two-byte character.
  for (std::size_t n = 0; n <= base.size(); ++n) texts.push_back(base.substr(0, n));
  for (std::size_t k = 0; k < base.size(); ++k)
    for (char c : {'"', '\\', ']', '}', ',', ':', '\x1f', '\x80', 'x'}) {
      // One byte at a time is replaced, on a fresh copy, by a character that has a role in the
      // syntax or is invalid in some places.
      std::string t = base;
      t[k] = c;
      texts.push_back(t);
    }
  for (const auto& t : texts) {
    auto parsed = parse(t);
    TextDecoder d(t);
    // `check_value` stops after one value, so `finish` must follow to report anything trailing, as
    // `parse` does by itself.
    auto checked = d.check_value();
    std::string error;
    if (!checked) error = checked.error().text();
    else if (auto f = d.finish(); !f) error = f.error().text();
    // An empty `error` stands for acceptance, so this compares both the verdict and the exact
    // message.
    EXPECT_EQ(error, parsed ? "" : parsed.error()) << t;
  }
}

}  // namespace json_test
