/*
 * Checks who may change what in a shared book: first by file path, then by comparing a scene
 * before and after an edit. Role names are decoded by MemberRole::of, and the resulting role feeds
 * both path_allowed and scene_change_allowed, whose refusals the tables compare as plain text. The
 * later tests cover the helpers that take suggestions and comments out of a document, so that an
 * edit can be judged by what is left. A name that isn't recognized carries no rights but keeps its
 * spelling.
 */
#include <gtest/gtest.h>

#include "cloud/exchange/state.hpp"
#include "cloud/shared/roles.hpp"
#include "test_app.hpp"

namespace roles_test {

using namespace vernaco;
using namespace vernaco::cloud::shared;

namespace {

using vernaco::testing::J;

// Wraps a content array in a complete scene, so the table rows need to spell out only the
// paragraphs.
Json scene(std::string_view content) { return J(std::string(R"({"id":"s","doc":{"type":"doc","content":)") + std::string(content) + "}}"); }

// An empty Refusal means the change is allowed; otherwise it holds the reason, which the tables
// compare word for word.
std::string verdict(const Refusal& r) { return r ? *r : "ok"; }

}  // namespace

// Below cowriter, access goes by exact path: an editor gets scenes/x.json but not scenes/x.md.
// "Owner" with a capital is no known role, so even book.json is refused, and the message quotes
// the name as it was given with a fitting article.
TEST(Roles, PathTable) {
  struct Row {
    const char* role;
    const char* path;
    const char* verdict;
  } rows[] = {
      {"owner", "book.json", "ok"},
      {"cowriter", "manuscript/a/b.txt", "ok"},
      {"editor", "scenes/abcd.json", "ok"},
      {"editor", "comments.json", "ok"},
      {"commenter", "scenes/x.json", "ok"},
      {"editor", "scenes/x.md", "an editor can't change scenes/x.md"},
      {"editor", "book.json", "an editor can't change book.json"},
      {"editor", "picturebook.json", "an editor can't change picturebook.json"},
      {"editor", "manuscript/notes.md", "an editor can't change manuscript/notes.md"},
      {"commenter", "scenes/a.txt", "a commenter can't change scenes/a.txt"},
      {"viewer", "comments.json", "a viewer can't change comments.json"},
      {"Owner", "book.json", "an Owner can't change book.json"},
  };
  for (const auto& r : rows) EXPECT_EQ(verdict(path_allowed(MemberRole::of(r.role), r.path)), r.verdict) << r.role << " " << r.path;
}

// Matching is exact: a capital letter, a trailing space or an empty name all give the Viewer role
// with known() false. That flag is what tells them from a real viewer.
TEST(Roles, NamesDecodeOnceToTheirRights) {
  struct Row {
    const char* name;
    Role role;
    bool known;
    bool everything;
    bool scenes;  // may change a scene file
  } rows[] = {
      {"owner", Role::Owner, true, true, true},          {"cowriter", Role::Cowriter, true, true, true},
      {"editor", Role::Editor, true, false, true},       {"commenter", Role::Commenter, true, false, true},
      {"viewer", Role::Viewer, true, false, false},      {"Owner", Role::Viewer, false, false, false},
      {"", Role::Viewer, false, false, false},           {"owner ", Role::Viewer, false, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const MemberRole m = MemberRole::of(r.name);
    EXPECT_EQ(m.role, r.role);
    EXPECT_EQ(m.name, r.name);
    EXPECT_EQ(m.known(), r.known);
    EXPECT_EQ(may_change_everything(m.role), r.everything);
    // path_allowed returns a refusal, so the negation reads as "may change this file".
    EXPECT_EQ(!path_allowed(m, "scenes/a.json"), r.scenes);
    // A record field holding a role reads it through the same decoder.
    auto read = json::from_value<MemberRole>(Json(r.name));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->role, r.role);
    // Writing gives back the original name, so "owner " keeps its space instead of turning into
    // "viewer".
    EXPECT_EQ(json::to_compact(*read), json::write_compact(Json(r.name)));
  }
  // to_text and MemberRole::of must stay inverse to each other; a role added to one and not the
  // other would lose its rights when read back.
  for (Role r : {Role::Owner, Role::Cowriter, Role::Editor, Role::Commenter, Role::Viewer})
    EXPECT_EQ(MemberRole::of(to_text(r)).role, r);
  // A role that isn't a string is a read error, unlike an unknown string, which is accepted
  // without rights.
  EXPECT_FALSE(json::from_value<MemberRole>(Json(3)));
}

// A role this version doesn't know, read from a stored record, has no rights
// and is written back exactly as it was.
TEST(Roles, UnknownStoredRoleIsKeptAndHasNoRights) {
  // The keys stand in the order in which the record is written, because the result is compared
  // with this text byte for byte.
  const std::string stored =
      R"({"exchangeId":"x1","bookId":"book-1","role":"boss","partnerRole":"Owner","partnerName":"Olive","round":1,"lastAt":null,"base":{},"baseText":{},"seen":[]})";
  auto state = json::from_text<cloud::exchange::ExchangeState>(stored);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(json::to_compact(*state), stored);
  for (const MemberRole* m : {&state->role, &state->partnerRole}) {
    EXPECT_FALSE(m->known());
    EXPECT_FALSE(m->is(Role::Owner));
    EXPECT_FALSE(may_change_everything(m->role));
    // The scene is the same before and after, yet the answer is a refusal, so the role is judged
    // even when nothing changed.
    EXPECT_EQ(verdict(scene_change_allowed(m->role, scene("[]"), scene("[]"))), "this role can't make changes");
  }
  EXPECT_EQ(verdict(path_allowed(state->role, "book.json")), "a boss can't change book.json");
  EXPECT_EQ(verdict(path_allowed(state->partnerRole, "comments.json")), "an Owner can't change comments.json");
  const auto listed = cloud::exchange::partners({*state});
  ASSERT_EQ(listed.size(), 1u);
  // The partner listing gives "owner" here, not the stored spelling "Owner".
  EXPECT_EQ(json::to_compact(listed[0].theirRole), R"("owner")");
}

TEST(Roles, SceneChangeTable) {
  const char* base = R"([{"type":"paragraph","content":[{"type":"text","text":"Hello world"}]}])";
  // The same sentence with "big " as a pending insertion. Turning the suggestion down gives "Hello
  // world" again, the text of base, which is why an editor may go from one to the other in either
  // direction.
  const char* pending = R"([{"type":"paragraph","content":[{"type":"text","text":"Hello "},
      {"type":"text","text":"big ","marks":[{"type":"suggestionInsert"}]},{"type":"text","text":"world"}]}])";
  struct Row {
    const char* name;
    const char* role;
    const char* base;  // nullptr: a new scene
    const char* next;
    const char* verdict;
  } rows[] = {
      {"owner adds a scene", "owner", nullptr, base, "ok"},
      {"cowriter adds a scene", "cowriter", nullptr, base, "ok"},
      {"editor adds a scene", "editor", nullptr, base, "an editor can't add scenes"},
      {"commenter adds a scene", "commenter", nullptr, base, "a commenter can't add scenes"},
      {"unknown role", "Owner", base, base, "this role can't make changes"},
      {"viewer", "viewer", base, base, "this role can't make changes"},
      {"editor suggests an insertion", "editor", base, pending, "ok"},
      {"editor marks a deletion", "editor", base,
       R"([{"type":"paragraph","content":[{"type":"text","text":"Hello "},{"type":"text","text":"world","marks":[{"type":"suggestionDelete"}]}]}])",
       "ok"},
      {"editor types directly", "editor", base, R"([{"type":"paragraph","content":[{"type":"text","text":"Hello big world"}]}])",
       "it changed the text directly instead of suggesting the change"},
      {"editor splits a paragraph", "editor", base,
       R"([{"type":"paragraph","content":[{"type":"text","text":"Hello "}]},{"type":"paragraph","content":[{"type":"text","text":"world"}]}])",
       "ok"},
      {"editor makes a word bold", "editor", base,
       R"([{"type":"paragraph","content":[{"type":"text","text":"Hello "},{"type":"text","text":"world","marks":[{"type":"bold"}]}]}])",
       "ok"},
      {"editor accepts a suggestion", "editor", pending,
       R"([{"type":"paragraph","content":[{"type":"text","text":"Hello big world"}]}])",
       "it changed the text directly instead of suggesting the change"},
      {"editor turns a suggestion down", "editor", pending, base, "ok"},
      {"commenter attaches a comment mid-node", "commenter", base,
       R"([{"type":"paragraph","content":[{"type":"text","text":"Hel"},{"type":"text","text":"lo w","marks":[{"type":"comment","attrs":{"id":"c1"}}]},{"type":"text","text":"orld"}]}])",
       "ok"},
      {"commenter also bolds", "commenter", base,
       R"([{"type":"paragraph","content":[{"type":"text","text":"Hello "},{"type":"text","text":"world","marks":[{"type":"bold"},{"type":"comment"}]}]}])",
       "a commenter can only add comments"},
      {"commenter reorders keys", "commenter", base, R"([{"content":[{"text":"Hello world","type":"text"}],"type":"paragraph"}])",
       "ok"},
      {"commenter turns 1 into 1.0", "commenter", R"([{"type":"image","attrs":{"w":1}}])",
       R"([{"type":"image","attrs":{"w":1.0}}])", "a commenter can only add comments"},
  };
  // For an editor the text has to stay the same once suggestions are turned down: splitting a
  // paragraph or adding bold passes, while accepting "big " moves it from "Hello world" to "Hello
  // big world" and fails. For a commenter everything except comment marks has to match: "Hel", "lo
  // w" and "orld" join up again to "Hello world", and key order doesn't count, but 1 and 1.0
  // differ.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Left empty for a new scene, which is a different case from a base holding JSON null.
    std::optional<Json> b;
    if (r.base) b = scene(r.base);
    EXPECT_EQ(verdict(scene_change_allowed(MemberRole::of(r.role).role, b, scene(r.next))), r.verdict);
  }
  // A base that is present but null is judged by content.
  EXPECT_EQ(verdict(scene_change_allowed(Role::Editor, Json(nullptr), Json(nullptr))), "ok");
  // Were null taken for a missing base, the answer would be "a commenter can't add scenes".
  EXPECT_EQ(verdict(scene_change_allowed(Role::Commenter, Json(nullptr), scene(base))), "a commenter can only add comments");
}

