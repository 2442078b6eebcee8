// Syncing shared books between two devices: an owner and a member in two
// HOMEs with their own libraries, both signed in to the test service over
// real HTTP, through the real dispatcher.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include "../commands/library_fixtures.hpp"
#include "cloud/collab/collab.hpp"
#include "cloud/shared/shared_files.hpp"
#include "cloud/sync/milestones.hpp"
#include "cloud/sync/remote.hpp"
#include "cloud/sync/report.hpp"
#include "cloud_fixture.hpp"
#include "core/base64.hpp"

namespace collab_sync_test {

using namespace vernaco;
using namespace vernaco::testing;
namespace collab = vernaco::cloud::collab;

namespace {

// The owner's book folder under its library. The member's copy gets the same folder name because
// its own library starts empty, so several tests expect "Book.tamsuproj" back from a join.
const char* kFolder = "Book.tamsuproj";
// The book carries two ids. This one stands in manifest.json and names the local record file on
// each device; kCollabId is the one used in service addresses, in join arguments and when blobs
// and listings are encrypted. Mixing them up gives a record that isn't found or data that doesn't
// open.
const char* kBookId = "book-1";
const char* kCollabId = "collab-book-1";
const char* kOwner = "owner@example.com";
const char* kMember = "member@example.com";

// One paragraph holds exactly one text node, which is what texts() and history() rely on when they
// read content[0] of each paragraph.
Json paragraph(const std::string& text) {
  return Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
}

// The word count and time are constants, so the same id and paragraphs give the same bytes when
// the result is written to disk as it is. The test with 600 scenes needs that to get two files
// with one blob id.
Json scene(const std::string& id, const std::vector<std::string>& paragraphs) {
  Json doc{{"type", "doc"}, {"content", Json::array()}};
  for (const auto& p : paragraphs) doc["content"].push_back(paragraph(p));
  return Json{{"schemaVersion", 1}, {"id", id}, {"wordCount", 0}, {"updatedAt", "2024-01-01T00:00:00+00:00"}, {"doc", doc}};
}

// Joins and restores build their copy in a dot-folder at the top of the library, so only that
// level is searched. A true result after a finished or failed command means a half-built book was
// left behind.
bool has_staging_folder(const fs::path& library) {
  for (const auto& e : fs::directory_iterator(library)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".joining-") || name.starts_with(".restoring-")) return true;
  }
  return false;
}

// Two devices live in one process and share its environment, so both report the name "Robin". That
// is why a warning on the owner's side about the member's change speaks of Robin. The devices are
// told apart by their homes, libraries and accounts.
class CollabSync : public ::testing::Test {
 protected:
  // Declared before the two harnesses so that it is destroyed after them; a device never outlives
  // the service it talks to.
  CloudService cloud;
  std::unique_ptr<Harness> owner, member;
  // Filled by share() from the reply of the join, and empty until then. A test that makes the
  // member join again under another role has to set it again.
  std::string member_folder;

  // The environment is set before either harness exists, so both start with the test service's
  // address. Only the owner gets a book here; the member's library stays empty until it joins.
  void SetUp() override {
    ::setenv("VERNACO_CLOUD_URL", cloud.url().c_str(), 1);
    ::setenv("HOSTNAME", "writing-desk", 1);
    ::setenv("USERNAME", "Robin", 1);
    owner = std::make_unique<Harness>();
    member = std::make_unique<Harness>();
    auto m = sample_manifest(kBookId, "Book");
    // The scene titles matter to the tests: conflicts and "changed while the sync ran" warnings
    // name the title, such as "Arrival" for s1, while refused changes name the path, such as
    // scenes/s2.json.
    m.structure = {commands::ChapterNode{"c1", "One", {{"s1", "Arrival"}, {"s2", "Storm"}, {"s3", "Harbour"}}}};
    write_book(owner->app(), kFolder, m);
    fs::create_directories(owner->app().library() / kFolder / "scenes");
    write(*owner, kFolder, "s1", {"The ship came in.", "Gulls circled.", "Nobody waited."});
    write(*owner, kFolder, "s2", {"Rain fell.", "The mast cracked."});
    write(*owner, kFolder, "s3", {"Lamps were lit."});
  }
  void TearDown() override {
    // Replies the service is holding back are let go first, so that no device is still waiting on
    // one when it is taken down.
    cloud.release_stalls();
    owner.reset();
    member.reset();
  }

  // The service hands out the code it would have mailed. If there is none, the empty string makes
  // cloud_verify fail, which shows up as a failed call instead of an access to a missing value.
  void sign_up(Harness& h, const std::string& email) {
    h.ok("cloud_signup", {{"email", email}, {"password", "correct horse battery"}});
    h.ok("cloud_verify", {{"email", email}, {"code", cloud.signup_code(email).value_or("")}});
  }
  // Goes through the write_scene command, as an edit in the program does. Tests that need exact
  // bytes on disk, or a file that isn't a scene, use spit() instead.
  static void write(Harness& h, const std::string& folder, const std::string& id, const std::vector<std::string>& ps) {
    h.ok("write_scene", {{"folderName", folder}, {"scene", scene(id, ps)}});
  }
  // Reads the file from disk and not through a command, so the result shows what a sync really
  // left there. Only the first text node of each paragraph is taken, which fits the documents
  // scene() makes.
  static std::vector<std::string> texts(Harness& h, const std::string& folder, const std::string& id) {
    Json s = Json::parse(slurp(h.app().library() / folder / "scenes" / (id + ".json")));
    std::vector<std::string> out;
    for (const auto& p : s["doc"]["content"]) out.push_back(p["content"][0]["text"]);
    return out;
  }
  // The record ties a local book to its shared counterpart: role, owner, last snapshot and the
  // base the next merge starts from. It is named by the local book id, so owner and member have
  // files of the same name in separate homes.
  fs::path record_file(Harness& h, const std::string& id = kBookId) {
    return h.app().home() / ".local/share/com.pelvo.tamsu-revaro/collab" / (id + ".json");
  }
  // Read from the owner's record, so it works only after collab_enable and while that record
  // exists. book_path() and join_args() call it and have the same precondition; none of them needs
  // a request to the service.
  std::string handle() { return Json::parse(slurp(record_file(*owner)))["ownerHandle"]; }
  std::string book_path() { return "/v1/shared/" + handle() + "/books/" + kCollabId; }
  // Talks to the service directly, without a device or a session, mostly to reach its test
  // controls. Status 0 means no answer came; a body that isn't JSON gives a discarded value
  // instead of an exception.
  Json service(const std::string& path, const Json& body) {
    auto r = cloud.post(path, body.dump());
    EXPECT_NE(r.status, 0) << path;
    return r.status ? Json::parse(r.body, nullptr, false) : Json();
  }
  // The service's own view of the book. Its snapshots are in the order they were stored, so index
  // 0 is the owner's first one and back() is the newest.
  Json kept() { return service("/_test/collab/book", {{"bookId", kCollabId}}); }
  Json sync(Harness& h, const std::string& folder) { return h.ok("collab_sync", {{"folderName", folder}}); }
  Json join_args() { return Json{{"ownerHandle", handle()}, {"bookId", kCollabId}, {"ownerEmail", kOwner}}; }

