/*
 * Plays both ends of sharing a book through package files: two harnesses with separate home
 * directories run the real commands, and the tests read the books, histories, saved states and zip
 * entries left on disk. An invite writes a package and a state with a base, meaning the hashes and
 * texts both sides last had in common; opening it creates the partner's book. After that each side
 * sends its changes against that base, and the receiver takes, merges or refuses them file by
 * file. The order counts: an update opens only where its exchange is known, and opening an invite
 * twice is refused. Input the commands wouldn't produce is built with write_package, ZipWriter or
 * small Python scripts that rewrite zip headers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "../commands/library_fixtures.hpp"
#include "cloud/crypto.hpp"
#include "cloud/exchange/exchange.hpp"
#include "core/library_lock.hpp"
#include "core/zip.hpp"
#include "test_app.hpp"

namespace exchange_test {

using namespace vernaco;
using namespace vernaco::cloud;
using namespace vernaco::cloud::exchange;
using namespace vernaco::cloud::shared;
using vernaco::cloud::crypto::sha256_hex;
using namespace vernaco::testing;

namespace {

// Both libraries end up with the same folder name, since the partner's folder is made while
// opening the owner's invite. pbook() depends on that.
const char* kFolder = "Book.tamsuproj";

// One paragraph node holding one text node. Tests compare these nodes whole with ==, so a mark or
// an extra text node added by a merge would be noticed.
Json P(const std::string& text) {
  return Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
}

// The same id and blocks give the same bytes, because updatedAt is fixed and wordCount is simply
// the number of blocks. Tests that compare hashes or raw files rely on this.
std::string scene_bytes(const std::string& id, const std::vector<Json>& blocks) {
  Json s = {{"schemaVersion", 1}, {"id", id}, {"wordCount", blocks.size()}, {"updatedAt", "2026-01-01T00:00:00+00:00"},
            {"doc", Json{{"type", "doc"}, {"content", Json(blocks)}}}};
  return json::write_pretty(s);
}

Json read_scene_doc(const fs::path& book, const std::string& id) {
  return Json::parse(slurp(book / "scenes" / (id + ".json")))["doc"];
}

// The CloudError code and message of a failed reply.
std::string cloud_err(const Reply& r) {
  // This check is not fatal, so for a reply that unexpectedly succeeded the function still returns
  // a string, and the caller's comparison shows what came back.
  EXPECT_FALSE(r.ok) << json::write_compact(r.value);
  // Some failures carry something other than an object. They are turned into a recognisable text
  // here, because the lookups below need an object.
  if (!r.value.is_object()) return "not a CloudError: " + r.err_text();
  EXPECT_TRUE(r.value.contains("extra") && r.value["extra"].is_null());
  return r.value.value("code", "") + ": " + r.value.value("message", "");
}

// Keeps the order in which the entries are stored, since callers compare that order too. A read
// error ends the list just as the end of the archive does, so a damaged package shows up as
// missing names.
std::vector<std::string> entry_names(const fs::path& pkg) {
  std::vector<std::string> out;
  auto zip = ZipReader::open(pkg);
  EXPECT_TRUE(zip);
  if (!zip) return out;
  while (true) {
    auto more = zip->next();
    if (!more || !*more) break;
    out.push_back(zip->name());
  }
  return out;
}

// Two libraries in two HOMEs: the owner's, with a book of two scenes, and
// the partner's, empty.
class TwoLibraries : public ::testing::Test {
 protected:
  // Only the owner gets a book. The manifest lists both scenes, and the scene files are written
  // separately, so a test can replace a scene without touching the structure.
  void SetUp() override {
    auto m = sample_manifest("book-1", "Book");
    commands::ChapterNode ch;
    ch.id = "c1";
    ch.title = "One";
    ch.scenes = {{"s1", "First"}, {"s2", "Second"}};
    m.structure = {ch};
    write_book(owner.app(), kFolder, m);
    spit(obook() / "scenes/s1.json", scene_bytes("s1", {P("a1"), P("a2"), P("a3")}));
    spit(obook() / "scenes/s2.json", scene_bytes("s2", {P("b1"), P("b2")}));
  }
  fs::path obook() { return owner.app().library() / kFolder; }
  fs::path pbook() { return partner.app().library() / kFolder; }
  // Packages are placed in the home directory, outside the library, so they are never counted when
  // a test lists the library. Both homes are on one machine, and "sending" a file is just giving
  // its path to the other harness.
  fs::path opkg(const std::string& name = "out.vernacoshare") { return owner.app().home() / name; }
  fs::path ppkg(const std::string& name = "back.vernacoshare") { return partner.app().home() / name; }

  // The default partner name has a space on each side, so the saved state shows whether names are
  // trimmed: " Olive " has to be stored as "Olive".
  Json invite(const std::string& role = "cowriter", const std::string& name = " Olive ") {
    return owner.ok("exchange_create", {{"folderName", kFolder}, {"myName", "Mia"}, {"partnerName", name},
                                        {"role", role}, {"dest", opkg().string()}});
  }
  Json open(Harness& h, const fs::path& p) { return h.ok("exchange_open", {{"path", p.string()}}); }
  // Returns the whole Reply because many tests expect an update to be refused. Either side can
  // call it, but both must use the same exchange id, the one made by the invite.
  Reply update(Harness& h, const std::string& id, const fs::path& dest, const std::string& name = "me") {
    return h.call("exchange_update", {{"folderName", kFolder}, {"exchangeId", id}, {"myName", name}, {"dest", dest.string()}});
  }
  // Invite, open on the partner's side, and return the exchange id.
  std::string shared(const std::string& role = "cowriter") {
    // After this call both sides have the book and a saved state at round 1 with equal bases, so
    // an update made straight away finds nothing to send.
    auto made = invite(role);
    open(partner, opkg());
    return made["exchangeId"].get<std::string>();
  }

  Harness owner;
  Harness partner;
};

TEST_F(TwoLibraries, InviteCarriesTheBookAndRecordsTheExchange) {
  auto made = invite();
  // The three files are book.json and the two scenes. manifest.json isn't among them: the
  // partner's own manifest is made from book.json during opening.
  EXPECT_EQ(made["files"], 3);
  EXPECT_EQ(made["warnings"], Json::array());
  EXPECT_GT(made["bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(entry_names(opkg()), (std::vector<std::string>{"exchange.json", "files/book.json", "files/scenes/s1.json",
                                                           "files/scenes/s2.json"}));
  const std::string id = made["exchangeId"];
  Json state = Json::parse(slurp(owner.app().app_data_dir().value() / "exchange" / (id + ".json")));
  EXPECT_EQ(state["round"], 1);
  EXPECT_EQ(state["partnerName"], "Olive");
  EXPECT_EQ(state["role"], "owner");
  // The base has one hash for each file sent, taken over the exact bytes on disk. Later changes
  // are found by comparing with these hashes, so a hash of reformatted text would make an
  // untouched scene look edited.
  EXPECT_EQ(state["base"].size(), 3u);
  EXPECT_EQ(state["base"]["scenes/s1.json"], sha256_hex(slurp(obook() / "scenes/s1.json")));
  EXPECT_EQ(state["baseText"].size(), 3u);
  EXPECT_EQ(state["seen"], Json::array());
  EXPECT_FALSE(fs::exists(owner.app().home() / "out.vernacoshare.part"));

  auto opened = open(partner, opkg());
  EXPECT_EQ(opened["kind"], "new");
  EXPECT_EQ(opened["folder"], kFolder);
  EXPECT_EQ(opened["from"], "Mia");
  EXPECT_EQ(opened["role"], "cowriter");
  EXPECT_EQ(slurp(pbook() / "scenes/s1.json"), slurp(obook() / "scenes/s1.json"));
  Json pm = Json::parse(slurp(pbook() / "manifest.json"));
  EXPECT_EQ(pm["id"], "book-1");
  EXPECT_EQ(pm["structure"][0]["scenes"][1]["title"], "Second");
  EXPECT_EQ(pm["characters"], Json::array());
  // No staging folder is left in the library.
  for (const auto& e : fs::directory_iterator(partner.app().library()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".joining-")) << e.path();

  auto partners = partner.ok("exchange_partners", {{"folderName", kFolder}});
  ASSERT_EQ(partners.size(), 1u);
  EXPECT_EQ(partners[0]["name"], "Mia");
  EXPECT_EQ(partners[0]["round"], 1);
  EXPECT_EQ(partners[0]["theirRole"], "owner");
  // Opening the same invite again is refused.
  EXPECT_EQ(cloud_err(partner.call("exchange_open", {{"path", opkg().string()}})),
            "already_opened: You already opened this file.");
}

TEST_F(TwoLibraries, EditsOnBothSidesConvergeBothWays) {
  const std::string id = shared();
  // The owner changes the second scene, the partner the first.
  spit(obook() / "scenes/s2.json", scene_bytes("s2", {P("b1"), P("B2 owner")}));
  // Both updates are made before either one is opened, so each describes its change against the
  // invite. Had one been opened first, the second would already contain the other side's edit and
  // this would no longer test two independent changes.
  spit(pbook() / "scenes/s1.json", scene_bytes("s1", {P("A1 partner"), P("a2"), P("a3")}));
  auto om = update(owner, id, opkg("o1.vernacoshare"));
  auto pm = update(partner, id, ppkg("p1.vernacoshare"));
  ASSERT_TRUE(om.ok) << om.err_text();
  ASSERT_TRUE(pm.ok) << pm.err_text();
  // The count is 1 because s2 alone differs from the owner's base; unchanged files are left out of
  // an update.
  EXPECT_EQ(om.value["files"], 1);
  auto at_owner = open(owner, ppkg("p1.vernacoshare"));
  auto at_partner = open(partner, opkg("o1.vernacoshare"));
  EXPECT_EQ(at_owner["kind"], "merged");
  EXPECT_EQ(at_owner["taken"], 1);
  EXPECT_EQ(at_partner["taken"], 1);
  for (const char* s : {"s1", "s2"}) EXPECT_EQ(slurp(obook() / "scenes" / (std::string(s) + ".json")),
                                               slurp(pbook() / "scenes" / (std::string(s) + ".json")));
  // The owner's previous version of the scene taken over is in its history.
  EXPECT_TRUE(fs::exists(obook() / "history/s1"));

  // Both change different paragraphs of one scene: merged on both sides, the
  // same result.
  spit(obook() / "scenes/s1.json", scene_bytes("s1", {P("A1 partner"), P("a2"), P("A3 owner")}));
  // The common base is now A1 partner, a2, a3. The owner changed the third paragraph and the
  // partner the second, so a merge by paragraph gives A1 partner, A2 partner, A3 owner, whichever
  // side does it.
  spit(pbook() / "scenes/s1.json", scene_bytes("s1", {P("A1 partner"), P("A2 partner"), P("a3")}));
  ASSERT_TRUE(update(owner, id, opkg("o2.vernacoshare")).ok);
  ASSERT_TRUE(update(partner, id, ppkg("p2.vernacoshare")).ok);
  auto m1 = open(owner, ppkg("p2.vernacoshare"));
  auto m2 = open(partner, opkg("o2.vernacoshare"));
  EXPECT_EQ(m1["merged"], 1);
  EXPECT_EQ(m1["conflicts"], Json::array());
  EXPECT_EQ(m2["merged"], 1);
  const Json expect = Json::array({P("A1 partner"), P("A2 partner"), P("A3 owner")});
  EXPECT_EQ(read_scene_doc(obook(), "s1")["content"], expect);
  EXPECT_EQ(read_scene_doc(pbook(), "s1")["content"], expect);
  // Compares the whole scene, not just the text: fields such as wordCount and updatedAt must come
  // out the same on both sides too, or the two copies would keep differing after each merge.
  EXPECT_EQ(Json::parse(slurp(obook() / "scenes/s1.json")), Json::parse(slurp(pbook() / "scenes/s1.json")));

  // Both wrote the same merged scene, which neither has sent yet: one more
  // round each way carries it, and then there is nothing new.
  ASSERT_TRUE(update(owner, id, opkg("o3.vernacoshare")).ok);
  ASSERT_TRUE(update(partner, id, ppkg("p3.vernacoshare")).ok);
  open(owner, ppkg("p3.vernacoshare"));
  open(partner, opkg("o3.vernacoshare"));
  EXPECT_EQ(slurp(obook() / "scenes/s1.json"), slurp(pbook() / "scenes/s1.json"));
  EXPECT_EQ(cloud_err(update(owner, id, opkg("o4.vernacoshare"))),
            "nothing_new: Nothing has changed since the last file, so there is nothing to send yet.");
  EXPECT_EQ(cloud_err(update(partner, id, ppkg("p4.vernacoshare"))),
            "nothing_new: Nothing has changed since the last file, so there is nothing to send yet.");
}

TEST_F(TwoLibraries, AConflictKeepsBothTexts) {
  const std::string id = shared();
  spit(obook() / "scenes/s1.json", scene_bytes("s1", {P("a1"), P("OWNER WORDS"), P("a3")}));
  // Both replace the same base paragraph, a2, with different words, so no merge by paragraph can
  // keep both in the text.
  spit(pbook() / "scenes/s1.json", scene_bytes("s1", {P("a1"), P("PARTNER WORDS"), P("a3")}));
  ASSERT_TRUE(update(partner, id, ppkg()).ok);
  auto r = open(owner, ppkg());
  // A conflict is reported by the scene's title, not by its id or path. The scene also counts as
  // merged, and the receiver's own words stay in the text while the other version goes to the
  // history.
  EXPECT_EQ(r["conflicts"], Json::array({"First"}));
  EXPECT_EQ(r["merged"], 1);
  EXPECT_EQ(read_scene_doc(obook(), "s1")["content"][1], P("OWNER WORDS"));
  // Theirs and ours both kept in the history, even within one millisecond.
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(obook() / "history/s1")) kept.push_back(slurp(e.path()));
  ASSERT_EQ(kept.size(), 2u);
  bool has_theirs = false, has_ours = false;
  for (const auto& k : kept) {
    has_theirs = has_theirs || k.find("PARTNER WORDS") != std::string::npos;
    has_ours = has_ours || k.find("OWNER WORDS") != std::string::npos;
  }
  EXPECT_TRUE(has_theirs);
  EXPECT_TRUE(has_ours);
}

TEST_F(TwoLibraries, AnEditorsDirectEditIsRefused) {
  const std::string id = shared("editor");
  // A suggestion is sent; a direct edit stays on the editor's computer.
  Json suggest = P("a1");
  // The suggestion is an added text node with a suggestionInsert mark. The original text a1 is
  // still there in its own node, which separates this from the second scene, where b1 is typed
  // over.
  suggest["content"].push_back(Json{{"type", "text"}, {"text", " more"}, {"marks", Json::array({Json{{"type", "suggestionInsert"}}})}});
  spit(pbook() / "scenes/s1.json", scene_bytes("s1", {suggest, P("a2"), P("a3")}));
  spit(pbook() / "scenes/s2.json", scene_bytes("s2", {P("b1 typed over"), P("b2")}));
  auto made = update(partner, id, ppkg());
  ASSERT_TRUE(made.ok) << made.err_text();
  // Two scenes changed but one is sent. The direct edit is held back when the package is made,
  // with a warning, instead of making the whole update fail.
  EXPECT_EQ(made.value["files"], 1);
  EXPECT_EQ(made.value["warnings"],
            Json::array({"Your change to scenes/s2.json stays on this computer only: it changed the text directly "
                         "instead of suggesting the change."}));
  auto r = open(owner, ppkg());
  EXPECT_EQ(r["taken"], 1);
  EXPECT_EQ(read_scene_doc(obook(), "s1")["content"][0], suggest);

  // A hand-made package that brings a base matching the direct edit is
  // still judged against the owner's own base.
  ExchangeState st = *load(partner.app().app_data_dir().value(), id);
  Delta d;
  d.files["scenes/s2.json"] = slurp(pbook() / "scenes/s2.json");
  std::map<std::string, std::string> forged{{"scenes/s2.json", d.files["scenes/s2.json"]}};
  st.base["scenes/s2.json"] = sha256_hex(d.files["scenes/s2.json"]);
  Json meta = meta_for(st, d, "Book", "update", "Olive", "Mia", "editor", "owner");
  ASSERT_TRUE(write_package(ppkg("forged.vernacoshare"), forged, d, meta));
  const std::string before = slurp(obook() / "scenes/s2.json");
  auto f = open(owner, ppkg("forged.vernacoshare"));
  // The owner's own base still has b1 and b2 from the invite, and against that the change is a
  // direct edit. A base that arrives in a package must never decide what an editor may do.
  EXPECT_EQ(f["taken"], 0);
  EXPECT_EQ(f["warnings"], Json::array({"A change to scenes/s2.json wasn't taken: it changed the text directly instead "
                                        "of suggesting the change."}));
  EXPECT_EQ(slurp(obook() / "scenes/s2.json"), before);

  // An editor can't send book.json either, and a viewer nothing at all.
  auto nothing = update(partner, id, ppkg("n.vernacoshare"));
  EXPECT_EQ(cloud_err(nothing), "nothing_new: Nothing has changed since the last file, so there is nothing to send yet.");
}

TEST_F(TwoLibraries, RemovalsAndFilesLeftOut) {
  const std::string id = shared();
  // A scene that grew past the size limit is left out, not sent as removed.
  spit(obook() / "scenes/s2.json", std::string(kSharedFileLimit + 1, ' '));
  EXPECT_EQ(cloud_err(update(owner, id, opkg("u.vernacoshare"))),
            "nothing_new: Nothing has changed since the last file, so there is nothing to send yet.");
  // A real deletion is sent and taken over, with a copy in the history.
  fs::remove(obook() / "scenes/s2.json");
  auto made = update(owner, id, opkg("u.vernacoshare"));
  ASSERT_TRUE(made.ok) << made.err_text();
  // Removals count as files in an update, even though a removed file has no content in the
  // package.
  EXPECT_EQ(made.value["files"], 1);
  auto r = open(partner, opkg("u.vernacoshare"));
  EXPECT_EQ(r["taken"], 1);
  EXPECT_FALSE(fs::exists(pbook() / "scenes/s2.json"));
  EXPECT_TRUE(fs::exists(pbook() / "history/s2"));

  // Any other file removed there is kept here before it goes.
  fs::create_directories(obook() / "manuscript");
  spit(obook() / "manuscript/notes.md", "Keep me.\n");
  spit(obook() / "comments.json", R"({"threads":[]})");
  ASSERT_TRUE(update(owner, id, opkg("n.vernacoshare")).ok);
  EXPECT_EQ(open(partner, opkg("n.vernacoshare"))["taken"], 2);
  fs::remove(obook() / "manuscript/notes.md");
  fs::remove(obook() / "comments.json");
  ASSERT_TRUE(update(owner, id, opkg("g.vernacoshare")).ok);
  EXPECT_EQ(open(partner, opkg("g.vernacoshare"))["taken"], 2);
  EXPECT_FALSE(fs::exists(pbook() / "manuscript/notes.md"));
  EXPECT_FALSE(fs::exists(pbook() / "comments.json"));
  std::map<std::string, std::string> copies;
  // The first 14 characters of the path below .removed belong to the folder made for that removal.
  // Cutting them off leaves the path the file had in the book, for example manuscript/notes.md, so
  // the map can be compared without knowing the folder's name.
  for (const auto& e : fs::recursive_directory_iterator(pbook() / "history" / ".removed"))
    if (e.is_regular_file()) copies[fs::relative(e.path(), pbook() / "history" / ".removed").string().substr(14)] = slurp(e.path());
  EXPECT_EQ(copies, (std::map<std::string, std::string>{{"comments.json", R"({"threads":[]})"}, {"manuscript/notes.md", "Keep me.\n"}}));
}

TEST_F(TwoLibraries, ReceivedBookDetailsThatWouldBreakTheManifestAreNotWritten) {
  const std::string id = shared();
  ExchangeState st = *load(owner.app().app_data_dir().value(), id);
  Delta d;
  // This is valid JSON, but a chapter id is the number 7 where the manifest needs text. Parsing
  // alone would let it through, and the damage would show only when the manifest is read again.
  d.files["book.json"] = R"({"title":"Book","structure":[{"id":7,"title":"bad"}]})";
  Json meta = meta_for(st, d, "Book", "update", "Mia", "Olive", "owner", "cowriter");
  ASSERT_TRUE(write_package(opkg("bad.vernacoshare"), {}, d, meta));
  const std::string before = slurp(pbook() / "manifest.json");
  // Opening succeeds with a warning, and just this one file is refused. For an invite, damaged
  // book details are an error instead, because without them there is no book to make.
  auto r = open(partner, opkg("bad.vernacoshare"));
  EXPECT_EQ(r["warnings"], Json::array({"A change to book.json wasn't taken: its book details can't be read as a book."}));
  EXPECT_EQ(slurp(pbook() / "manifest.json"), before);
  EXPECT_TRUE(partner.call("list_projects").ok);
}

TEST_F(TwoLibraries, FailedStateSavesLeaveNoPackageAndNoBook) {
  // A file where the "exchange" folder belongs makes every save fail.
  spit(owner.app().app_data_dir().value() / "exchange", "x");
  // The state can't be saved, so the command must fail and leave no package behind. A package
  // without a saved state would start an exchange the owner's side knows nothing about.
  auto r = owner.call("exchange_create", {{"folderName", kFolder}, {"myName", "Mia"}, {"partnerName", "O"},
                                          {"role", "viewer"}, {"dest", opkg().string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value["code"], "error");
  EXPECT_FALSE(fs::exists(opkg()));
  fs::remove(owner.app().app_data_dir().value() / "exchange");
  invite();
  spit(partner.app().app_data_dir().value() / "exchange", "x");
  auto o = partner.call("exchange_open", {{"path", opkg().string()}});
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(fs::exists(pbook()));
  std::size_t entries = 0;
  // Each entry in the library counts, hidden ones included, so a working folder left behind by the
  // failed opening would be noticed as well.
  for (const auto& e : fs::directory_iterator(partner.app().library())) entries += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(entries, 0u);
  // Once the folder can be written, the same invite opens.
  fs::remove(partner.app().app_data_dir().value() / "exchange");
  // The failed attempt must leave no trace that it was opened. If it had recorded the book or the
  // file id, this second opening would be refused as already opened.
  open(partner, opkg());
  EXPECT_TRUE(fs::exists(pbook()));
}

// A package written by hand: a metadata object and some files.
void forge(const fs::path& dest, Json meta, SharedSet files = {{"book.json", R"({"title":"T"})"}}) {
  Delta d;
  d.files = std::move(files);
  ASSERT_TRUE(write_package(dest, {}, d, meta));
}

// The fields here are enough for a package to open as a new book. The error rows below change one
// field at a time, so each message can be traced to that field.
Json good_meta() {
  return Json{{"format", 1}, {"exchangeId", "ex-1"}, {"fileId", "f-1"}, {"bookId", "bk-1"}, {"kind", "invite"},
              {"recipientRole", "viewer"}, {"fromName", "Z"}, {"round", 1}};
}

TEST_F(TwoLibraries, OpeningErrorsWithTheirTexts) {
  const fs::path dir = partner.app().home();
  auto open_err = [&](const fs::path& p) { return cloud_err(partner.call("exchange_open", {{"path", p.string()}})); };
  // A file that can't be opened and a file with the wrong content get different codes. An empty
  // file does exist, so it counts as not being a share.
  EXPECT_EQ(open_err(dir / "missing.vernacoshare"), "unreadable: Vernaco couldn't open that file.");
  spit(dir / "empty.vernacoshare", "");
  EXPECT_EQ(open_err(dir / "empty.vernacoshare"), "not_a_share: That isn't a Vernaco shared-book file.");
  spit(dir / "text.vernacoshare", "hello, this is not a zip at all");
  EXPECT_EQ(open_err(dir / "text.vernacoshare"), "not_a_share: That isn't a Vernaco shared-book file.");

  // The format must be the integer 1. The number 1.0, the text "1" and a missing field are all
  // treated like format 2 and ask for a newer program. Ids are stricter than file names: an
  // underscore or an empty id makes the details count as damaged.
  struct Row {
    const char* name;
    Json meta;
    const char* error;
  } rows[] = {
      {"format 2", [] { auto m = good_meta(); m["format"] = 2; return m; }(),
       "newer_format: That file was made by a newer version of Vernaco. Update Vernaco and try again."},
      {"format 1.0", [] { auto m = good_meta(); m["format"] = 1.0; return m; }(),
       "newer_format: That file was made by a newer version of Vernaco. Update Vernaco and try again."},
      {"format text", [] { auto m = good_meta(); m["format"] = "1"; return m; }(),
       "newer_format: That file was made by a newer version of Vernaco. Update Vernaco and try again."},
      {"format missing", [] { auto m = good_meta(); m.erase("format"); return m; }(),
       "newer_format: That file was made by a newer version of Vernaco. Update Vernaco and try again."},
      {"exchange id with _", [] { auto m = good_meta(); m["exchangeId"] = "a_b"; return m; }(),
       "not_a_share: That file's details are damaged."},
      {"empty file id", [] { auto m = good_meta(); m["fileId"] = ""; return m; }(),
       "not_a_share: That file's details are damaged."},
      {"book id with a slash", [] { auto m = good_meta(); m["bookId"] = "../x"; return m; }(),
       "not_a_share: That file's details are damaged."},
      {"an update first", [] { auto m = good_meta(); m["kind"] = "update"; return m; }(),
       "need_first: This file continues a book you don't have yet. Open the first file you were sent for it before "
       "this one."},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    forge(dir / "f.vernacoshare", r.meta);
    EXPECT_EQ(open_err(dir / "f.vernacoshare"), r.error);
  }
  forge(dir / "f.vernacoshare", good_meta(), {{"scenes/a.json", "{}"}});
  EXPECT_EQ(open_err(dir / "f.vernacoshare"), "not_a_share: That file has no book details.");
  forge(dir / "f.vernacoshare", good_meta(), {{"book.json", "{nope"}});
  EXPECT_EQ(open_err(dir / "f.vernacoshare"), "not_a_share: That file's book details are damaged.");
  // A name that climbs out of the book makes the whole package fail. That differs from a harmless
  // but unknown name such as scenes/notes.txt, which is skipped with a warning while the rest is
  // opened.
  forge(dir / "f.vernacoshare", good_meta(), {{"book.json", "{}"}, {"scenes/../../x.json", "{}"}});
  EXPECT_EQ(open_err(dir / "f.vernacoshare"), "not_a_share: That file contains a name that isn't allowed.");
  EXPECT_FALSE(fs::exists(partner.app().home() / "x.json"));
  // Invalid JSON in exchange.json.
  {
    // Written with ZipWriter directly, because forge takes a Json value and so can't produce text
    // that isn't JSON. The declared size of 3 matches the bytes written, so the archive itself is
    // sound and the parsing of exchange.json is what fails.
    const int fd = ::open((dir / "bad.vernacoshare").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ZipWriter zip(fd);
    ASSERT_TRUE(zip.open());
    ASSERT_TRUE(zip.begin("exchange.json", 3));
    ASSERT_TRUE(zip.data("{x}", 3));
    ASSERT_TRUE(zip.close());
    ::close(fd);
    EXPECT_EQ(open_err(dir / "bad.vernacoshare"), "not_a_share: That file's details are damaged.");
  }
  // A book already in the library; then the update of an unknown book.
  invite();
  open(partner, opkg());
  // Removes the saved exchange but leaves the book. The invite then looks like one never opened,
  // and it is the book id already in the library that stops a second copy. With the state still
  // there, the answer would be already_opened.
  fs::remove_all(partner.app().app_data_dir().value() / "exchange");
  EXPECT_EQ(open_err(opkg()), "already_have: You already have this book on this computer.");
}

TEST_F(TwoLibraries, UpdateOfARemovedBook) {
  const std::string id = shared();
  spit(obook() / "scenes/s1.json", scene_bytes("s1", {P("changed")}));
  ASSERT_TRUE(update(owner, id, opkg("u.vernacoshare")).ok);
  // The reverse case: the partner's exchange is still known, so the update is recognised, but the
  // book it belongs to has been deleted. It must not be created again from an update, which
  // carries only the changed files.
  fs::remove_all(pbook());
  EXPECT_EQ(cloud_err(partner.call("exchange_open", {{"path", opkg("u.vernacoshare").string()}})),
            "no_book: The book this file belongs to isn't on this computer.");
}

TEST_F(TwoLibraries, MakingErrorsWithTheirTexts) {
  auto create = [&](const std::string& folder, const std::string& role) {
    return cloud_err(owner.call("exchange_create", {{"folderName", folder}, {"myName", "M"}, {"partnerName", "P"},
                                                    {"role", role}, {"dest", opkg().string()}}));
  };
  EXPECT_EQ(create("../x", "viewer"), "error: Invalid book folder");
  // Roles are compared exactly, so "Editor" with a capital letter is refused. "owner" is refused
  // as well: it appears in saved states but can't be given to a partner.
  EXPECT_EQ(create(kFolder, "Editor"), "error: Choose what they can do.");
  EXPECT_EQ(create(kFolder, "owner"), "error: Choose what they can do.");
  auto m = sample_manifest("", "No id");
  write_book(owner.app(), "NoId.tamsuproj", m);
  EXPECT_EQ(create("NoId.tamsuproj", "viewer"), "error: This book has no id.");
  auto pb = sample_manifest("pic-1", "Pictures");
  // A picture book allows cowriter and viewer, so the editor role, which is valid for the other
  // books here, is refused because of the book type.
  pb.bookType = "children";
  write_book(owner.app(), "Pic.tamsuproj", pb);
  EXPECT_EQ(create("Pic.tamsuproj", "editor"), "error: In a picture book, people can be co-writers or viewers.");
  // This record says that the user is an editor of the book with id book-1, so they may not invite
  // others to it. It is deleted again below, since the calls to shared() and invite() would
  // otherwise be refused too.
  spit(owner.app().app_data_dir().value() / "collab/book-1.json", R"({"role":"editor"})");
  EXPECT_EQ(create(kFolder, "viewer"), "not_owner: Only the person who owns this book can make a file for someone.");
  fs::remove(owner.app().app_data_dir().value() / "collab/book-1.json");

  const std::string id = shared();
  EXPECT_EQ(cloud_err(update(owner, id, opkg("u.vernacoshare"))),
            "nothing_new: Nothing has changed since the last file, so there is nothing to send yet.");
  // The partner received the book: it can't invite anyone.
  EXPECT_EQ(cloud_err(partner.call("exchange_create", {{"folderName", kFolder}, {"myName", "M"}, {"partnerName", "P"},
                                                       {"role", "viewer"}, {"dest", ppkg().string()}})),
            "not_owner: Only the person who started sharing this book can make a new file for someone.");
  write_book(owner.app(), "Other.tamsuproj", sample_manifest("other", "Other"));
  // The exchange exists but belongs to book-1. Checking the book as well as the id keeps the files
  // of one book from being sent to the partner of another.
  EXPECT_EQ(cloud_err(owner.call("exchange_update", {{"folderName", "Other.tamsuproj"}, {"exchangeId", id},
                                                     {"myName", "M"}, {"dest", opkg().string()}})),
            "wrong_book: That isn't the book this file is for.");
  EXPECT_TRUE(owner.ok("exchange_remove", {{"exchangeId", id}}).is_null());
  EXPECT_EQ(cloud_err(update(owner, id, opkg("u.vernacoshare"))), "no_exchange: That person isn't on this book any more.");
  // Removing an exchange succeeds with null even for an id that isn't a valid one, unlike
  // exchange_partners, which fails for a folder name that climbs out of the library.
  EXPECT_TRUE(owner.ok("exchange_remove", {{"exchangeId", "../../x"}}).is_null());
  EXPECT_EQ(owner.ok("exchange_partners", {{"folderName", kFolder}}), Json::array());
  EXPECT_FALSE(owner.call("exchange_partners", {{"folderName", "../escape"}}).ok);
}

TEST_F(TwoLibraries, PartnersAreListedByNameBytes) {
  // Two partners share a name, so their packages are written to the same path, and the second
  // create has to replace an existing file. They are still two exchanges with ids of their own.
  for (const char* name : {"bob", "Zed", "alice", "bob"})
    owner.ok("exchange_create", {{"folderName", kFolder}, {"myName", "M"}, {"partnerName", name}, {"role", "editor"},
                                 {"dest", (owner.app().home() / (std::string(name) + ".vernacoshare")).string()}});
  auto list = owner.ok("exchange_partners", {{"folderName", kFolder}});
  ASSERT_EQ(list.size(), 4u);
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p["name"]);
  // Names are ordered by their bytes: "Z" is 0x5a and "a" is 0x61, so Zed comes before alice.
  // Equal names are ordered by exchange id, which keeps the list the same from one call to the
  // next.
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "alice", "bob", "bob"}));
  EXPECT_LT(list[2]["exchangeId"].get<std::string>(), list[3]["exchangeId"].get<std::string>());
  EXPECT_EQ(list[0]["theirRole"], "editor");
  EXPECT_EQ(list[0]["round"], 1);
  EXPECT_TRUE(list[0]["lastAt"].is_number_integer());
}

TEST_F(TwoLibraries, UpdatePackagesCarryBasesInOrder) {
  const std::string id = shared();
  spit(obook() / "scenes/s1.json", scene_bytes("s1", {P("new")}));
  spit(obook() / "scenes/s0.json", scene_bytes("s0", {P("added")}));
  // The update now has one scene changed, one added and one removed, three files in all. Only s1
  // and s2 existed in the base, so base/ entries are written for those two and s0 gets none.
  fs::remove(obook() / "scenes/s2.json");
  auto made = update(owner, id, opkg("u.vernacoshare"));
  ASSERT_TRUE(made.ok) << made.err_text();
  EXPECT_EQ(made.value["files"], 3);
  EXPECT_EQ(entry_names(opkg("u.vernacoshare")),
            (std::vector<std::string>{"exchange.json", "files/scenes/s0.json", "files/scenes/s1.json", "base/scenes/s1.json",
                                      "base/scenes/s2.json"}));
  // Reads the package without opening it as a book, so the metadata can be checked before the
  // partner's library changes. The second path is the place where entries are unpacked.
  auto pkg = read_package(opkg("u.vernacoshare"), opkg("u.unpacked"));
  ASSERT_TRUE(pkg);
  EXPECT_EQ(pkg->meta["round"], 2);
  EXPECT_EQ(pkg->meta["kind"], "update");
  EXPECT_EQ(pkg->meta["removed"], Json::array({"scenes/s2.json"}));
  // A null base hash means the file is new. That tells an added file apart from a changed one,
  // whose entry is the 64-character hash of its earlier content.
  EXPECT_TRUE(pkg->meta["baseHashes"]["scenes/s0.json"].is_null());
  EXPECT_EQ(pkg->meta["baseHashes"]["scenes/s1.json"].get<std::string>().size(), 64u);
  auto r = open(partner, opkg("u.vernacoshare"));
  EXPECT_EQ(r["taken"], 3);
  EXPECT_FALSE(fs::exists(pbook() / "scenes/s2.json"));
  EXPECT_EQ(slurp(pbook() / "scenes/s0.json"), slurp(obook() / "scenes/s0.json"));
}

TEST_F(TwoLibraries, HandMadeEntriesAndTitlesAreChecked) {
  Json meta = good_meta();
  // The title holds a NUL and a tab, written as JSON escapes. Both become a space, so Bad, NUL,
  // Ti, tab, tle turns into "Bad Ti tle". The folder is taken from the reply because it is named
  // after this book and not after kFolder.
  forge(partner.app().home() / "f.vernacoshare", meta,
        {{"book.json", "{\"title\":\"Bad\\u0000Ti\\ttle\"}"}, {"scenes/notes.txt", "x"}, {"scenes/ok.json", "{}"}});
  auto r = open(partner, partner.app().home() / "f.vernacoshare");
  EXPECT_EQ(r["title"], "Bad Ti tle");
  EXPECT_EQ(r["warnings"], Json::array({"A file named scenes/notes.txt wasn't taken: a shared book never holds it."}));
  const fs::path book = partner.app().library() / r["folder"].get<std::string>();
  EXPECT_TRUE(fs::exists(book / "scenes/ok.json"));
  EXPECT_FALSE(fs::exists(book / "scenes/notes.txt"));
}

TEST_F(TwoLibraries, TheHarnessProgramReachesTheExchangeCommands) {
  auto made = invite();
  const std::string in = "{\"cmd\":\"exchange_partners\",\"args\":{\"folderName\":\"Book.tamsuproj\"}}\n"
                         "{\"cmd\":\"exchange_open\",\"args\":{\"path\":\"" + opkg().string() + "\"}}\n";
  spit(owner.app().home() / "in.jsonl", in);
  // The XDG variables are removed so that HOME alone decides where the program looks, which makes
  // it use the same library as the owner's harness. Each line of input is one command, and the
  // replies come back as lines in the same order.
  const std::string cmd = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='" + owner.app().home().string() + "' '" VERNACO_INVOKE
                          "' < '" + (owner.app().home() / "in.jsonl").string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  std::istringstream ss(out);
  std::string l1, l2;
  std::getline(ss, l1);
  std::getline(ss, l2);
  EXPECT_NE(l1.find("\"name\":\"Olive\",\"theirRole\":\"cowriter\",\"round\":1"), std::string::npos) << l1;
  // The owner's own invite belongs to a known exchange: it opens as an
  // update that finds every file equal.
  EXPECT_NE(l2.find("\"kind\":\"merged\""), std::string::npos) << l2;
}

// An update package written by hand from the partner's exchange state.
void forge_update(const fs::path& data, const std::string& id, const fs::path& dest, SharedSet files,
                  std::vector<std::string> removed, std::map<std::string, std::string> bases,
                  const std::string& sender) {
  // Loads the sender's saved state to get matching ids, but never saves it. Several packages can
  // therefore be made from the same starting point, and the sender's side stays as it was. The
  // exchange must already exist under data, since the loaded value is used without a check.
  ExchangeState st = *load(data, id);
  Delta d;
  d.files = std::move(files);
  d.removed = std::move(removed);
  Json meta = meta_for(st, d, "Book", "update", "Olive", "Mia", sender, "owner");
  ASSERT_TRUE(write_package(dest, bases, d, meta));
}

TEST_F(TwoLibraries, TheOwnerRefusesWhatAnEditorMayNotChange) {
  const std::string id = shared("editor");
  const fs::path pdata = partner.app().app_data_dir().value();
  const fs::path odata = owner.app().app_data_dir().value();
  // The forged versions start from the exact book.json text the owner has as its base. That way
  // the one field set here is the only difference the owner can find in the content.
  const std::string book_base = load(odata, id)->baseText.at("book.json");
  Json page_only = Json::parse(book_base);
  page_only["page"] = Json{{"bookPage", true}};
  Json retitled = Json::parse(book_base);
  retitled["title"] = "Mine now";
  const auto before = load(odata, id)->base;

  // A page-only change with its base: refused without a word.
  forge_update(pdata, id, ppkg("a.vernacoshare"), {{"book.json", json::write_compact(page_only)}}, {},
               {{"book.json", book_base}}, "editor");
  auto a = open(owner, ppkg("a.vernacoshare"));
  EXPECT_EQ(a["warnings"], Json::array());
  EXPECT_EQ(a["taken"], 0);
  // A title change and a removal: refused with the reasons.
  forge_update(pdata, id, ppkg("b.vernacoshare"), {{"book.json", json::write_compact(retitled)}}, {"scenes/s2.json"},
               {}, "editor");
  auto b = open(owner, ppkg("b.vernacoshare"));
  EXPECT_EQ(b["warnings"], Json::array({"A change to book.json wasn't taken: an editor can't change book.json.",
                                        "A change to scenes/s2.json wasn't taken: it removed a file."}));
  EXPECT_TRUE(fs::exists(obook() / "scenes/s2.json"));
  EXPECT_EQ(Json::parse(slurp(obook() / "manifest.json"))["title"], "Book");
  // Refused paths keep their old base.
  EXPECT_EQ(load(odata, id)->base, before);
  // Both files are remembered as opened although nothing was taken from them. The bases are
  // unchanged, so the refused changes are not treated as known to both sides.
  EXPECT_EQ(load(odata, id)->seen.size(), 2u);
}

TEST_F(TwoLibraries, BothChangedAFileWithoutAMergeKeepsOurs) {
  // These two files must exist before shared(), so that they travel with the invite and are part
  // of both bases. Added later, they would be new on both sides rather than changed on both.
  fs::create_directories(obook() / "manuscript");
  spit(obook() / "manuscript/notes.md", "base");
  spit(obook() / "comments.json", R"({"schemaVersion":1,"threads":[]})");
  const std::string id = shared();
  spit(obook() / "manuscript/notes.md", "owner");
  spit(pbook() / "manuscript/notes.md", "partner");
  spit(obook() / "comments.json", R"({"schemaVersion":1,"threads":[{"id":"t1","body":"o"}]})");
  spit(pbook() / "comments.json", R"({"schemaVersion":1,"threads":[{"id":"t2","body":"p"}]})");
  // The partner also removes a scene the owner changed: the owner's stays.
  fs::remove(pbook() / "scenes/s2.json");
  spit(obook() / "scenes/s2.json", scene_bytes("s2", {P("kept")}));
  ASSERT_TRUE(update(partner, id, ppkg()).ok);
  auto r = open(owner, ppkg());
  EXPECT_EQ(r["merged"], 2);
  // Markdown files have no merge, so the receiver's text stays and a warning names the file.
  // comments.json does have one: thread t1 from one side and t2 from the other both end up in the
  // result.
  EXPECT_EQ(r["warnings"], Json::array({"manuscript/notes.md was changed by both of you; yours was kept."}));
  EXPECT_EQ(slurp(obook() / "manuscript/notes.md"), "owner");
  EXPECT_EQ(slurp(obook() / "comments.json"),
            R"({"schemaVersion":1,"threads":[{"body":"o","id":"t1"},{"body":"p","id":"t2"}]})");
  EXPECT_TRUE(fs::exists(obook() / "scenes/s2.json"));
  auto st = load(owner.app().app_data_dir().value(), id);
  // The base moves to the partner's text even though the owner's was kept. The owner's version
  // then counts as a change against it and goes out with the next update. In the same way s2
  // leaves the base, so the kept scene counts as a new file.
  EXPECT_EQ(st->base.at("manuscript/notes.md"), sha256_hex("partner"));
  EXPECT_FALSE(st->base.count("scenes/s2.json"));
}

TEST_F(TwoLibraries, DeclaredSizesPastTheLimitAreRefused) {
  // A small zip whose directory claims two entries of almost 4 GiB each:
  // past the 6 GiB limit although they are ignored names.
  invite();
  const fs::path forged = partner.app().home() / "huge.vernacoshare";
  // Copies the real invite, adds two tiny entries and then overwrites their declared sizes. The
  // size is at offset 24 of a central header and 22 of a local one, with the name length four
  // bytes later. 0xFFFFFFFE is used because 0xFFFFFFFF would mean that the size is in a ZIP64
  // field. Two such entries add up to almost 8 GiB, while one alone would stay under the limit.
  const std::string script =
      "import sys, zipfile, struct\n"
      "src, dst = sys.argv[1], sys.argv[2]\n"
      "zin = zipfile.ZipFile(src)\n"
      "with zipfile.ZipFile(dst, 'w', zipfile.ZIP_STORED) as z:\n"
      "  for n in zin.namelist(): z.writestr(n, zin.read(n))\n"
      "  z.writestr('ignored/pad1', b'x')\n"
      "  z.writestr('ignored/pad2', b'y')\n"
      "data = bytearray(open(dst, 'rb').read())\n"
      "for sig, off in ((b'PK\\x01\\x02', 24), (b'PK\\x03\\x04', 22)):\n"
      "  i = 0\n"
      "  while True:\n"
      "    i = data.find(sig, i)\n"
      "    if i < 0: break\n"
      "    nstart = i + (46 if off == 24 else 30)\n"
      "    nlen = struct.unpack('<H', data[i+off+4:i+off+6])[0]\n"
      "    if data[nstart:nstart+nlen].startswith(b'ignored/'):\n"
      "      data[i+off:i+off+4] = struct.pack('<I', 0xFFFFFFFE)\n"
      "    i += 4\n"
      "open(dst, 'wb').write(data)\n";
  spit(partner.app().home() / "forge.py", script);
  const std::string cmd = "python3 '" + (partner.app().home() / "forge.py").string() + "' '" + opkg().string() + "' '" +
                          forged.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(cloud_err(partner.call("exchange_open", {{"path", forged.string()}})),
            "too_big: That file is larger than Vernaco will unpack.");
  EXPECT_FALSE(fs::exists(pbook()));
}

TEST_F(TwoLibraries, OversizedOrTooDeepMembersAreNotMerged) {
  const std::string id = shared();
  const fs::path pdata = partner.app().app_data_dir().value();
  // Both changed the first scene; theirs nests past the depth limit.
  spit(obook() / "scenes/s1.json", scene_bytes("s1", {P("owner")}));
  // 200 nested arrays inside otherwise valid JSON. The owner has edited the same scene, so the two
  // versions need a merge, and for that the received text has to be parsed.
  std::string deep = "{\"doc\":{\"type\":\"doc\",\"content\":[" + std::string(200, '[') + std::string(200, ']') + "]}}";
  // The padding is made of spaces, so this is still valid JSON with an empty thread list. It is 14
  // bytes longer than kEntryReserveLimit, and size is the one reason to refuse it.
  const std::string huge = "{\"threads\":[]" + std::string(kEntryReserveLimit, ' ') + "}";
  forge_update(pdata, id, ppkg("deep.vernacoshare"), {{"scenes/s1.json", deep}, {"comments.json", huge}}, {}, {},
               "owner");
  auto r = open(owner, ppkg("deep.vernacoshare"));
  // Each file is judged by itself, and the warnings come in path order. Neither of them makes the
  // opening fail, and the owner's scene stays as it was.
  EXPECT_EQ(r["warnings"], Json::array({"A change to comments.json wasn't taken: it is larger than Vernaco will merge.",
                                        "A change to scenes/s1.json wasn't taken: it couldn't be read."}));
  EXPECT_EQ(read_scene_doc(obook(), "s1")["content"], Json::array({P("owner")}));
  EXPECT_FALSE(fs::exists(obook() / "comments.json"));
}

// Four programs opening one invite at once, and four threads of one: one
// book id gives one book, and every other opening finds it.
TEST_F(TwoLibraries, OpeningOneInviteAtOnceGivesOneBook) {
  invite();
  const fs::path in = partner.app().home() / "in.jsonl";
  spit(in, "{\"cmd\":\"exchange_open\",\"args\":{\"path\":\"" + opkg().string() + "\"}}\n");
  const std::string cmd = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='" + partner.app().home().string() + "' '" VERNACO_INVOKE
                          "' < '" + in.string() + "'";
  std::vector<FILE*> running;
  // All four programs are started before the output of any is read, so they compete for the
  // library. Reading each one to its end before starting the next would run them in turn.
  for (int i = 0; i < 4; ++i) running.push_back(popen(cmd.c_str(), "r"));
  std::vector<std::string> answers;
  for (FILE* p : running) {
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    answers.push_back(out);
  }
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes to its own element and the vector never
  // moves. The programs have already ended by now, so the threads find the book in place and
  // compete among themselves.
  std::vector<Reply> replies(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { replies[i] = partner.call("exchange_open", {{"path", opkg().string()}}); });
  for (auto& t : threads) t.join();
  int books = 0;
  for (const auto& e : fs::directory_iterator(partner.app().library()))
    if (e.path().extension() == ".tamsuproj") {
      // Books are counted by their id rather than by folder name, because a second copy could have
      // been given a different folder and would be missed.
      const Json m = Json::parse(slurp(e.path() / "manifest.json"));
      books += m["id"] == "book-1";
    }
  EXPECT_EQ(books, 1);
  int opened = 0;
  for (const auto& a : answers) opened += a.find("\"kind\":\"new\"") != std::string::npos;
  for (const auto& r : replies) opened += r.ok && r.value.value("kind", "") == "new";
  // Exactly one of the eight openings may report a new book. Together with the count of books,
  // this rules out an opening that claims success without having made one.
  EXPECT_EQ(opened, 1);
}

// The window holds its library for its whole run: an opening in that same
// program must not wait for it.
TEST_F(TwoLibraries, OpeningInTheProgramThatHoldsTheLibrary) {
  invite();
  fs::create_directories(partner.app().library());
  // The harness runs inside this test program, so the lock held here belongs to the same process
  // as the opening. The lock lives to the end of the test, and an opening that waited for it would
  // never return.
  auto held = library_lock::LibraryLock::open(partner.app().library());
  ASSERT_TRUE(held);
  ASSERT_EQ(held->try_take(), Result<bool>(true));
  EXPECT_EQ(open(partner, opkg())["kind"], "new");
}

// An invite is its files alone: the bases it carries are not read.
TEST_F(TwoLibraries, AnInvitesBasesAreNotRead) {
  const fs::path dir = partner.app().home();
  Delta d;
  d.files = {{"book.json", R"({"title":"T"})"}, {"scenes/a.json", "{}"}};
  // A base of 1 MiB for a file that is also in the package. The package is written twice with the
  // same files and bases, and only the kind differs, so the difference in what is read comes from
  // that field.
  const std::map<std::string, std::string> bases{{"scenes/a.json", std::string(1 << 20, 'b')}};
  Json meta = good_meta();
  ASSERT_TRUE(write_package(dir / "i.vernacoshare", bases, d, meta));
  auto invite_pkg = read_package(dir / "i.vernacoshare", dir / "i.unpacked");
  ASSERT_TRUE(invite_pkg);
  EXPECT_TRUE(invite_pkg->bases.empty());
  EXPECT_EQ(invite_pkg->files.size(), 2u);
  meta["kind"] = "update";
  ASSERT_TRUE(write_package(dir / "u.vernacoshare", bases, d, meta));
  auto update_pkg = read_package(dir / "u.vernacoshare", dir / "u.unpacked");
  ASSERT_TRUE(update_pkg);
  EXPECT_EQ(update_pkg->bases.size(), 1u);
}

// An entry that holds more than it declares (a zero bomb declaring 100
// bytes) is refused at the first chunk past its size.
TEST_F(TwoLibraries, AnEntryPastItsDeclaredSizeIsRefused) {
  const fs::path dir = partner.app().home();
  const fs::path forged = dir / "bomb.vernacoshare";
  // The entry inflates to 8 MiB of zeros but declares 100 bytes in both of its headers. The rest
  // of the package is a valid invite, so the wrong size is the one thing that can stop it. The
  // total of the declared sizes is tiny, so the check on the whole package can't catch it.
  const std::string script =
      "import sys, zipfile, struct, json\n"
      "dst = sys.argv[1]\n"
      "meta = {'format': 1, 'exchangeId': 'ex-1', 'fileId': 'f-1', 'bookId': 'bk-1', 'kind': 'invite',\n"
      "        'recipientRole': 'viewer', 'fromName': 'Z', 'round': 1}\n"
      "with zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.writestr('exchange.json', json.dumps(meta))\n"
      "  z.writestr('files/book.json', '{\"title\":\"T\"}')\n"
      "  z.writestr('files/manuscript/zero.md', b'\\0' * (8 << 20))\n"
      "data = bytearray(open(dst, 'rb').read())\n"
      "for sig, off in ((b'PK\\x01\\x02', 24), (b'PK\\x03\\x04', 22)):\n"
      "  i = 0\n"
      "  while True:\n"
      "    i = data.find(sig, i)\n"
      "    if i < 0: break\n"
      "    nstart = i + (46 if off == 24 else 30)\n"
      "    nlen = struct.unpack('<H', data[i+off+4:i+off+6])[0]\n"
      "    if data[nstart:nstart+nlen] == b'files/manuscript/zero.md':\n"
      "      data[i+off:i+off+4] = struct.pack('<I', 100)\n"
      "    i += 4\n"
      "open(dst, 'wb').write(data)\n";
  spit(dir / "forge.py", script);
  ASSERT_EQ(std::system(("python3 '" + (dir / "forge.py").string() + "' '" + forged.string() + "'").c_str()), 0);
  EXPECT_EQ(cloud_err(partner.call("exchange_open", {{"path", forged.string()}})),
            "not_a_share: That file's details are damaged.");
  EXPECT_TRUE(fs::is_empty(partner.app().library()) || !fs::exists(partner.app().library()));
}

// Writes a zip of the given entries in order with Python's zipfile: each a
// text, or `zeros` bytes of NUL streamed in, its declared size (local and
// central headers) replaced by `lie` when that is set.
struct ForgedEntry {
  std::string name;
  std::string text;
  // When this isn't 0, the entry is filled with that many NUL bytes and its text is ignored.
  std::uint64_t zeros = 0;
  // The false size written into the headers. It is 32 bits wide because the zip field it replaces
  // has four bytes; without a value the true size stays.
  std::optional<std::uint32_t> lie;
};

ForgedEntry text_entry(std::string name, std::string text) { return {std::move(name), std::move(text), 0, std::nullopt}; }
ForgedEntry zero_entry(std::string name, std::uint64_t zeros, std::optional<std::uint32_t> lie = std::nullopt) {
  return {std::move(name), "", zeros, lie};
}

// The entries are handed to the script as a JSON file, in which a missing lie becomes null and is
// skipped. Zeros are written in pieces of at most 1 MiB, so a large entry is never built whole.
// Repeated calls overwrite forge.json and forge.py in dir.
void forge_zip(const fs::path& dir, const fs::path& dst, const std::vector<ForgedEntry>& entries) {
  Json spec = Json::array();
  for (const auto& e : entries)
    spec.push_back({{"name", e.name}, {"text", e.text}, {"zeros", e.zeros}, {"lie", e.lie ? Json(*e.lie) : Json()}});
  spit(dir / "forge.json", spec.dump());
  const std::string script =
      "import sys, zipfile, struct, json\n"
      "dst, spec = sys.argv[1], json.load(open(sys.argv[2]))\n"
      "with zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  for e in spec:\n"
      "    if e['zeros']:\n"
      "      with z.open(e['name'], 'w', force_zip64=True) as f:\n"
      "        left = e['zeros']\n"
      "        while left:\n"
      "          n = min(left, 1 << 20); f.write(b'\\0' * n); left -= n\n"
      "    else:\n"
      "      z.writestr(e['name'], e['text'])\n"
      "data = bytearray(open(dst, 'rb').read())\n"
      "lies = {e['name'].encode(): e['lie'] for e in spec if e['lie'] is not None}\n"
      "for sig, off in ((b'PK\\x01\\x02', 24), (b'PK\\x03\\x04', 22)):\n"
      "  i = 0\n"
      "  while True:\n"
      "    i = data.find(sig, i)\n"
      "    if i < 0: break\n"
      "    nstart = i + (46 if off == 24 else 30)\n"
      "    nlen = struct.unpack('<H', data[i+off+4:i+off+6])[0]\n"
      "    name = bytes(data[nstart:nstart+nlen])\n"
      "    if name in lies: data[i+off:i+off+4] = struct.pack('<I', lies[name])\n"
      "    i += 4\n"
      "open(dst, 'wb').write(data)\n";
  spit(dir / "forge.py", script);
  ASSERT_EQ(std::system(("python3 '" + (dir / "forge.py").string() + "' '" + dst.string() + "' '" +
                         (dir / "forge.json").string() + "'")
                            .c_str()),
            0);
}

std::string meta_text(Json meta) { return meta.dump(); }

bool has_working_folder(const fs::path& library) {
  // With an error code, a library that doesn't exist yet simply gives false instead of throwing.
  // Tests can therefore call this after an opening that failed before anything was created.
  std::error_code ec;
  for (fs::directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(".joining-")) return true;
  return false;
}

// The metadata is read from the directory before any other entry is
// inflated, and what an invite does not use is never inflated: a lying
// entry only counts where its bytes are really taken.
TEST_F(TwoLibraries, TheMetadataComesFirstAndUnusedEntriesAreNotInflated) {
  const fs::path dir = partner.app().home();
  auto newer = [] {
    Json m = good_meta();
    m["format"] = 2;
    return m;
  };
  const ForgedEntry book = text_entry("files/book.json", R"({"title":"T"})");
  const ForgedEntry bomb_file = zero_entry("files/manuscript/zero.md", 8u << 20, 100);
  const ForgedEntry bomb_base = zero_entry("base/scenes/a.json", 8u << 20, 100);
  const ForgedEntry meta = text_entry("exchange.json", meta_text(good_meta()));
  struct Row {
    const char* name;
    std::vector<ForgedEntry> entries;
    std::string expected;  // an error, or "" for a new book
  };
  // The order inside each package matters. In the second row the lying file comes before the
  // metadata, yet the newer format must be reported, which shows the metadata is read first. The
  // third row fails because that file belongs in the book. The first and the last open, since the
  // lying entries in them are not used.
  std::vector<Row> rows{
      {"an invite's lying base before its metadata", {bomb_base, meta, book}, ""},
      {"a lying file before metadata of a newer format", {bomb_file, text_entry("exchange.json", meta_text(newer())), book},
       "newer_format: That file was made by a newer version of Vernaco. Update Vernaco and try again."},
      {"a lying file of an invite", {meta, book, bomb_file}, "not_a_share: That file's details are damaged."},
      {"a file no shared book holds, lying", {meta, book, zero_entry("files/scenes/notes.txt", 8u << 20, 100)}, ""},
  };
  int n = 0;
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path pkg = dir / ("forged-" + std::to_string(n) + ".vernacoshare");
    // Each row is its own exchange and book.
    for (auto& e : r.entries)
      if (e.name == "exchange.json") {
        // The ids get the row's number. With the same ids, a row after the first successful one
        // would be refused as already opened or already in the library, and its own case would
        // never be reached.
        Json m = Json::parse(e.text);
        m["exchangeId"] = "ex-" + std::to_string(n);
        m["bookId"] = "bk-" + std::to_string(n);
        e.text = m.dump();
      }
    forge_zip(dir, pkg, r.entries);
    ++n;
    const Reply reply = partner.call("exchange_open", {{"path", pkg.string()}});
    if (r.expected.empty()) {
      ASSERT_TRUE(reply.ok) << reply.err_text();
      EXPECT_EQ(reply.value["kind"], "new");
      const fs::path book_dir = partner.app().library() / reply.value["folder"].get<std::string>();
      EXPECT_TRUE(fs::exists(book_dir / "manifest.json"));
      EXPECT_FALSE(fs::exists(book_dir / "scenes/notes.txt"));
    } else {
      EXPECT_EQ(cloud_err(reply), r.expected);
    }
    // Checked after successes and failures alike: a working folder must be gone once the opening
    // ends, whichever way it ended.
    EXPECT_FALSE(has_working_folder(partner.app().library()));
  }
}

// A package far larger than any entry should be held whole is opened with
// its entries streamed to disk: the opening program's peak memory stays well
// under the size of the file it unpacks.
TEST_F(TwoLibraries, ALargePackageOpensInBoundedMemory) {
  const fs::path dir = partner.app().home();
  const fs::path pkg = dir / "large.vernacoshare";
  // 160 MiB, or 167772160 bytes. The package itself is small because zeros compress well, so the
  // size matters only when the entry is unpacked.
  constexpr std::uint64_t kBig = 160ull << 20;
  forge_zip(dir, pkg,
            {text_entry("exchange.json", meta_text(good_meta())), text_entry("files/book.json", R"({"title":"Large"})"),
             zero_entry("files/manuscript/big.md", kBig)});
  // The harness opens it, and its own peak is read while it still runs:
  // the peak of a process started by fork and exec also counts the test
  // program's memory at the fork.
  const std::string home = "HOME=" + dir.string();
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    if (v.starts_with("HOME=") || v.starts_with("XDG_CONFIG_HOME=") || v.starts_with("XDG_DATA_HOME=")) continue;
    env_text.emplace_back(v);
  }
  env_text.push_back(home);
  std::vector<char*> envp;
  // The pointers are collected after the last string has been added, because growing env_text
  // could move its strings and leave earlier pointers dangling. It is done before the fork, so the
  // child has nothing to allocate.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int to_child[2], from_child[2];
  // With O_CLOEXEC the child's extra pipe ends close at exec, while the copies made by dup2 stay
  // open. Otherwise the child would keep the writing end of its own input open and never see that
  // input end.
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    char* argv[] = {const_cast<char*>(VERNACO_INVOKE), nullptr};
    ::execve(VERNACO_INVOKE, argv, envp.data());
    // Reached only when exec fails. _exit ends the child without running the test program's exit
    // handlers or flushing its copied buffers a second time.
    _exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  const std::string request = "{\"cmd\":\"exchange_open\",\"args\":{\"path\":\"" + pkg.string() + "\"}}\n";
  // The writing end stays open after the request, so the program goes on waiting for another line
  // after its reply. That keeps it alive while its memory figures are read.
  ASSERT_EQ(::write(to_child[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  // Lines until the reply (events may come first).
  std::string answer, pending;
  char buf[4096];
  while (answer.empty()) {
    const ssize_t n = ::read(from_child[0], buf, sizeof buf);
    ASSERT_GT(n, 0) << "the harness ended without a reply";
    pending.append(buf, static_cast<std::size_t>(n));
    // A read can end in the middle of a line or hold several, so only complete lines are looked
    // at. A line that starts with neither "ok" nor "err" is dropped together with its newline, and
    // the search goes on in what remains.
    for (std::size_t nl; answer.empty() && (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
      if (pending.starts_with("{\"ok\"") || pending.starts_with("{\"err\"")) answer = pending.substr(0, nl);
  }
  long peak_kib = -1;
  {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // VmHWM is the largest resident memory the process has had, in KiB, so it still shows a peak
    // that passed before the reply. If the line is never found, the value stays -1 and the check
    // further down fails.
    while (std::getline(status, line))
      if (line.starts_with("VmHWM:")) peak_kib = std::stol(line.substr(6));
  }
  ::close(to_child[1]);
  int status = 0;
  // The program's input has just been closed, which lets it finish. Waiting without closing it
  // first would hang, since the program would still be expecting commands.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(from_child[0]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_NE(answer.find("\"kind\":\"new\""), std::string::npos) << answer;
  std::string folder;
  for (const auto& e : fs::directory_iterator(partner.app().library()))
    if (e.path().extension() == ".tamsuproj") folder = e.path().filename().string();
  ASSERT_FALSE(folder.empty());
  // The file must be there at its full size. Otherwise a low peak could simply mean that the large
  // entry was skipped.
  EXPECT_EQ(fs::file_size(partner.app().library() / folder / "manuscript/big.md"), kBig);
  ASSERT_GT(peak_kib, 0);
  // The limit is 98304 KiB, or 96 MiB. Holding the 160 MiB entry whole would exceed it by far,
  // while streaming it in pieces leaves plenty of room for the program itself.
  EXPECT_LT(peak_kib, 96L << 10) << "peak " << peak_kib << " KiB";
  EXPECT_FALSE(has_working_folder(partner.app().library()));
}

}  // namespace
}  // namespace exchange_test
