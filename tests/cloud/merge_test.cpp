/*
 * Checks three-way merges of scenes, book data, layouts and comments, where a base version tells
 * which of two sides made a change. Most tests build base, ours and theirs from letter strings or
 * JSON text, merge them, and compare the result as compact text. A scene merge can report a
 * conflict and then hands back ours unchanged; the other merges return just a value and settle
 * clashes by rule, often in favour of ours. Small helpers turn letters into paragraphs and back,
 * so that a row can be read at a glance. The last test feeds seeded random values through the same
 * merges and a role check, looking for exceptions and for conflicts that altered ours.
 */
#include <gtest/gtest.h>

#include <random>

#include "cloud/shared/merge.hpp"
#include "cloud/shared/roles.hpp"
#include "test_app.hpp"

namespace merge_test {

using namespace vernaco;
using namespace vernaco::cloud::shared;

namespace {

using vernaco::testing::J;

// A paragraph block holding one text node; "@x" stands for block x rewritten.
Json P(const std::string& text) {
  return Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
}

// wordCount is deliberately wrong at 0 for scenes with text, so a correct count in a merged scene
// shows that the merge worked it out. The default time is earlier than the ones the tests set for
// ours and theirs.
Json scene_of(const std::vector<Json>& blocks, const std::string& updated = "2026-01-01T00:00:00+00:00") {
  return Json{{"schemaVersion", 1}, {"id", "s1"}, {"wordCount", 0}, {"updatedAt", updated},
              {"doc", Json{{"type", "doc"}, {"content", Json(blocks)}}}};
}

// One paragraph per character, so "aXc" gives three blocks and an empty string gives a scene with
// an empty content list.
std::vector<Json> paras(const std::string& letters) {
  std::vector<Json> out;
  for (char c : letters) out.push_back(P(std::string(1, c)));
  return out;
}

// Reverses paras for one-letter paragraphs. It reads just the first text node of a paragraph, so
// text split over several nodes would be cut short. A block of another type, or one without
// content, shows as its type in brackets, which makes a leftover container visible in the result.
std::string texts_of(const Json& scene) {
  std::string out;
  for (const auto& b : scene["doc"]["content"]) {
    if (b.contains("content") && b["type"] == "paragraph") out += b["content"][0]["text"].get<std::string>();
    else out += "[" + b["type"].get<std::string>() + "]";
  }
  return out;
}

}  // namespace

// Each row: base, ours and theirs as one letter per paragraph ("-" for no
// base), and the merged letters or "!" for a conflict.
TEST(SceneMerge, BlockTable) {
  // Edits are judged against the base. In "abcde" ours rewrites b and theirs rewrites e; the
  // untouched c and d lie between, so both edits go in and give "aXcdY". With "abXc" against
  // "abYc" both sides insert different text at the same point, and no order can be preferred,
  // hence "!". An insertion that merely touches a rewritten paragraph still merges, on the side of
  // it where it was made.
  struct Row {
    const char* name;
    const char* base;
    const char* ours;
    const char* theirs;
    const char* merged;
  } rows[] = {
      {"same change on both sides", "abcde", "aXcde", "aXcde", "aXcde"},
      {"same deletion on both sides", "abcde", "acde", "acde", "acde"},
      {"second and fifth paragraphs", "abcde", "aXcde", "abcdY", "aXcdY"},
      {"different insertions at one place", "abc", "abXc", "abYc", "!"},
      {"insertion before a rewritten paragraph", "abc", "aXbc", "aYc", "aXYc"},
      {"insertion after a rewritten paragraph", "abc", "abXc", "aYc", "aYXc"},
      {"deleted what the other edited", "abc", "ac", "aYc", "!"},
      {"overlapping rewrites", "abcd", "aXYd", "abZd", "!"},
      {"only theirs changed", "abc", "abc", "aZc", "aZc"},
      {"only ours changed", "abc", "Xbc", "abc", "Xbc"},
      {"both appended the same", "ab", "abc", "abc", "abc"},
      {"both emptied it", "abc", "", "", ""},
      {"both added to an empty base", "", "x", "y", "!"},
      {"insert at both ends", "abc", "Xabc", "abcY", "XabcY"},
      {"no base, same lists", "-", "abc", "abc", "abc"},
      {"no base, different lists", "-", "abc", "abd", "!"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::optional<Json> base;
    // A missing base and an empty base are different inputs: "-" leaves the optional unset, while
    // "" builds a scene with no blocks. Without a base, equal lists merge and differing lists
    // conflict.
    if (std::string(r.base) != "-") base = scene_of(paras(r.base));
    // Theirs carries the later time, so a merged scene is expected to take it even in rows where
    // only ours changed the text.
    Json ours = scene_of(paras(r.ours), "2026-01-02T00:00:00+00:00");
    Json theirs = scene_of(paras(r.theirs), "2026-01-03T00:00:00+00:00");
    auto m = merge_scene(base, ours, theirs);
    if (std::string(r.merged) == "!") {
      EXPECT_TRUE(m.conflict);
      // Comparing the whole scene also proves that the time and the wordCount of 0 stay as ours
      // had them, with no half-done update.
      EXPECT_EQ(json::write_compact(m.scene), json::write_compact(ours));
    } else {
      EXPECT_FALSE(m.conflict);
      EXPECT_EQ(texts_of(m.scene), r.merged);
      EXPECT_EQ(m.scene["updatedAt"], "2026-01-03T00:00:00+00:00");
      // Each paragraph is one letter and so one word: "aXcdY" must give 5 although the inputs all
      // said 0.
      EXPECT_EQ(m.scene["wordCount"].get<std::uint64_t>(), std::string(r.merged).size());
    }
  }
}

// Here ours is the later side, the opposite of the table above, so its time must win. Together the
// two tests show that the later time is taken, not the time of a fixed side.
TEST(SceneMerge, SuccessRebuildsDocAndKeepsOtherMembersOfOurs) {
  Json base = scene_of(paras("abc"));
  Json ours = scene_of(paras("aXc"), "2026-05-01T00:00:00+00:00");
  // An extra member on the doc node tells the two outcomes apart: a successful merge builds a new
  // doc from type and content and loses it, while a conflict keeps it. Members beside doc, such as
  // extra, survive in both.
  ours["doc"]["attrs"] = Json{{"x", 1}};
  ours["extra"] = "kept";
  Json theirs = scene_of(paras("abc"), "2026-04-01T00:00:00+00:00");
  theirs["extra"] = "theirs";
  auto m = merge_scene(base, ours, theirs);
  ASSERT_FALSE(m.conflict);
  // Compact output lists members in sorted order, whatever order they were set in. Expected
  // strings in all these tests must be written that way or they fail on order alone.
  EXPECT_EQ(json::write_compact(m.scene),
            R"({"doc":{"content":[{"content":[{"text":"a","type":"text"}],"type":"paragraph"},)"
            R"({"content":[{"text":"X","type":"text"}],"type":"paragraph"},)"
            R"({"content":[{"text":"c","type":"text"}],"type":"paragraph"}],"type":"doc"},)"
            R"("extra":"kept","id":"s1","schemaVersion":1,"updatedAt":"2026-05-01T00:00:00+00:00","wordCount":3})");
  // A conflict keeps our document node, extra members included.
  Json theirs2 = scene_of(paras("aYc"));
  auto c = merge_scene(base, ours, theirs2);
  EXPECT_TRUE(c.conflict);
  EXPECT_EQ(c.scene["doc"]["attrs"], Json({{"x", 1}}));
}

// When neither side has a time, the merge still writes updatedAt, as an empty string.
TEST(SceneMerge, MissingTimesAndNullOurs) {
  Json base = J(R"({"doc":{"type":"doc","content":[]}})");
  Json ours = J(R"({"doc":{"type":"doc","content":[]}})");
  Json theirs = J(R"({"doc":{"type":"doc","content":[{"type":"paragraph"}]}})");
  auto m = merge_scene(base, ours, theirs);
  ASSERT_FALSE(m.conflict);
  EXPECT_EQ(m.scene["updatedAt"], "");
  // Ours null counts as a scene without blocks.
  auto n = merge_scene(base, Json(nullptr), theirs);
  ASSERT_FALSE(n.conflict);
  // With null for ours there is no id or schemaVersion to carry over, and none is taken from
  // theirs. The paragraph has no content, so the count stays 0.
  EXPECT_EQ(json::write_compact(n.scene),
            R"({"doc":{"content":[{"type":"paragraph"}],"type":"doc"},"updatedAt":"","wordCount":0})");
  // An array for ours has no members to set: conflict, unchanged.
  auto a = merge_scene(base, Json::array({1}), theirs);
  EXPECT_TRUE(a.conflict);
  EXPECT_EQ(a.scene, Json::array({1}));
}

TEST(SceneMerge, ContainersMergeChildByChild) {
  // Builds a container block around the given children. The attributes have a default so that one
  // test can change them without touching a child.
  auto cols = [](std::vector<Json> kids, Json attrs = Json{{"n", 2}}) {
    return Json{{"type", "columns"}, {"attrs", attrs}, {"content", Json(kids)}};
  };
  Json base = scene_of({P("a"), cols({P("x"), P("y")}), P("b")});
  // Ours rewrites x and theirs rewrites y inside the same container. Compared as whole blocks
  // these would be two different rewrites of block 1, a conflict; the merge has to look at the
  // children to keep both.
  Json ours = scene_of({P("a"), cols({P("X"), P("y")}), P("b")});
  Json theirs = scene_of({P("a"), cols({P("x"), P("Y")}), P("b")});
  auto m = merge_scene(base, ours, theirs);
  ASSERT_FALSE(m.conflict);
  EXPECT_EQ(json::write_compact(m.scene["doc"]["content"][1]), json::write_compact(cols({P("X"), P("Y")})));

  // Attributes on one side, a child on the other.
  Json attrs = scene_of({P("a"), cols({P("x"), P("y")}, Json{{"n", 3}}), P("b")});
  auto m2 = merge_scene(base, attrs, theirs);
  ASSERT_FALSE(m2.conflict);
  EXPECT_EQ(json::write_compact(m2.scene["doc"]["content"][1]),
            json::write_compact(cols({P("x"), P("Y")}, Json{{"n", 3}})));

  // Both sides remove a different child: the emptied container goes.
  Json o3 = scene_of({P("a"), cols({P("y")}), P("b")});
  Json t3 = scene_of({P("a"), cols({P("x")}), P("b")});
  auto m3 = merge_scene(base, o3, t3);
  ASSERT_FALSE(m3.conflict);
  EXPECT_EQ(texts_of(m3.scene), "ab");
}

TEST(SceneMerge, ColumnMarkersRoundTripAndMismatchesFail) {
  // Opening turns a block with children into a start marker, the children and an end marker. Three
  // blocks become five here: a, start, v, end, passage. The passage has no content and stays a
  // single block, and closing must restore exactly this list.
  Blocks b = {P("a"), Json{{"type", "verse"}, {"content", Json::array({P("v")})}}, Json{{"type", "passage"}}};
  auto opened = open_columns(b);
  ASSERT_EQ(opened.size(), 5u);
  EXPECT_EQ(json::write_compact(opened[1]), R"({"q:of":"verse","type":"q:columnsStart"})");
  EXPECT_EQ(json::write_compact(opened[3]), R"({"q:of":"verse","type":"q:columnsEnd"})");
  auto closed = close_columns(opened);
  ASSERT_TRUE(closed);
  EXPECT_EQ(Json(*closed), Json(b));

  Json s = J(R"({"type":"q:columnsStart","q:of":"verse"})");
  Json e = J(R"({"type":"q:columnsEnd","q:of":"verse"})");
  Json e2 = J(R"({"type":"q:columnsEnd","q:of":"columns"})");
  // A start while another container is open is refused, even though the ends balance.
  EXPECT_FALSE(close_columns({s, s, P("a"), e, e}));
  // The next three cases are an end with nothing open, an end naming another type than its start,
  // and a start that is never closed. Each gives an empty result instead of a guessed repair, so
  // callers must test the optional before using it.
  EXPECT_FALSE(close_columns({e}));
  EXPECT_FALSE(close_columns({s, P("a"), e2}));
  EXPECT_FALSE(close_columns({s, P("a")}));
  // Markers that agree only in lacking "q:of" do not count as a pair, since there would be no type
  // to rebuild the block with.
  EXPECT_FALSE(close_columns({J(R"({"type":"q:columnsStart"})"), P("a"), J(R"({"type":"q:columnsEnd"})")}));
}

TEST(SceneMerge, WordCount) {
  // Text nodes within a paragraph are joined before words are split, and paragraphs are kept
  // apart. Text marked as a suggested deletion is left out and a suggested insertion is counted.
  // Text under a sceneBreak does not count. The no-break space U+00A0 and the ideographic space
  // U+3000 both separate words, so the last paragraph gives three.
  Json doc = J(R"({"type":"doc","content":[
    {"type":"paragraph","content":[{"type":"text","text":"Hello wor"},{"type":"text","text":"ld","marks":[{"type":"bold"}]}]},
    {"type":"paragraph","content":[{"type":"text","text":"gone","marks":[{"type":"suggestionDelete"}]},
                                   {"type":"text","text":"new words","marks":[{"type":"suggestionInsert"}]}]},
    {"type":"sceneBreak","content":[{"type":"text","text":"hidden"}]},
    {"type":"paragraph","content":[{"type":"text","text":"a\u00a0b\u3000c"}]}]})");
  // "Hello", "world" (one word across two marks), "new", "words", "a", "b", "c".
  EXPECT_EQ(count_words(doc), 7u);
}