  // The owner shares the book with its first snapshot, and the member
  // accepts the invitation and joins.
  void share(const std::string& role) {
    // The order matters. Both accounts exist before the invitation, and the owner syncs before the
    // member accepts, because accepting a book without a snapshot fails with "empty". After this
    // both devices hold the same four files and a record of the same snapshot.
    sign_up(*owner, kOwner);
    sign_up(*member, kMember);
    owner->ok("collab_enable", {{"folderName", kFolder}});
    Json first = sync(*owner, kFolder);
    EXPECT_EQ(first["pushed"], 4);  // book.json and three scenes
    owner->ok("collab_invite", {{"folderName", kFolder}, {"email", kMember}, {"role", role}});
    member_folder = member->ok("collab_accept_with_progress", join_args());
  }
  // Comparing these sets shows that two devices agree on what is shared. They can be equal while
  // the folders differ, since each device keeps a history of its own that isn't part of the set.
  cloud::shared::SharedSet shared(Harness& h, const std::string& folder) {
    auto s = cloud::shared::collect_shared(h.app().library() / folder);
    EXPECT_TRUE(s);
    return s ? *s : cloud::shared::SharedSet{};
  }
  // The scene texts of one file in the book's history.
  std::vector<std::vector<std::string>> history(Harness& h, const std::string& folder, const std::string& id) {
    std::vector<std::vector<std::string>> out;
    const fs::path dir = h.app().library() / folder / "history" / id;
    // A file that was never replaced has no history folder, which counts as no versions. The
    // iteration order below is unspecified, so callers either count matching versions or expect
    // exactly one.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
      Json s = Json::parse(slurp(e.path()));
      std::vector<std::string> t;
      for (const auto& p : s["doc"]["content"]) t.push_back(p["content"][0]["text"]);
      out.push_back(t);
    }
    return out;
  }
};

// Each side edits a different scene, so every difference can be settled by taking one side's file.
// The counts are followed step by step until both devices rest on the same snapshot.
TEST_F(CollabSync, TwoDevicesEditDifferentScenesAndMeet) {
  share("cowriter");
  // The join: progress after every file, book.json first; a record that
  // starts from the owner's snapshot.
  std::vector<Json> progress;
  for (auto& [name, payload] : member->app().events())
    if (name == "collab-progress") progress.push_back(payload);
  ASSERT_EQ(progress.size(), 4u);
  for (std::size_t i = 0; i < progress.size(); ++i)
    EXPECT_EQ(json::write_compact(progress[i]),
              R"({"bookId":"collab-book-1","done":)" + std::to_string(i + 1) + R"(,"total":4})");
  EXPECT_EQ(member_folder, "Book.tamsuproj");
  Json rec = Json::parse(slurp(record_file(*member)));
  EXPECT_EQ(rec["role"], "cowriter");
  EXPECT_EQ(rec["ownerEmail"], kOwner);
  // The member's record must start at the snapshot it copied, with a base entry for each of the
  // four files. Without that base its first sync couldn't tell its own changes from the owner's.
  EXPECT_EQ(rec["lastSnapshot"], kept()["snapshots"][0]["id"]);
  EXPECT_EQ(rec["base"].size(), 4u);
  Json manifest = Json::parse(slurp(member->app().library() / member_folder / "manifest.json"));
  EXPECT_EQ(manifest["id"], kBookId);
  EXPECT_EQ(manifest["title"], "Book");
  EXPECT_EQ(manifest["structure"][0]["scenes"][1]["title"], "Storm");
  EXPECT_EQ(manifest["coverImage"]["kind"], "generated");
  // The joined copy is an ordinary book of the library.
  Json listed = member->ok("list_projects");
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(member->ok("read_manifest", {{"folderName", member_folder}})["id"], kBookId);
  EXPECT_EQ(shared(*owner, kFolder), shared(*member, member_folder));
  EXPECT_FALSE(has_staging_folder(member->app().library()));

  // What the first snapshot sent: sorted, distinct ids, the author's name,
  // no parent.
  Json body;
  // The address also receives GET requests that list snapshots, so the method is checked, and
  // is_null() keeps the first POST only.
  for (const auto& q : cloud.requests_to(book_path() + "/snapshots"))
    if (q.method == "POST" && body.is_null()) body = q.json();
  EXPECT_EQ(body["revaroName"], "Robin");
  EXPECT_TRUE(body["parentId"].is_null());
  EXPECT_EQ(body["blobIds"].size(), 4u);

  write(*owner, kFolder, "s1", {"The ship came in late.", "Gulls circled.", "Nobody waited."});
  write(*member, member_folder, "s2", {"Rain fell hard.", "The mast cracked."});
  // The member's edit of s2 is still only on its own disk, so the owner sends one file and takes
  // none.
  Json a = sync(*owner, kFolder);
  EXPECT_EQ(a["pushed"], 1);
  EXPECT_EQ(a["pulled"], 0);
  // Presence tells the member its copy is behind until it syncs.
  EXPECT_EQ(member->ok("collab_presence", {{"folderName", member_folder}, {"name", "Mia"}})["behind"], true);
  // One sync does both halves: the member is a snapshot behind, so it first takes the owner's s1
  // and then sends its own s2 on top. Two different files changed, so there is nothing to merge
  // and no conflict.
  Json b = sync(*member, member_folder);
  EXPECT_EQ(b["pulled"], 1);
  EXPECT_EQ(b["pushed"], 1);
  EXPECT_EQ(b["conflicts"], Json::array());
  EXPECT_EQ(b["warnings"], Json::array());
  EXPECT_EQ(member->ok("collab_presence", {{"folderName", member_folder}, {"name", "Mia"}})["behind"], false);
  // The owner only has to take s2. With nothing of its own to send it makes no further snapshot,
  // which is why its head equals the one the member just stored.
  Json c = sync(*owner, kFolder);
  EXPECT_EQ(c["pulled"], 1);
  EXPECT_EQ(c["pushed"], 0);
  EXPECT_EQ(c["head"], b["head"]);
  EXPECT_EQ(shared(*owner, kFolder), shared(*member, member_folder));
  EXPECT_EQ(texts(*owner, kFolder, "s2")[0], "Rain fell hard.");
  EXPECT_EQ(texts(*member, member_folder, "s1")[0], "The ship came in late.");
  // The scene taken over keeps its earlier version in the history.
  EXPECT_EQ(history(*member, member_folder, "s1"),
            (std::vector<std::vector<std::string>>{{"The ship came in.", "Gulls circled.", "Nobody waited."}}));

  // Nothing left to do on either side.
  for (auto* h : {owner.get(), member.get()}) {
    Json up = sync(*h, h == owner.get() ? kFolder : member_folder);
    // The whole report is compared, so a count or warning that turns up in an idle sync fails here
    // even if the other fields are right. The head is still given when nothing moved.
    EXPECT_EQ(up, Json::parse(R"({"head":")" + b["head"].get<std::string>() +
                              R"(","pulled":0,"pushed":0,"merged":0,"conflicts":[],"warnings":[],"upToDate":true})"));
  }
  EXPECT_EQ(Json::parse(slurp(record_file(*owner)))["lastSnapshot"], b["head"]);

  // Once the member has left, the owner's automatic sync answers at once
  // and touches nothing; one asked for by hand runs in full.
  member->ok("collab_leave", {{"folderName", member_folder}});
  write(*owner, kFolder, "s3", {"Lamps were lit late."});
  // Read before the automatic sync so that the comparison further down proves the skipped sync
  // didn't even rewrite its time in the record.
  const Json stamp = Json::parse(slurp(record_file(*owner)))["lastSyncedAt"];
  // This reply says upToDate although the new text of s3 hasn't been sent, and its head is null.
  // Code that reads the report must not take an automatic sync's upToDate as proof that local work
  // reached the service.
  EXPECT_EQ(owner->ok("collab_sync", {{"folderName", kFolder}, {"auto", true}}),
            Json::parse(R"({"head":null,"pulled":0,"pushed":0,"merged":0,"conflicts":[],"warnings":[],"upToDate":true})"));
  // The reply's own text keeps its keys in their order.
  EXPECT_EQ(json::to_compact(cloud::sync::SyncReport{}),
            R"({"head":null,"pulled":0,"pushed":0,"merged":0,"conflicts":[],"warnings":[],"upToDate":false})");
  EXPECT_EQ(json::to_compact(cloud::sync::Milestone{"s", "l", "b", -5}),
            R"({"snapshotId":"s","label":"l","createdBy":"b","createdAt":-5})");
  EXPECT_EQ(Json::parse(slurp(record_file(*owner)))["lastSyncedAt"], stamp);
  // The edit of s3 was only waiting: the sync asked for by hand still finds it and sends that one
  // file.
  EXPECT_EQ(owner->ok("collab_sync", {{"folderName", kFolder}, {"auto", false}})["pushed"], 1);
}