TEST(Roles, TidyJoinsOnlyEqualMarks) {
  std::vector<Json> nodes = {J(R"({"type":"text","text":"a"})"), J(R"({"type":"text","text":"b","marks":[]})")};
  // Missing marks and an empty marks list count as different, so the nodes stay apart.
  EXPECT_EQ(tidy(nodes).size(), 2u);
  // comment_free drops the empty "marks" first, so the two join.
  Json para = J(R"({"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"text","text":"b","marks":[]}]})");
  EXPECT_EQ(json::write_compact(comment_free(para)), R"({"content":[{"text":"ab","type":"text"}],"type":"paragraph"})");
  // A joining node's other members are lost; a non-text last node does not join.
  std::vector<Json> more = {J(R"({"type":"text","text":1,"x":1})"), J(R"({"text":"c","y":2})"), J(R"({"type":"hardBreak"})"),
                            J(R"({"text":"d"})")};
  // The first node's text is the number 1, which adds nothing, so joining "c" gives "c". That node
  // keeps its own "x", while the second node's "y" is gone. The break and "d" follow as two more
  // nodes, three in all.
  auto t = tidy(more);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(json::write_compact(t[0]), R"({"text":"c","type":"text","x":1})");
}

TEST(Roles, RejectedAndPlainText) {
  Json doc = J(R"({"type":"doc","content":[{"type":"paragraph","content":[
      {"type":"text","text":"new","marks":[{"type":"suggestionInsert"}]}]},
      {"type":"paragraph","content":[{"type":"text","text":"old","marks":[{"type":"suggestionDelete"},{"type":"comment"},{"type":"em"}]}]}]})");
  // Turning everything down removes the inserted text but leaves its paragraph with empty content.
  // The text marked for deletion stays and loses its suggestion and comment marks, while "em" is
  // kept.
  auto r = rejected(doc);
  ASSERT_TRUE(r);
  EXPECT_EQ(json::write_compact(*r),
            R"({"content":[{"content":[],"type":"paragraph"},{"content":[{"marks":[{"type":"em"}],"text":"old","type":"text"}],)"
            R"("type":"paragraph"}],"type":"doc"})");
  EXPECT_EQ(plain_of_rejected(Json{{"doc", doc}}), "old");
  // Here the node itself is the insertion, so nothing remains to return.
  EXPECT_FALSE(rejected(J(R"({"text":"x","marks":[{"type":"suggestionInsert"}]})")));
  EXPECT_EQ(plain_of_rejected(Json(nullptr)), "");
  // Something that isn't an object has no document, and null stands for that.
  EXPECT_EQ(doc_of(Json::array()), Json(nullptr));
}

}  // namespace roles_test