TEST(SceneMerge, SizeLimit) {
  // The index makes every paragraph distinct, so a block has just one possible partner in another
  // list.
  auto many = [](std::size_t n, const char* tag) {
    std::vector<Json> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(P(std::string(tag) + std::to_string(i)));
    return v;
  };
  // 6,001 x 6,000 is over the limit even though nothing changed.
  auto b1 = many(6001, "p");
  // Both sides get this same list, which is the base without its last paragraph. BlockTable
  // expects a shared deletion to merge, so the conflict here can come only from the size:
  // 36,006,000 pairs, where 36,000,000 are still accepted below.
  auto o1 = many(6000, "p");
  EXPECT_TRUE(merge_scene(scene_of(b1), scene_of(o1), scene_of(o1)).conflict);
  // 6,000 x 6,000 merges, changes at both ends.
  auto b2 = many(6000, "p");
  auto o2 = b2;
  o2.front() = P("first");
  auto t2 = b2;
  t2.back() = P("last");
  auto m = merge_scene(scene_of(b2), scene_of(o2), scene_of(t2));
  ASSERT_FALSE(m.conflict);
  EXPECT_EQ(m.scene["doc"]["content"].front(), P("first"));
  EXPECT_EQ(m.scene["doc"]["content"].back(), P("last"));
}