// Both sides change the first paragraph of s1, starting from "The ship came in.", so neither
// version can simply be taken. The member syncs first, which leaves the merge to the owner's
// device.
TEST_F(CollabSync, OverlappingEditsGiveOneConflictAndKeepTheirVersion) {
  share("cowriter");
  write(*owner, kFolder, "s1", {"The ship came in at dawn.", "Gulls circled.", "Nobody waited."});
  write(*member, member_folder, "s1", {"The ship sank.", "Gulls circled.", "Nobody waited."});
  sync(*member, member_folder);
  Json r = sync(*owner, kFolder);
  EXPECT_EQ(r["conflicts"], Json::array({"Arrival"}));
  // The scene counts as merged and also as pushed: the result differs from the member's snapshot,
  // so it has to be sent for the member to see it.
  EXPECT_EQ(r["merged"], 1);
  EXPECT_EQ(r["pushed"], 1);
  EXPECT_FALSE(r["upToDate"].get<bool>());
  // The owner's words stay in the scene; the member's are kept once in its
  // history.
  EXPECT_EQ(texts(*owner, kFolder, "s1")[0], "The ship came in at dawn.");
  std::size_t theirs = 0;
  // The comparison adds 1 for each kept version that starts with the member's words. Exactly one
  // is expected: none would mean lost text, two would mean the merge stored it twice.
  for (const auto& h : history(*owner, kFolder, "s1")) theirs += h[0] == "The ship sank.";
  EXPECT_EQ(theirs, 1u);
  // The member takes over the merged scene, keeping its own in the history.
  Json m = sync(*member, member_folder);
  EXPECT_EQ(m["pulled"], 1);
  EXPECT_EQ(texts(*member, member_folder, "s1")[0], "The ship came in at dawn.");
  std::size_t own = 0;
  for (const auto& h : history(*member, member_folder, "s1")) own += h[0] == "The ship sank.";
  EXPECT_EQ(own, 1u);
  EXPECT_EQ(shared(*owner, kFolder), shared(*member, member_folder));
}

TEST_F(CollabSync, EditorsDirectEditsStayHomeAndArentTaken) {
  share("editor");
  // Joining already asked for the list of snapshots. Emptying the log makes the single GET
  // expected below belong to this sync alone.
  cloud.clear_log();
  write(*member, member_folder, "s2", {"Rain fell sideways.", "The mast cracked."});
  Json r = sync(*member, member_folder);
  EXPECT_EQ(r["warnings"],
            Json::array({"Your change to scenes/s2.json stays on this computer only: it changed the text directly "
                         "instead of suggesting the change."}));
  // Nothing is sent, yet the report doesn't claim to be up to date, because the local text still
  // differs from the shared one.
  EXPECT_EQ(r["pushed"], 0);
  EXPECT_FALSE(r["upToDate"].get<bool>());
  EXPECT_TRUE(cloud.requests_to(book_path() + "/snapshots").size() == 1u);  // the list only
  EXPECT_EQ(cloud.requests_to(book_path() + "/snapshots")[0].method, "GET");
  // The warning comes again while the change exists.
  EXPECT_EQ(sync(*member, member_folder)["warnings"].size(), 1u);

  // A copy that believes it is a cowriter sends the edit anyway; the
  // service records the editor's role, and the owner does not take it.
  auto c = collab::ctx(member->app(), member->app().state<cloud::account::CloudState>());
  ASSERT_TRUE(c);
  // The real reply is fetched and only its role changed, so everything else in it stays valid and
  // the device goes on as it normally would.
  auto info = cloud::api::get(book_path() + "/info", c->token);
  ASSERT_TRUE(info);
  (*info)["role"] = "cowriter";
  Scripted fake;
  fake.body = info->dump();
  // One use only: the next request for the book's info gets the service's true answer again.
  fake.times = 1;
  cloud.script("GET", book_path() + "/info", fake);
  EXPECT_EQ(sync(*member, member_folder)["pushed"], 1);
  // The owner judges the change by the role the service stored with the snapshot, not by what the
  // sender believed. So even an edit that got through is left out, and the owner's own text of s2
  // stays.
  Json o = sync(*owner, kFolder);
  EXPECT_EQ(o["warnings"], Json::array({"Robin's change to scenes/s2.json wasn't taken: it changed the text directly "
                                        "instead of suggesting the change."}));
  EXPECT_EQ(o["pulled"], 0);
  EXPECT_EQ(texts(*owner, kFolder, "s2")[0], "Rain fell.");
}

TEST_F(CollabSync, BehindIsRetriedWithEachWarningOnce) {
  share("editor");
  // A real race: the owner stores a snapshot while the editor is about to.
  write(*owner, kFolder, "s3", {"Lamps were lit at last."});
  // Comments are something an editor may send, so the device has a reason to store a snapshot and
  // can run into the race.
  spit(member->app().library() / member_folder / "comments.json", R"({"threads":[{"id":"t1","text":"Nice"}]})");
  // The hook runs the owner's whole sync while the member's POST is on its way. The owner's
  // snapshot is stored first, the member's names a parent that is no longer the newest, and the
  // member has to take s3 before it tries again.
  cloud.before("POST", book_path() + "/snapshots", [&] { sync(*owner, kFolder); });
  Json r = sync(*member, member_folder);
  EXPECT_EQ(r["pulled"], 1);
  EXPECT_EQ(r["pushed"], 1);
  EXPECT_EQ(texts(*member, member_folder, "s3")[0], "Lamps were lit at last.");

  // Three refusals, then the service takes it.
  write(*member, member_folder, "s2", {"Rain fell sideways.", "The mast cracked."});
  spit(member->app().library() / member_folder / "comments.json", R"({"threads":[{"id":"t1","text":"Nicer"}]})");
  // Makes the service answer "behind" three times although nobody else wrote anything. Each
  // refusal sends the device through another round, which would find the same forbidden edit of s2
  // again; the warning must still appear once.
  service("/_test/collab/faults", {{"bookId", kCollabId}, {"behind", 3}});
  cloud.clear_log();
  r = sync(*member, member_folder);
  EXPECT_EQ(r["warnings"],
            Json::array({"Your change to scenes/s2.json stays on this computer only: it changed the text directly "
                         "instead of suggesting the change."}));
  EXPECT_EQ(r["pushed"], 1);
  std::size_t posts = 0;
  for (const auto& q : cloud.requests_to(book_path() + "/snapshots")) posts += q.method == "POST";
  // Three refused attempts and the accepted one: 3 + 1 = 4.
  EXPECT_EQ(posts, 4u);
  Json snaps = kept()["snapshots"];
  EXPECT_EQ(r["head"], snaps.back()["id"]);
  EXPECT_EQ(snaps.back()["role"], "editor");
  EXPECT_EQ(Json::parse(slurp(record_file(*member)))["lastSnapshot"], r["head"]);

  // A fourth refusal reaches the caller, and the record stays.
  spit(member->app().library() / member_folder / "comments.json", R"({"threads":[{"id":"t1","text":"Nicest"}]})");
  // One refusal more than above uses up all four attempts of a single sync. The error then goes to
  // the caller.
  service("/_test/collab/faults", {{"bookId", kCollabId}, {"behind", 4}});
  EXPECT_EQ(member->call("collab_sync", {{"folderName", member_folder}}).value["code"], "behind");
  EXPECT_EQ(Json::parse(slurp(record_file(*member)))["lastSnapshot"], r["head"]);
  // The failed sync consumed the four refusals and left the record at the last good snapshot, so a
  // plain retry sends the comment that was waiting.
  EXPECT_EQ(sync(*member, member_folder)["pushed"], 1);
}

TEST_F(CollabSync, SceneTypedDuringASyncKeepsItsWords) {
  share("cowriter");
  write(*owner, kFolder, "s1", {"The ship came in late.", "Gulls circled.", "Nobody waited."});
  sync(*owner, kFolder);
  // The member types into the same scene while its sync downloads the
  // owner's version.
  bool typed = false;
  // The edit lands after the sync has begun and before the owner's version of s1 can be written to
  // disk. A sync that didn't look at the file again before replacing it would wipe out these
  // words. The address stops at "/blobs/" because the test doesn't work out the blob's id.
  cloud.before("GET", book_path() + "/blobs/", [&] {
    write(*member, member_folder, "s1", {"The ship came in.", "Gulls circled.", "Nobody waited, except Ada."});
    typed = true;
  });
  Json r = sync(*member, member_folder);
  // Proves that the hook ran; otherwise the checks below would pass or fail for a reason that has
  // nothing to do with the edit.
  ASSERT_TRUE(typed);
  EXPECT_EQ(texts(*member, member_folder, "s1"),
            (std::vector<std::string>{"The ship came in.", "Gulls circled.", "Nobody waited, except Ada."}));
  EXPECT_EQ(r["warnings"], Json::array({"Arrival changed while the sync ran, so it waits for the next sync."}));
  EXPECT_FALSE(r["upToDate"].get<bool>());
  // The next sync merges both sets of words and sends them.
  Json again = sync(*member, member_folder);
  // The owner changed paragraph one and the member paragraph three, so both fit together without a
  // conflict. This needs the original s1 to have stayed the base: had the postponed sync recorded
  // the owner's version instead, the member's old first paragraph would look like a change back
  // and undo "late".
  EXPECT_EQ(again["merged"], 1);
  EXPECT_EQ(again["conflicts"], Json::array());
  const std::vector<std::string> both{"The ship came in late.", "Gulls circled.", "Nobody waited, except Ada."};
  EXPECT_EQ(texts(*member, member_folder, "s1"), both);
  sync(*owner, kFolder);
  EXPECT_EQ(texts(*owner, kFolder, "s1"), both);
  EXPECT_EQ(shared(*owner, kFolder), shared(*member, member_folder));
}

TEST_F(CollabSync, NamedVersionsAreBusyDuringASyncAndRestoreAsNewBooks) {
  share("cowriter");
  // Naming while the same device syncs: refused at once, the sync goes on.
  write(*member, member_folder, "s3", {"Lamps were lit at last."});
  std::string during, again;
  // The service holds the member's request while the hook runs, so the member's sync is certainly
  // still going. Both commands have to be refused instead of waiting their turn, since the sync
  // they would wait for can't finish before the hook returns.
  cloud.before("POST", book_path() + "/snapshots", [&] {
    during = err_of(member->call("collab_milestone_create", {{"folderName", member_folder}, {"label", "x"}}));
    again = err_of(member->call("collab_sync", {{"folderName", member_folder}}));
  });
  Json r = sync(*member, member_folder);
  EXPECT_EQ(during, "busy: A sync is already running.");
  EXPECT_EQ(again, "busy: A sync is already running.");
  EXPECT_EQ(r["pushed"], 1);

  member->ok("collab_milestone_create", {{"folderName", member_folder}, {"label", "  Draft one  "}});
  Json list = owner->ok("collab_milestones", {{"folderName", kFolder}});
  ASSERT_EQ(list.size(), 1u);
  // A name is attached to the snapshot that is newest when it is given. The label comes back
  // without the spaces around it.
  EXPECT_EQ(list[0]["snapshotId"], r["head"]);
  EXPECT_EQ(list[0]["label"], "Draft one");
  EXPECT_EQ(list[0]["createdBy"], kMember);
  // The label travels sealed.
  Json body;
  for (const auto& q : cloud.requests_to(book_path() + "/milestones"))
    if (q.method == "POST") body = q.json();
  // Only two fields go out, and the label isn't readable in them. The creator's address seen in
  // the list above therefore isn't something the device sent in the body.
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(body["label"].get<std::string>().find("Draft"), std::string::npos);

  // Later work doesn't reach the version.
  write(*owner, kFolder, "s3", {"The harbour burned."});
  sync(*owner, kFolder);
  // The restore makes a second book beside the first, with the label added to both title and
  // folder name. The owner's current text, "The harbour burned.", is not touched by it.
  std::string folder = owner->ok("collab_milestone_restore",
                                 {{"folderName", kFolder}, {"snapshotId", r["head"]}, {"label", "Draft one"}});
  EXPECT_EQ(folder, "Book (Draft one).tamsuproj");
  Json manifest = Json::parse(slurp(owner->app().library() / folder / "manifest.json"));
  EXPECT_EQ(manifest["title"], "Book (Draft one)");
  // Records are found by book id, so a copy that kept the old id would share the original's record
  // and count as shared. A fresh id keeps it a separate, private book, as the next checks show.
  EXPECT_NE(manifest["id"], kBookId);
  EXPECT_EQ(texts(*owner, folder, "s3")[0], "Lamps were lit at last.");
  EXPECT_FALSE(fs::exists(record_file(*owner, manifest["id"].get<std::string>())));
  EXPECT_FALSE(has_staging_folder(owner->app().library()));
  EXPECT_EQ(owner->ok("collab_info", {{"folderName", folder}})["shared"], false);
  EXPECT_EQ(owner->ok("read_manifest", {{"folderName", folder}})["title"], "Book (Draft one)");

  // Names go to the service encoded; a name that isn't there is no error.
  EXPECT_TRUE(owner->ok("collab_milestone_delete", {{"folderName", kFolder}, {"snapshotId", "odd/id?x"}}).is_null());
  // "/" becomes %2F and "?" becomes %3F. Sent as they are, the slash would start another path
  // segment and the question mark a query, and the request would address something else.
  EXPECT_EQ(cloud.log().back().target, book_path() + "/milestones/odd%2Fid%3Fx");
  owner->ok("collab_milestone_delete", {{"folderName", kFolder}, {"snapshotId", r["head"]}});
  EXPECT_EQ(owner->ok("collab_milestones", {{"folderName", kFolder}}), Json::array());
}

TEST_F(CollabSync, ServiceFaultsAndRejoining) {
  share("cowriter");
  // Too far behind.
  service("/_test/collab/faults", {{"bookId", kCollabId}, {"baseGone", true}});
  EXPECT_EQ(err_of(member->call("collab_sync", {{"folderName", member_folder}})),
            "too_old: Your copy is too far behind to merge. Get a fresh copy of the book from the owner's latest version.");
  // The book is gone: a member keeps its record, the owner's ends.
  service("/_test/collab/faults", {{"bookId", kCollabId}, {"noBook", true}});
  // Any member may meet this for a while, so the device reports the error and keeps its record.
  // That lets the sync below carry on as soon as the service knows the book again.
  EXPECT_EQ(member->call("collab_sync", {{"folderName", member_folder}}).value["code"], "no_book");
  EXPECT_TRUE(fs::exists(record_file(*member)));
  // Setting the faults without naming one clears those set before.
  service("/_test/collab/faults", {{"bookId", kCollabId}});
  EXPECT_EQ(sync(*member, member_folder)["upToDate"], true);

  // Joining again while the copy is here, or after leaving it with its
  // folder kept: refused, and nothing is left behind.
  EXPECT_EQ(err_of(member->call("collab_join", join_args())),
            "already_joined: You already have this book on this computer.");
  member->ok("collab_leave", {{"folderName", member_folder}});
  EXPECT_FALSE(fs::exists(record_file(*member)));
  // The member left, so it needs a new invitation. The copy is still refused because the kept
  // folder holds the same book, even though no record points to it any more.
  owner->ok("collab_invite", {{"folderName", kFolder}, {"email", kMember}, {"role", "cowriter"}});
  EXPECT_EQ(err_of(member->call("collab_accept", join_args())),
            "already_joined: You already have this book on this computer.");
  EXPECT_FALSE(fs::exists(record_file(*member)));
  EXPECT_EQ(member->ok("collab_info", {{"folderName", member_folder}})["shared"], false);
  EXPECT_FALSE(has_staging_folder(member->app().library()));
  // Once the old copy is gone the book can be joined again.
  fs::remove_all(member->app().library() / member_folder);
  // Joining without accepting is enough here: the invitation was used up by the refused call
  // above, which failed only because of the old folder.
  EXPECT_EQ(member->ok("collab_join", join_args()), "Book.tamsuproj");
  // The id differs from the real one by its capital C alone and is refused as no shared book, so
  // ids have to be passed on exactly as they are.
  EXPECT_EQ(err_of(member->call("collab_join", {{"ownerHandle", handle()}, {"bookId", "Collab-book-1"},
                                                {"ownerEmail", kOwner}})),
            "error: That isn't a shared book.");

  service("/_test/collab/faults", {{"bookId", kCollabId}, {"noBook", true}});
  EXPECT_EQ(err_of(owner->call("collab_sync", {{"folderName", kFolder}})),
            "share_ended: This book isn't shared online any more, so it won't be synced. You can share it again from "
            "the Share window.");
  // From here on handle() and whatever is built on it can't be used, because they read this file.
  EXPECT_FALSE(fs::exists(record_file(*owner)));
}