TEST(SceneMerge, NumbersCompareByRepresentation) {
  // 1 and 1.0 are different blocks: theirs changed the block.
  Json base = scene_of({J(R"({"type":"image","attrs":{"w":1}})")});
  Json theirs = scene_of({J(R"({"type":"image","attrs":{"w":1.0}})")});
  // Passing base as ours leaves theirs as the only side that can differ. If 1 and 1.0 counted as
  // equal, the block would look untouched and the output would hold 1.
  auto m = merge_scene(base, base, theirs);
  ASSERT_FALSE(m.conflict);
  EXPECT_EQ(json::write_compact(m.scene["doc"]["content"][0]), R"({"attrs":{"w":1.0},"type":"image"})");
}

TEST(SceneMerge, LcsPrefersPassingOverABlockOfA) {
  // On a tie the walk passes over the block of a.
  Blocks a = {P("x"), P("y")};
  Blocks b = {P("y"), P("x")};
  auto pairs = lcs_pairs(a, b);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], (std::pair<std::size_t, std::size_t>{1, 0}));
  // The first argument is the length of a, needed to place what follows the last pair. A hunk
  // replaces the range of a from start up to but not including end with its lines from b. The
  // first one removes x at 0 to 1; the second has an empty range at 2 and so only adds the x that
  // ends b.
  auto h = hunks(2, pairs, b);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].start, 0u);
  EXPECT_EQ(h[0].end, 1u);
  EXPECT_TRUE(h[0].lines.empty());
  EXPECT_EQ(h[1].start, 2u);
  EXPECT_EQ(h[1].end, 2u);
  EXPECT_EQ(h[1].lines.size(), 1u);
}