TEST_F(CollabSync, AnUnsafeNameInASnapshotIsSkippedAndAJoinOfItLeavesNothing) {
  share("cowriter");
  // A snapshot from elsewhere that names a file outside the book.
  {
    // The block stores a snapshot by hand with the same building blocks a sync uses: state, book
    // key, encrypted blob, sealed listing. The owner's record isn't changed, so to the owner as
    // well this snapshot is one from elsewhere.
    auto c = collab::ctx(owner->app(), owner->app().state<cloud::account::CloudState>());
    ASSERT_TRUE(c);
    auto s = collab::load_state(*c, kBookId);
    ASSERT_TRUE(s);
    auto key = collab::book_key(*c, *s);
    ASSERT_TRUE(key);
    const std::string evil = R"({"id":"evil"})";
    const std::string id = cloud::crypto::blob_id(key->key.view(), evil);
    auto sealed = cloud::crypto::encrypt_blob(key->key.view(), kCollabId, id, evil);
    ASSERT_TRUE(sealed);
    // The blob is stored before the snapshot that names it, so the listing never points to
    // something the service doesn't have yet.
    ASSERT_TRUE(cloud::api::put_bytes(cloud::sync::blob_address(*s, id), c->token, *sealed));
    // Starting from the base keeps the other four files as they were; the bad name is the only
    // difference the member will see.
    cloud::sync::PathMap files = s->base;
    files["scenes/../../escape.json"] = id;
    const std::string sid = cloud::sync::new_snapshot_id();
    auto listing = cloud::sync::sealed_listing(*s, key->key.view(), sid, files);
    ASSERT_TRUE(listing);
    // Files with the same contents share an id. The set drops repeats and sorts, which gives the
    // list the same form as that of an ordinary snapshot.
    std::set<std::string> ids;
    for (const auto& [p, b] : files) ids.insert(b);
    auto stored = cloud::api::post(cloud::sync::snapshots_address(*s), c->token,
                                   Json{{"blobIds", Json(std::vector<std::string>(ids.begin(), ids.end()))},
                                        {"manifest", *listing},
                                        {"parentId", *s->lastSnapshot},
                                        {"revaroName", "Mallory"},
                                        {"snapshotId", sid},
                                        {"totalSize", evil.size()}});
    ASSERT_TRUE(stored) << stored.error().message;
  }
  const std::string warning =
      "Mallory's change to scenes/../../escape.json wasn't taken: that file name isn't allowed.";
  Json r = sync(*member, member_folder);
  EXPECT_EQ(r["warnings"], Json::array({warning}));
  // Followed from the book's folder, "scenes/../../escape.json" goes down one level and up two,
  // which ends directly in the library. That is where a file written by mistake would appear.
  EXPECT_FALSE(fs::exists(member->app().library() / "escape.json"));
  // Later syncs go on as usual.
  write(*member, member_folder, "s2", {"Rain fell hard.", "The mast cracked."});
  // The member's new snapshot is made from what it actually holds, so the bad name is gone from
  // the newest listing. That is why the owner below takes only s2.
  Json next = sync(*member, member_folder);
  EXPECT_EQ(next["pushed"], 1);
  EXPECT_EQ(next["warnings"], Json::array());
  EXPECT_EQ(sync(*owner, kFolder)["pulled"], 1);
  EXPECT_EQ(texts(*owner, kFolder, "s2")[0], "Rain fell hard.");

  // A new device joining the snapshot with the bad name fails and leaves no
  // temporary folder. The newest snapshot is the member's, which no longer
  // names it, so the bad one is made the newest again.
  fs::remove(record_file(*member));
  fs::remove_all(member->app().library() / member_folder);
  Scripted info;
  {
    auto c = collab::ctx(member->app(), member->app().state<cloud::account::CloudState>());
    auto got = cloud::api::get(book_path() + "/info", c->token);
    ASSERT_TRUE(got);
    // By now the service holds three snapshots: the owner's first at 0, the handmade one at 1 and
    // the member's at 2. Index 1 is the one the join should be led to.
    Json snaps = kept()["snapshots"];
    (*got)["head"] = snaps[1]["id"];
    info.body = got->dump();
  }
  cloud.script("GET", book_path() + "/info", info);
  // A sync skips a bad name and goes on, but a join refuses the whole book, as there is no earlier
  // copy to fall back on.
  EXPECT_EQ(err_of(member->call("collab_join", join_args())),
            "error: A shared book contains a file name that isn't allowed.");
  EXPECT_FALSE(has_staging_folder(member->app().library()));
  EXPECT_FALSE(fs::exists(record_file(*member)));
  EXPECT_FALSE(fs::exists(member->app().library() / "escape.json"));
}

// Goes through viewer, commenter and a commenter acting as cowriter. Each step checks both ends:
// what the sending device holds back, and what the owner's device turns down.
TEST_F(CollabSync, WhatEachRoleMaySend) {
  share("viewer");
  write(*member, member_folder, "s1", {"Mine now."});
  Json r = sync(*member, member_folder);
  EXPECT_EQ(r["warnings"],
            Json::array({"Your change to scenes/s1.json stays on this computer only: a viewer can't change scenes/s1.json."}));
  EXPECT_EQ(kept()["snapshots"].size(), 1u);

  // A commenter's removal is dropped without a word; the comment goes.
  member->ok("collab_leave", {{"folderName", member_folder}});
  // Leaving keeps the folder, and a kept folder would make the next join fail with
  // "already_joined".
  fs::remove_all(member->app().library() / member_folder);
  owner->ok("collab_invite", {{"folderName", kFolder}, {"email", kMember}, {"role", "commenter"}});
  member_folder = member->ok("collab_accept", join_args());
  fs::remove(member->app().library() / member_folder / "scenes" / "s3.json");
  spit(member->app().library() / member_folder / "comments.json", R"({"threads":[{"id":"t1","text":"Why?"}]})");
  r = sync(*member, member_folder);
  EXPECT_EQ(r["warnings"], Json::array());
  // Two things changed on the commenter's side, but only comments.json counts as sent. The missing
  // s3 is simply not passed on, so the owner takes one file and keeps its scene.
  EXPECT_EQ(r["pushed"], 1);
  Json o = sync(*owner, kFolder);
  EXPECT_EQ(o["pulled"], 1);
  EXPECT_TRUE(fs::exists(owner->app().library() / kFolder / "scenes" / "s3.json"));
  EXPECT_TRUE(fs::exists(owner->app().library() / kFolder / "comments.json"));
  // A copy that believes it may remove files sends the removal anyway; the
  // owner keeps the scene and says why.
  auto c = collab::ctx(member->app(), member->app().state<cloud::account::CloudState>());
  ASSERT_TRUE(c);
  auto info = cloud::api::get(book_path() + "/info", c->token);
  ASSERT_TRUE(info);
  (*info)["role"] = "cowriter";
  Scripted fake;
  fake.body = info->dump();
  fake.times = 1;
  cloud.script("GET", book_path() + "/info", fake);
  EXPECT_EQ(sync(*member, member_folder)["pushed"], 1);
  // The snapshot lacks s3 and comes from a commenter. Taking it at its word would delete the
  // owner's scene, so the removal is refused and reported.
  o = sync(*owner, kFolder);
  EXPECT_EQ(o["warnings"], Json::array({"Robin's change to scenes/s3.json wasn't taken: it removed a file."}));
  EXPECT_TRUE(fs::exists(owner->app().library() / kFolder / "scenes" / "s3.json"));

  // The owner's removal travels, and the member's copy keeps the scene in
  // its history.
  member->ok("write_scene", {{"folderName", member_folder}, {"scene", scene("s3", {"Lamps were lit."})}});
  fs::remove(owner->app().library() / kFolder / "scenes" / "s2.json");
  // A removal counts as one sent change here and as one taken change on the member's side,
  // although no file contents travel.
  EXPECT_EQ(sync(*owner, kFolder)["pushed"], 1);
  Json m = sync(*member, member_folder);
  EXPECT_EQ(m["pulled"], 1);
  EXPECT_FALSE(fs::exists(member->app().library() / member_folder / "scenes" / "s2.json"));
  EXPECT_EQ(history(*member, member_folder, "s2").size(), 1u);
}

TEST_F(CollabSync, NamedVersionListsLeaveOutWhatDoesntOpen) {
  share("cowriter");
  auto c = collab::ctx(owner->app(), owner->app().state<cloud::account::CloudState>());
  ASSERT_TRUE(c);
  auto key = collab::book_key(*c, *collab::load_state(*c, kBookId));
  ASSERT_TRUE(key);
  // Labels are sealed with a key derived from the book's key, not with the book's key itself. The
  // test has to derive the same one to make labels that open.
  const auto lk = cloud::crypto::milestone_label_key(key->key.view());
  // The shared book's id is bound into the sealed label. A label sealed for another id doesn't
  // open in this book even though the key is the same.
  auto sealed = [&](const std::string& text, const std::string& collab_id) {
    return base64_encode(cloud::crypto::seal(lk.view(), text, cloud::sync::label_ad(collab_id)).value());
  };
  // Seven entries, of which two may survive. The first five fail one by one: no object, a label
  // that is a number, text that isn't base64, a label sealed for another book, and no snapshot id.
  // In "d" the fractional time becomes 0 and the missing creator an empty string; "e" keeps its
  // negative time.
  Json elements = Json::array({
      "not an object",
      Json{{"snapshotId", "a"}, {"label", 5}},
      Json{{"snapshotId", "b"}, {"label", "%%%"}},
      Json{{"snapshotId", "c"}, {"label", sealed("Elsewhere", "collab-other")}},
      Json{{"label", sealed("No id", kCollabId)}},
      Json{{"snapshotId", "d"}, {"label", sealed("First", kCollabId)}, {"createdAt", 1.5}},
      Json{{"snapshotId", "e"}, {"label", sealed("Second", kCollabId)}, {"createdAt", -7}, {"createdBy", "Ada"}},
  });
  Scripted list;
  list.body = Json{{"milestones", elements}}.dump();
  list.times = 1;
  cloud.script("GET", book_path() + "/milestones", list);
  EXPECT_EQ(owner->ok("collab_milestones", {{"folderName", kFolder}}),
            Json::parse(R"([{"snapshotId":"d","label":"First","createdBy":"","createdAt":0},
                            {"snapshotId":"e","label":"Second","createdBy":"Ada","createdAt":-7}])"));
  // A reply without any "milestones" field is read as an empty list, not as an error.
  list.body = "{}";
  cloud.script("GET", book_path() + "/milestones", list);
  EXPECT_EQ(owner->ok("collab_milestones", {{"folderName", kFolder}}), Json::array());

  // A version that isn't there, or has no book details: nothing is added.
  EXPECT_EQ(owner->call("collab_milestone_restore", {{"folderName", kFolder}, {"snapshotId", "0000000000000-00000000"},
                                                     {"label", "x"}}).value["code"],
            "no_snapshot");
  // This snapshot is encrypted properly for the id it is asked for, so it opens. It fails only
  // because its list of files is empty and thus has no book.json to build a manifest from.
  Scripted empty;
  empty.body = Json{{"manifest", base64_encode(cloud::crypto::encrypt_manifest(key->key.view(), kCollabId, "0000000000001-00000000",
                                                                             R"({"files":[]})").value())}}.dump();
  cloud.script("GET", book_path() + "/snapshots/0000000000001-00000000", empty);
  EXPECT_EQ(err_of(owner->call("collab_milestone_restore",
                               {{"folderName", kFolder}, {"snapshotId", "0000000000001-00000000"}, {"label", "x"}})),
            "damaged: That version has no book details.");
  EXPECT_FALSE(has_staging_folder(owner->app().library()));
  std::size_t books = 0;
  for (const auto& e : fs::directory_iterator(owner->app().library())) books += e.path().extension() == ".tamsuproj";
  // Only the owner's original book is left, so neither failed restore added a folder under an
  // ordinary name.
  EXPECT_EQ(books, 1u);
  // Not signed in, and not shared.
  EXPECT_EQ(err_of(owner->call("collab_milestones", {{"folderName", "Other.tamsuproj"}})).substr(0, 6), "error:");
}

TEST_F(CollabSync, JoiningABookNobodySyncedYet) {
  sign_up(*owner, kOwner);
  sign_up(*member, kMember);
  owner->ok("collab_enable", {{"folderName", kFolder}});
  owner->ok("collab_invite", {{"folderName", kFolder}, {"email", kMember}, {"role", "editor"}});
  // Accepting consists of two steps, taking the invitation and copying the book. Only the second
  // fails here, and it must not leave a record behind that claims the book is present.
  EXPECT_EQ(err_of(member->call("collab_accept_with_progress", join_args())),
            "empty: The owner hasn't shared any text yet. Ask them to sync the book first.");
  EXPECT_FALSE(fs::exists(record_file(*member)));
  EXPECT_FALSE(has_staging_folder(member->app().library()));
  // The invitation was taken, so joining alone works once there is a
  // snapshot.
  sync(*owner, kFolder);
  EXPECT_EQ(member->ok("collab_join", join_args()), "Book.tamsuproj");
  EXPECT_EQ(Json::parse(slurp(record_file(*member)))["role"], "editor");
  // Signed out, every command refuses before sending anything.
  member->ok("cloud_logout");
  // Emptied after signing out, so a request made by the sign-out itself doesn't count. join_args()
  // in the check below reads the owner's disk and sends nothing, so an empty log at the end speaks
  // for the commands alone.
  cloud.clear_log();
  for (const char* cmd : {"collab_sync", "collab_milestones"})
    EXPECT_EQ(err_of(member->call(cmd, {{"folderName", kFolder}})),
              "signed_out: You're signed out of Vernaco Cloud. Sign in again.");
  EXPECT_EQ(err_of(member->call("collab_join", join_args())),
            "signed_out: You're signed out of Vernaco Cloud. Sign in again.");
  EXPECT_TRUE(cloud.log().empty());
}

// The scenes are written straight to disk, all with the id "n" inside. n598 and n599 hold the same
// text and so the same bytes, which gives them one blob id between them.
TEST_F(CollabSync, ManyNewFilesAreCheckedInBatchesAndSentOnce) {
  sign_up(*owner, kOwner);
  owner->ok("collab_enable", {{"folderName", kFolder}});
  // 600 more scenes, two of them alike.
  for (int i = 0; i < 600; ++i)
    spit(owner->app().library() / kFolder / "scenes" / ("n" + std::to_string(i) + ".json"),
         scene("n", {i == 599 ? std::string("Twice") : i == 598 ? std::string("Twice") : "Line " + std::to_string(i)})
             .dump());
  Json r = sync(*owner, kFolder);
  // book.json, the three scenes from SetUp and the 600 new ones make 604. Files are counted here,
  // not blobs, so the two equal scenes count as two.
  EXPECT_EQ(r["pushed"], 604);
  std::vector<std::size_t> batches;
  std::vector<std::string> checked;
  std::size_t puts = 0;
  for (const auto& q : cloud.log()) {
    if (q.path == book_path() + "/blobs/check") {
      Json ids = q.json()["ids"];
      batches.push_back(ids.size());
      for (const auto& id : ids) checked.push_back(id);
    }
    puts += q.method == "PUT";
  }
  // 604 files less one repeat leave 603 ids. They are asked about at most 500 at a time, so 500 go
  // in the first request and 103 in the second.
  EXPECT_EQ(batches, (std::vector<std::size_t>{500, 103}));
  // The ids are gathered across both requests, so this also checks that the second batch continues
  // where the first one ended.
  EXPECT_TRUE(std::is_sorted(checked.begin(), checked.end()));
  EXPECT_EQ(puts, 603u);
  EXPECT_EQ(kept()["blobCount"], 603);
  // Nothing changed: nothing is checked or sent again.
  cloud.clear_log();
  // The device recognises unchanged files from its record, so it doesn't even ask the service
  // which blobs are there.
  EXPECT_EQ(sync(*owner, kFolder)["upToDate"], true);
  for (const auto& q : cloud.log()) EXPECT_NE(q.method, "PUT");
  EXPECT_TRUE(cloud.requests_to(book_path() + "/blobs/check").empty());
}