// ---- book.json -------------------------------------------------------------------

TEST(BookMerge, Table) {
  // Members of the book follow their own rules. A subtitle removed by theirs comes back from ours,
  // while one removed by ours stays gone if theirs left it alone. For page, with base true and 1,
  // ours false and 1, theirs true and 2, each side changed one member, so the result is false and
  // 2. A chapter deleted by ours returns if theirs renamed it, since dropping it would lose that
  // edit. The structure list is written even when no input has a usable one.
  struct Row {
    const char* name;
    const char* base;  // "" for none
    const char* ours;
    const char* theirs;
    const char* merged;
  } rows[] = {
      {"no base: ours' members, then theirs'", "", R"({"title":"A","structure":[]})",
       R"({"title":"B","subtitle":"S","structure":[]})", R"({"structure":[],"subtitle":"S","title":"A"})"},
      {"theirs removed a subtitle ours left alone: kept", R"({"subtitle":"S"})", R"({"subtitle":"S"})", R"({})",
       R"({"structure":[],"subtitle":"S"})"},
      {"ours removed a subtitle: gone", R"({"subtitle":"S"})", R"({})", R"({"subtitle":"S"})", R"({"structure":[]})"},
      {"theirs changed the title", R"({"title":"A"})", R"({"title":"A"})", R"({"title":"B"})",
       R"({"structure":[],"title":"B"})"},
      {"both changed the title: ours", R"({"title":"A"})", R"({"title":"C"})", R"({"title":"B"})",
       R"({"structure":[],"title":"C"})"},
      {"bookType always ours; theirs-only members dropped", R"({"bookType":"novel"})", R"({"bookType":"novel"})",
       R"({"bookType":"children","odd":1})", R"({"bookType":"novel","structure":[]})"},
      {"ours not an object", "", R"([1])", R"({"title":"T","bookType":"x","page":{"bookPage":true}})",
       R"({"page":{"bookPage":true},"structure":[],"title":"T"})"},
      {"ours removed the page theirs left alone", R"({"page":{"bookPage":true}})", R"({})",
       R"({"page":{"bookPage":true}})", R"({"structure":[]})"},
      {"page merged member by member", R"({"page":{"bookPage":true,"parts":1}})",
       R"({"page":{"bookPage":false,"parts":1}})", R"({"page":{"bookPage":true,"parts":2}})",
       R"({"page":{"bookPage":false,"parts":2},"structure":[]})"},
      {"no chapters anywhere", R"({"structure":null})", R"({})", R"({"structure":"x"})", R"({"structure":[]})"},
      {"scene entry title removed by theirs becomes null", R"({"structure":[{"id":"c","scenes":[{"id":"s","title":"T"}]}]})",
       R"({"structure":[{"id":"c","scenes":[{"id":"s","title":"T"}]}]})", R"({"structure":[{"id":"c","scenes":[{"id":"s"}]}]})",
       R"({"structure":[{"id":"c","scenes":[{"id":"s","title":null}],"title":null}]})"},
      {"both added a chapter with one id", R"({"structure":[]})",
       R"({"structure":[{"id":"c","title":"O","scenes":[{"id":"1"}]}]})",
       R"({"structure":[{"id":"c","title":"T","scenes":[{"id":"2"}]}]})",
       R"({"structure":[{"id":"c","scenes":[{"id":"1"},{"id":"2"}],"title":"O"}]})"},
      {"ours deleted a chapter theirs renamed", R"({"structure":[{"id":"c","title":"A"}]})", R"({"structure":[]})",
       R"({"structure":[{"id":"c","title":"B"}]})", R"({"structure":[{"id":"c","title":"B"}]})"},
      {"ours deleted a chapter theirs left alone", R"({"structure":[{"id":"c","title":"A"}]})", R"({"structure":[]})",
       R"({"structure":[{"id":"c","title":"A"}]})", R"({"structure":[]})"},
      {"chapters without ids count as one", "", R"({"structure":[{"title":"1"},{"title":"2"}]})", R"({})",
       R"({"structure":[{"title":"2"}]})"},
      {"null items take merged members", R"({"structure":[{"id":"c"}]})", R"({"structure":[{"id":"c"},null]})",
       R"({"structure":[{"id":"c"},{"id":"","title":"T"}]})",
       R"({"structure":[{"id":"c","scenes":[],"title":null},{"scenes":[],"title":"T"}]})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::optional<Json> base;
    // Only an empty string means no base; "{}" is a base without members, which can change who
    // counts as having added something.
    if (*r.base) base = J(r.base);
    EXPECT_EQ(json::write_compact(merge_book(base, J(r.ours), J(r.theirs))), r.merged);
  }
}

TEST(BookMerge, OrderOfChapters) {
  auto ids = [](const Json& list) {
    std::string s;
    for (const auto& c : list) s += c["id"].get<std::string>();
    return s;
  };
  // Turns each letter into an item with that id, so the rows test order alone; ids reads the order
  // back.
  auto L = [](const std::string& ids) {
    Blocks out;
    for (char c : ids) out.push_back(Json{{"id", std::string(1, c)}});
    return out;
  };
  // Called to merge an item found on both sides. Items with the same id are identical here, so
  // returning ours loses nothing.
  auto same = [](const Json*, const Json& o, const Json&) { return o; };
  // If only one side reordered the shared items, its order is used; if both did, ours is. An added
  // item goes after the item it followed on its own side: X follows A in "AXBC", so with theirs'
  // order "CBA" the result is "CBAX". With nothing before it, as in "XABC", it stays in front and
  // gives "XCAB".
  struct Row {
    const char* base;
    const char* ours;
    const char* theirs;
    const char* merged;
  } rows[] = {
      {"ABC", "ACB", "ABCD", "ACDB"},  // the worked example: ours moved C, theirs added D
      {"ABC", "ABC", "CBA", "CBA"},    // only theirs reordered
      {"ABC", "AXBC", "CBA", "CBAX"},  // theirs reordered, ours added X after A
      {"ABC", "XABC", "CAB", "XCAB"},  // ours added X at the front
      {"ABC", "CAB", "BAC", "CAB"},    // both reordered: ours
      {"ABC", "CBA", "ABCY", "CYBA"},  // both reordered, theirs' addition after C
      {"AB", "B", "AB", "B"},          // ours removed A theirs left alone
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.base) + " " + r.ours + " " + r.theirs);
    EXPECT_EQ(ids(merge_by_id(L(r.base), L(r.ours), L(r.theirs), same)), r.merged);
  }
}