TEST_F(CollabSync, TheHarnessProgramSyncsAndNamesVersions) {
  share("cowriter");
  write(*member, member_folder, "s3", {"Lamps were lit at last."});
  auto in = member->app().home() / "in.jsonl";
  spit(in, "{\"cmd\":\"collab_sync\",\"args\":{\"folderName\":\"Book.tamsuproj\",\"auto\":true}}\n"
           "{\"cmd\":\"collab_milestones\",\"args\":{\"folderName\":\"Book.tamsuproj\"}}\n");
  // The program runs as a process of its own with the member's HOME. The XDG variables are removed
  // because they would take precedence over the default folders below HOME, and the program would
  // then not find the member's record.
  const std::string cmd = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='" + member->app().home().string() +
                          "' '" VERNACO_INVOKE "' < '" + in.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  std::istringstream ss(out);
  std::string l1, l2;
  std::getline(ss, l1);
  std::getline(ss, l2);
  // The head's id differs from run to run, so only the fixed rest of the line is looked for. The
  // second closing brace belongs to the object around the report.
  EXPECT_NE(l1.find(R"("pulled":0,"pushed":1,"merged":0,"conflicts":[],"warnings":[],"upToDate":false}})"),
            std::string::npos)
      << l1;
  EXPECT_EQ(l2, R"({"ok":[]})");
}

// A snapshot that lists only book.json (an older one listed again, or one
// any owner or co-writer can make) removes the member's other files, each
// kept first; a listing that can't be read as a list of files removes
// nothing.
TEST_F(CollabSync, RemoteRemovalsKeepEveryFileAndDamagedListingsRemoveNothing) {
  share("cowriter");
  const fs::path owner_book = owner->app().library() / kFolder;
  fs::create_directories(owner_book / "manuscript");
  spit(owner_book / "comments.json", R"({"threads":[]})");
  spit(owner_book / "manuscript" / "notes.md", "# Notes\nKeep me.\n");
  // The two new files are comments.json and manuscript/notes.md. They are needed because removed
  // files that aren't scenes are kept in another place than scenes are.
  EXPECT_EQ(sync(*owner, kFolder)["pushed"], 2);
  EXPECT_EQ(sync(*member, member_folder)["pulled"], 2);
  const fs::path book = member->app().library() / member_folder;
  ASSERT_TRUE(fs::exists(book / "manuscript" / "notes.md"));

  // The owner's snapshot, with a listing of its own making.
  auto post_listing = [&](const Json& listing) {
    auto c = collab::ctx(owner->app(), owner->app().state<cloud::account::CloudState>());
    ASSERT_TRUE(c);
    auto s = collab::load_state(*c, kBookId);
    ASSERT_TRUE(s);
    auto key = collab::book_key(*c, *s);
    ASSERT_TRUE(key);
    const std::string sid = cloud::sync::new_snapshot_id();
    auto sealed = cloud::crypto::encrypt_manifest(key->key.view(), kCollabId, sid, json::write_compact(listing));
    ASSERT_TRUE(sealed);
    auto stored = cloud::api::post(cloud::sync::snapshots_address(*s), c->token,
                                   Json{{"blobIds", Json::array({s->base.at("book.json")})},
                                        {"manifest", base64_encode(*sealed)},
                                        {"parentId", *s->lastSnapshot},
                                        {"revaroName", "Owner"},
                                        {"snapshotId", sid},
                                        {"totalSize", 10}});
    ASSERT_TRUE(stored) << stored.error().message;
    // The saved record moves on to the new snapshot. Without it a second call would name an
    // outdated parent.
    s->lastSnapshot = sid;
    ASSERT_TRUE(collab::save_state(*c, *s));
  };
  std::string book_blob;
  {
    auto c = collab::ctx(owner->app(), owner->app().state<cloud::account::CloudState>());
    ASSERT_TRUE(c);
    auto s = collab::load_state(*c, kBookId);
    ASSERT_TRUE(s);
    book_blob = s->base.at("book.json");
  }
  // A well-formed listing that holds only book.json, with the blob the service already has. To a
  // device that still has the other files it means that all of them were removed.
  const Json book_only{{"format", 1}, {"files", Json::array({Json{{"path", "book.json"}, {"blob", book_blob}}})}};

  // A damaged listing first: refused, and every file stays.
  Json damaged = book_only;
  // An object where the list should be. Reading this as a list without entries would look like the
  // removal of every file, so the sync has to stop with an error instead.
  damaged["files"] = Json::object();
  post_listing(damaged);
  EXPECT_EQ(err_of(member->call("collab_sync", {{"folderName", member_folder}})),
            "error: A shared version's list of files is damaged: it holds no list of files.");
  for (const char* f : {"comments.json", "manuscript/notes.md", "scenes/s1.json", "scenes/s2.json", "scenes/s3.json"})
    EXPECT_TRUE(fs::exists(book / f)) << f;

  // Past it, the book-only listing: every other file goes, each kept first.
  {
    // The member can't sync past the damaged listing, so the test moves its record there by hand.
    // The next sync then starts after it and has the book-only listing as its only news.
    Json rec = Json::parse(slurp(record_file(*member)));
    rec["lastSnapshot"] = kept()["snapshots"].back()["id"];
    spit(record_file(*member), rec.dump());
  }
  const std::string notes = slurp(book / "manuscript" / "notes.md"), comments = slurp(book / "comments.json");
  post_listing(book_only);
  sync(*member, member_folder);
  for (const char* f : {"comments.json", "manuscript/notes.md", "scenes/s1.json"})
    EXPECT_FALSE(fs::exists(book / f)) << f;
  std::map<std::string, std::string> copies;
  // Copies lie under history/.removed below a leading part of 14 characters, which substr(14) cuts
  // off. What remains is the path the file had in the book, so manuscript/notes.md keeps its
  // subfolder.
  for (const auto& e : fs::recursive_directory_iterator(book / "history" / ".removed"))
    if (e.is_regular_file()) copies[fs::relative(e.path(), book / "history" / ".removed").string().substr(14)] = slurp(e.path());
  // The map holds just these two: scenes don't go to .removed but to the history of their own id,
  // as the check on s1 shows.
  EXPECT_EQ(copies, (std::map<std::string, std::string>{{"comments.json", comments}, {"manuscript/notes.md", notes}}));
  EXPECT_EQ(history(*member, member_folder, "s1"), (std::vector<std::vector<std::string>>{
                                                       {"The ship came in.", "Gulls circled.", "Nobody waited."}}));
}