TEST(BookMerge, SameButForPage) {
  // Page is ignored whether it differs or is present on one side only. Values that are not objects
  // are compared whole, and 1 against 1.0 is a difference, as it is for scene blocks.
  EXPECT_TRUE(same_but_for_page(J(R"({"a":1,"page":{"x":1}})"), J(R"({"a":1,"page":{"x":2}})")));
  EXPECT_TRUE(same_but_for_page(J(R"({"a":1,"page":{}})"), J(R"({"a":1})")));
  EXPECT_TRUE(same_but_for_page(J("3"), J("3")));
  EXPECT_FALSE(same_but_for_page(J(R"({"a":1})"), J(R"({"a":1.0})")));
}

// ---- layouts and comments --------------------------------------------------------

TEST(LayoutMerge, Table) {
  // Unlike a book subtitle, a layout member removed by theirs and untouched by ours does go away.
  // A removal by ours still yields to a change by theirs: b goes from 1 to 2 there, so it stays
  // with 2. Arrays are merged item by item only if the items on base, ours and theirs have
  // non-empty text ids; one empty or numeric id makes the array count as a single value, and a
  // clash then keeps ours whole.
  struct Row {
    const char* name;
    const char* base;
    const char* ours;
    const char* theirs;
    const char* merged;
  } rows[] = {
      {"no base, different members", "", R"({"a":1,"c":{"x":1}})", R"({"b":2,"c":{"x":2,"y":3}})",
       R"({"a":1,"b":2,"c":{"x":1,"y":3}})"},
      {"each changed one member", R"({"a":1,"b":1})", R"({"a":2,"b":1})", R"({"a":1,"b":2})", R"({"a":2,"b":2})"},
      {"both changed one text", R"({"a":"x"})", R"({"a":"o"})", R"({"a":"t"})", R"({"a":"o"})"},
      {"theirs removed a member ours left alone", R"({"a":1,"b":1})", R"({"a":1,"b":1})", R"({"a":1})",
       R"({"a":1})"},
      {"ours removed a member theirs changed", R"({"a":1,"b":1})", R"({"a":1})", R"({"a":1,"b":2})",
       R"({"a":1,"b":2})"},
      {"object to string against a change inside", R"({"a":{"x":1}})", R"({"a":"s"})", R"({"a":{"x":2}})",
       R"({"a":"s"})"},
      {"id arrays: each side adds an item", R"({"p":[{"id":"1"}]})", R"({"p":[{"id":"1"},{"id":"2"}]})",
       R"({"p":[{"id":"1"},{"id":"3"}]})", R"({"p":[{"id":"1"},{"id":"2"},{"id":"3"}]})"},
      {"id arrays: one item changed on both sides", R"([{"id":"1","a":0,"b":0}])", R"([{"id":"1","a":1,"b":0}])",
       R"([{"id":"1","a":0,"b":1}])", R"([{"a":1,"b":1,"id":"1"}])"},
      {"arrays without ids: ours whole", R"([1])", R"([1,2])", R"([1,3])", R"([1,2])"},
      {"empty id in base: ours whole", R"([{"id":""}])", R"([{"id":"a"}])", R"([{"id":"b"}])", R"([{"id":"a"}])"},
      {"numeric id: ours whole", R"([])", R"([{"id":1}])", R"([{"id":"b"}])", R"([{"id":1}])"},
      {"equal sides differing from base", R"({"a":1})", R"({"a":2})", R"({"a":2})", R"({"a":2})"},
      {"only theirs changed", R"({"a":1})", R"({"a":1})", R"([5])", R"([5])"},
      {"kinds differ", "", R"(1)", R"("x")", R"(1)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::optional<Json> base;
    if (*r.base) base = J(r.base);
    EXPECT_EQ(json::write_compact(merge_layout(base, J(r.ours), J(r.theirs))), r.merged);
  }
}

TEST(CommentsMerge, Table) {
  // The result is built anew with only schemaVersion and threads. A thread present on both sides
  // gains replies and resolved if they were missing, while one surviving from ours alone is passed
  // through as it was. Replies are joined by id and then sorted by createdAt: 4 has no time and
  // comes first, 2 and 3 share "a" and keep ours first, and 1 comes last under ours' time "b", not
  // theirs' "z".
  struct Row {
    const char* name;
    const char* base;
    const char* ours;
    const char* theirs;
    const char* merged;
  } rows[] = {
      {"other top-level members dropped", "", R"({"schemaVersion":7,"x":1,"threads":[]})", R"({"y":2})",
       R"({"schemaVersion":1,"threads":[]})"},
      {"resolved on one side, reopened on the other", R"({"threads":[{"id":"t","resolved":false}]})",
       R"({"threads":[{"id":"t","resolved":true}]})", R"({"threads":[{"id":"t","resolved":false}]})",
       R"({"schemaVersion":1,"threads":[{"id":"t","replies":[],"resolved":true}]})"},
      {"theirs edited a body ours left alone", R"({"threads":[{"id":"t","body":"a"}]})",
       R"({"threads":[{"id":"t","body":"a"}]})", R"({"threads":[{"id":"t","body":"b"}]})",
       R"({"schemaVersion":1,"threads":[{"body":"b","id":"t","replies":[],"resolved":false}]})"},
      {"both edited the body", R"({"threads":[{"id":"t","body":"a"}]})", R"({"threads":[{"id":"t","body":"o"}]})",
       R"({"threads":[{"id":"t","body":"b"}]})",
       R"({"schemaVersion":1,"threads":[{"body":"o","id":"t","replies":[],"resolved":false}]})"},
      {"theirs removed the body", R"({"threads":[{"id":"t","body":"a"}]})", R"({"threads":[{"id":"t","body":"a"}]})",
       R"({"threads":[{"id":"t"}]})",
       R"({"schemaVersion":1,"threads":[{"body":null,"id":"t","replies":[],"resolved":false}]})"},
      {"replies: equal times keep ours first; no time sorts first", "",
       R"({"threads":[{"id":"t","replies":[{"id":"1","createdAt":"b"},{"id":"2","createdAt":"a"}]}]})",
       R"({"threads":[{"id":"t","replies":[{"id":"3","createdAt":"a"},{"id":"4"},{"id":"1","createdAt":"z","text":"x"}]}]})",
       R"({"schemaVersion":1,"threads":[{"id":"t","replies":[{"id":"4"},{"createdAt":"a","id":"2"},)"
       R"({"createdAt":"a","id":"3"},{"createdAt":"b","id":"1"}],"resolved":false}]})"},
      {"thread removed by theirs, left alone by ours", R"({"threads":[{"id":"t"}]})", R"({"threads":[{"id":"t"}]})",
       R"({"threads":[]})", R"({"schemaVersion":1,"threads":[]})"},
      {"thread removed by theirs, changed by ours", R"({"threads":[{"id":"t"}]})",
       R"({"threads":[{"id":"t","body":"n"}]})", R"({"threads":[]})",
       R"({"schemaVersion":1,"threads":[{"body":"n","id":"t"}]})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::optional<Json> base;
    if (*r.base) base = J(r.base);
    EXPECT_EQ(json::write_compact(merge_comments(base, J(r.ours), J(r.theirs))), r.merged);
  }
}

// ---- random inputs ---------------------------------------------------------------

namespace {

// Makes random JSON that resembles the merged documents closely enough to reach deep code, yet is
// often malformed. All draws come from one seeded engine, so a run can be repeated.
class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}
  // Gives 0 to n - 1. n must be at least 1, so callers check for an empty list first or add one to
  // its size. The standard does not fix how the distribution maps engine output, so the same seed
  // may give other cases with another standard library.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  Json value(int depth) {
    // Past depth 4 only the scalar cases 0 to 5 can be drawn, which ends the recursion. Before
    // that, 6 gives an array and both 7 and 8 fall to default, making objects twice as likely as
    // arrays.
    switch (pick(depth > 4 ? 6 : 9)) {
      case 0: return nullptr;
      case 1: return pick(2) == 1;
      case 2: return pick(3) - 1;
      // The same number as a floating-point and as an unsigned value, to exercise comparison by
      // representation.
      case 3: return pick(2) ? Json(1.0) : Json(std::uint64_t{1});
      case 4:
      case 5: return word();
      case 6: {
        Json a = Json::array();
        for (int i = pick(4); i > 0; --i) a.push_back(value(depth + 1));
        return a;
      }
      default: {
        Json o = Json::object();
        static const char* keys[] = {"id", "type", "content", "text", "marks", "title", "scenes", "structure",
                                     "doc", "page", "threads", "replies", "body", "q:of", "updatedAt"};
        // The 15 must equal the number of keys above. A key drawn twice overwrites its first
        // value, so an object may end up with fewer members than the loop count.
        for (int i = pick(5); i > 0; --i) o[keys[pick(15)]] = value(depth + 1);
        return o;
      }
    }
  }
  std::string word() {
    // A small pool makes ids and block types collide often. It also holds the column marker names,
    // so that input blocks can look like the markers open_columns creates. The 12 below must match
    // its length.
    static const char* words[] = {"a", "b", "", "verse", "columns", "q:columnsStart", "q:columnsEnd", "comment",
                                  "suggestionInsert", "sceneBreak", "1", "2"};
    return words[pick(12)];
  }
  // A scene-shaped value most of the time, so the merge gets past its guards.
  Json scene() {
    if (pick(6) == 0) return value(0);
    Json blocks = Json::array();
    // Up to five blocks, about two thirds of them with a type and a text, the rest arbitrary
    // values that need not even be objects.
    for (int i = pick(6); i > 0; --i) blocks.push_back(pick(3) ? Json{{"type", word()}, {"text", word()}} : value(1));
    return Json{{"doc", Json{{"type", "doc"}, {"content", blocks}}}, {"updatedAt", word()}};
  }
  // Variants of one value: the sides share most of their blocks.
  Json variant(const Json& s) {
    Json v = s;
    if (v.is_object() && v.contains("doc") && v["doc"].is_object() && v["doc"].contains("content") &&
        v["doc"]["content"].is_array()) {
      auto& c = v["doc"]["content"];
      // Makes at most two edits, so two variants of one scene still share most blocks and real
      // three-way merges occur.
      for (int i = pick(3); i > 0; --i) {
        int op = pick(3);
        // Adding one to the size allows insertion at the end and keeps the range valid for an
        // empty list. Erasing and replacing have no position in an empty list and are skipped
        // there.
        if (op == 0) c.insert(c.begin() + pick(static_cast<int>(c.size()) + 1), value(2));
        else if (op == 1 && !c.empty()) c.erase(c.begin() + pick(static_cast<int>(c.size())));
        else if (!c.empty()) c[static_cast<std::size_t>(pick(static_cast<int>(c.size())))] = value(2);
      }
      return v;
    }
    // A value without a block list is kept as it is half the time and otherwise swapped for an
    // unrelated one.
    return pick(2) ? v : value(0);
  }

 private:
  // Every draw advances this state, so an added or removed draw changes all the cases after it.
  std::mt19937_64 rng_;
};

}  // namespace