// A book.json without the book's texts (from another writer's program)
// gives a book with empty texts: the listing shows it and it can be joined
// again.
TEST_F(CollabSync, AJoinedBookWithoutItsTextsIsListed) {
  share("editor");
  {
    auto c = collab::ctx(owner->app(), owner->app().state<cloud::account::CloudState>());
    ASSERT_TRUE(c);
    auto s = collab::load_state(*c, kBookId);
    ASSERT_TRUE(s);
    auto key = collab::book_key(*c, *s);
    ASSERT_TRUE(key);
    // Valid JSON with a title and an empty structure, but without author, subtitle or synopsis
    // fields. Only the content is unusual; it is encrypted and stored like any other book.json.
    const std::string bare = R"({"title":"Bare","structure":[]})";
    const std::string id = cloud::crypto::blob_id(key->key.view(), bare);
    auto sealed = cloud::crypto::encrypt_blob(key->key.view(), kCollabId, id, bare);
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(cloud::api::put_bytes(cloud::sync::blob_address(*s, id), c->token, *sealed));
    const cloud::sync::PathMap files{{"book.json", id}};
    const std::string sid = cloud::sync::new_snapshot_id();
    auto listing = cloud::sync::sealed_listing(*s, key->key.view(), sid, files);
    ASSERT_TRUE(listing);
    auto stored = cloud::api::post(cloud::sync::snapshots_address(*s), c->token,
                                   Json{{"blobIds", Json::array({id})},
                                        {"manifest", *listing},
                                        {"parentId", *s->lastSnapshot},
                                        {"revaroName", "Owner"},
                                        {"snapshotId", sid},
                                        {"totalSize", bare.size()}});
    ASSERT_TRUE(stored) << stored.error().message;
  }
  // Record and folder are both removed, so the join that follows builds the copy from the new
  // snapshot alone and isn't refused as already present.
  fs::remove(record_file(*member));
  fs::remove_all(member->app().library() / member_folder);
  const std::string folder = member->ok("collab_join", join_args());
  const Json manifest = Json::parse(slurp(member->app().library() / folder / "manifest.json"));
  // The missing fields have to be written as empty strings, not left out or set to null, so that
  // the manifest reads like that of any other book.
  for (const char* key : {"revaro", "subtitle", "synopsis"}) EXPECT_EQ(manifest[key], "") << key;
  bool listed = false;
  for (const auto& b : member->ok("list_projects")) listed |= b["folderName"] == folder;
  EXPECT_TRUE(listed) << folder << " " << manifest.dump();
}

// A file whose name this computer can't hold is left out with a warning;
// the sync and every later one go on.
TEST_F(CollabSync, ANameTooLongForTheDiskIsSkippedWithAWarning) {
  share("cowriter");
  // The file name comes to 240 + 3 = 243 characters. A sync is expected to refuse it as too long,
  // although common Linux file systems take names of up to 255 bytes.
  const std::string long_name = "manuscript/" + std::string(240, 'n') + ".md";
  {
    auto c = collab::ctx(owner->app(), owner->app().state<cloud::account::CloudState>());
    ASSERT_TRUE(c);
    auto s = collab::load_state(*c, kBookId);
    ASSERT_TRUE(s);
    auto key = collab::book_key(*c, *s);
    ASSERT_TRUE(key);
    const std::string text = "A note with a long name.";
    const std::string id = cloud::crypto::blob_id(key->key.view(), text);
    auto sealed = cloud::crypto::encrypt_blob(key->key.view(), kCollabId, id, text);
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(cloud::api::put_bytes(cloud::sync::blob_address(*s, id), c->token, *sealed));
    cloud::sync::PathMap files = s->base;
    files[long_name] = id;
    const std::string sid = cloud::sync::new_snapshot_id();
    auto listing = cloud::sync::sealed_listing(*s, key->key.view(), sid, files);
    ASSERT_TRUE(listing);
    std::set<std::string> ids;
    for (const auto& [p, b] : files) ids.insert(b);
    auto stored = cloud::api::post(cloud::sync::snapshots_address(*s), c->token,
                                   Json{{"blobIds", Json(std::vector<std::string>(ids.begin(), ids.end()))},
                                        {"manifest", *listing},
                                        {"parentId", *s->lastSnapshot},
                                        {"revaroName", "Owner"},
                                        {"snapshotId", sid},
                                        {"totalSize", text.size()}});
    ASSERT_TRUE(stored) << stored.error().message;
  }
  Json r = sync(*member, member_folder);
  // "Owner" is the name sent along with the snapshot, not one looked up from the account. The
  // other files of the snapshot are unaffected.
  EXPECT_EQ(r["warnings"],
            Json::array({"Owner's change to " + long_name + " wasn't taken: its name is too long for this computer."}));
  write(*member, member_folder, "s2", {"Rain fell hard.", "The mast cracked."});
  Json next = sync(*member, member_folder);
  EXPECT_EQ(next["pushed"], 1);
  // The warning belongs to the one snapshot that brought the name. Once the member's record is
  // past it, it doesn't come back, unlike the warning about an edit of the member's own that is
  // still there.
  EXPECT_EQ(next["warnings"], Json::array());
}

TEST_F(CollabSync, AMembersFirstSyncAfterJoiningSendsNothing) {
  share("cowriter");
  // The joined copy is the snapshot as it stands: rewriting any of its files
  // on the way in would send it back to everyone.
  const std::size_t posts = cloud.requests_to(book_path() + "/snapshots").size();
  Json r = sync(*member, member_folder);
  EXPECT_EQ(r["pushed"], 0);
  EXPECT_EQ(r["pulled"], 0);
  EXPECT_EQ(r["upToDate"], true);
  std::size_t new_posts = 0;
  const auto reqs = cloud.requests_to(book_path() + "/snapshots");
  // Starts at the number of requests seen before the sync, so the owner's first snapshot isn't
  // counted. A sync always asks for the list with a GET, hence the look at the method.
  for (std::size_t i = posts; i < reqs.size(); ++i) new_posts += reqs[i].method == "POST";
  EXPECT_EQ(new_posts, 0u);
}

// The owner's manifest may leave out the book type and hold null texts;
// the member's copy fills those gaps when it joins, which is no change of
// the member's: syncing sends nothing and warns of nothing, whatever the role.
class CollabSyncGaps : public CollabSync, public ::testing::WithParamInterface<const char*> {};

TEST_P(CollabSyncGaps, AMemberWhoChangedNothingSendsNothing) {
  const fs::path manifest = owner->app().library() / kFolder / "manifest.json";
  Json m = Json::parse(slurp(manifest));
  m.erase("bookType");
  for (const char* key : {"subtitle", "revaro", "synopsis"}) m[key] = nullptr;
  // Written before share(), because the first snapshot is made from this manifest; only then does
  // the member receive a book.json with the gaps in it.
  spit(manifest, m.dump());
  share(GetParam());
  const std::size_t posts = cloud.requests_to(book_path() + "/snapshots").size();
  // The second pass catches a first sync that itself rewrites the manifest or the base, which
  // would show up as a change only afterwards.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Json r = sync(*member, member_folder);
    EXPECT_EQ(r["pushed"], 0);
    EXPECT_EQ(r["pulled"], 0);
    // For an editor or commenter a filled gap mistaken for a change would never be sent, only
    // warned about. The counts alone would miss it for those roles.
    EXPECT_EQ(r["warnings"], Json::array());
  }
  std::size_t new_posts = 0;
  const auto reqs = cloud.requests_to(book_path() + "/snapshots");
  for (std::size_t i = posts; i < reqs.size(); ++i) new_posts += reqs[i].method == "POST";
  EXPECT_EQ(new_posts, 0u);
  // A change of the member's own to the book still goes (a co-writer's) or
  // is warned of (anyone else's).
  const fs::path theirs = member->app().library() / member_folder / "manifest.json";
  Json mm = Json::parse(slurp(theirs));
  mm["subtitle"] = "A sea story";
  spit(theirs, mm.dump());
  Json r = sync(*member, member_folder);
  // The parameter is a plain char pointer, so it is turned into a string to compare the text and
  // not the address.
  if (std::string(GetParam()) == "cowriter") {
    EXPECT_EQ(r["pushed"], 1);
  } else {
    // The article follows the role's first letter: "an editor" but "a commenter". The cowriter
    // doesn't get here.
    EXPECT_EQ(r["warnings"], Json::array({"Your change to book.json stays on this computer only: " +
                                          std::string(GetParam()[0] == 'e' ? "an " : "a ") + GetParam() +
                                          " can't change book.json."}));
  }
}

INSTANTIATE_TEST_SUITE_P(Roles, CollabSyncGaps, ::testing::Values("cowriter", "editor", "commenter"));

}  // namespace
}  // namespace collab_sync_test