TEST(MergeFuzz, RandomInputsNeverThrowAndConflictsKeepOurs) {
  Gen g(0x5eed'2026);
  for (int i = 0; i < 20000; ++i) {
    Json b = g.scene();
    Json o = g.variant(b), t = g.variant(b);
    std::optional<Json> base;
    // About one case in five runs without a base, although both sides still stem from the same
    // value.
    if (g.pick(5)) base = b;
    // Putting all calls in one lambda lets a single assertion cover them. The broken conflict rule
    // is thrown as an exception too, so it is reported with the case number like any other
    // failure.
    auto run = [&] {
      auto m = merge_scene(base, o, t);
      // A conflict always gives our version back unchanged.
      if (m.conflict && !json::strict_equal(m.scene, o)) throw std::runtime_error("conflict changed ours");
      (void)merge_book(base, o, t);
      (void)merge_layout(base, o, t);
      (void)merge_comments(base, o, t);
      // Three unrelated values, mostly of the wrong shape, for the merges that take any JSON.
      // Their results are discarded; only an exception counts.
      Json lb = g.value(0), lo = g.value(0), lt = g.value(0);
      (void)merge_book(lb, lo, lt);
      (void)merge_layout(lb, lo, lt);
      (void)merge_comments(lb, lo, lt);
      // The permission check is run for each role listed on the same base and theirs, which
      // includes an unset base. Whether the change is allowed is not checked here.
      for (Role role : {Role::Editor, Role::Commenter, Role::Viewer}) (void)scene_change_allowed(role, base, t);
    };
    // Stops at the first failing case. To reach case i again the loop has to start from 0, because
    // the generator's state carries over from case to case.
    ASSERT_NO_THROW(run()) << "case " << i;
  }
}

}  // namespace merge_test
