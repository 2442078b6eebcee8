// Cloud book backup, restore, listing and deletion end to end against the
// test cloud service.
#include <chrono>
#include <regex>
#include <set>

#include "cloud/backup/cloud_books.hpp"
#include "cloud/backup/library.hpp"
#include "cloud_fixture.hpp"

namespace cloud_backup_test {

using namespace vernaco;
using namespace vernaco::testing;
using json::Json;

namespace {

const std::string kEmail = "ann@example.com";
const std::string kPassword = "a quiet river at dawn";
const std::string kTitle = "The Lighthouse Keeper";
// Sets the body alone and leaves status, headers and stall at the defaults of Scripted, so a case
// differs from a normal answer just in what the client has to parse.
Scripted answer_with(std::string body) {
  Scripted s;
  s.body = std::move(body);
  return s;
}

// SetUp writes this into a scene, and the first test searches for it in what the service stores
// and receives. It has to stay a phrase that would not turn up there by chance.
const std::string kSceneText = "Marisol climbed the spiral stair";

// Starts each test signed in, with one book in the library that holds a scene and two notes of
// equal content. Nothing is backed up yet, so a test that restores has to run a backup first.
class CloudBackup : public CloudFixture {
 protected:
  std::string folder;
  std::string book_id;

  void SetUp() override {
    // The base set-up comes first because the sign-in and the commands below already need the
    // service and h.
    CloudFixture::SetUp();
    join(kEmail, kPassword);
    Json r = h->ok("create_project", {{"title", kTitle}, {"subtitle", ""}, {"revaro", "Ann"}, {"synopsis", "S"},
                                      {"bookType", "fiction"}});
    // create_project answers with an array: the project's own data at index 0 and its folder name
    // at index 1.
    book_id = r[0]["id"];
    folder = r[1];
    Json doc = {{"type", "doc"}, {"content", Json::array({{{"type", "text"}, {"text", kSceneText}}})}};
    h->ok("write_scene", {{"folderName", folder},
                          {"scene", {{"schemaVersion", 1}, {"id", "s1"}, {"wordCount", 5}, {"updatedAt", ""}, {"doc", doc}}}});
    // Both notes hold the same bytes on purpose. The tests expect one upload fewer than there are
    // files, so giving one note other content, or adding a second pair of equal files, would break
    // those counts.
    spit(book() / "notes-a.txt", "same content");
    spit(book() / "notes-b.txt", "same content");
  }
  // Built from folder on each call, so it gives the book's path only after SetUp has stored the
  // folder name.
  fs::path book() { return h->app().library() / folder; }

  // Every file of a folder, by relative path.
  static std::map<std::string, std::string> tree(const fs::path& dir) {
    // Relative paths as keys let a tree read before a removal be compared with one read after the
    // restore. Folders get no entry, so an empty folder makes no difference to the comparison.
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = slurp(e.path());
    return out;
  }
  std::vector<Json> progress_events() {
    // Keeps the order in which the events were sent, so front and back are the first and last
    // progress step. Other events of the app are left out.
    std::vector<Json> out;
    for (auto& [name, payload] : h->app().events())
      if (name == "cloud-progress") out.push_back(payload);
    return out;
  }
  std::size_t puts() {
    // Counts uploads since the log was last cleared, whatever their path. Comparing this with the
    // reported number shows that the report matches what was really sent.
    std::size_t n = 0;
    for (auto& r : cloud.log())
      if (r.method == "PUT") ++n;
    return n;
  }
};

TEST_F(CloudBackup, FirstBackupUploadsEverythingSecondNothingAndRestoreGivesTheSameBook) {
  Json first = h->ok("cloud_backup_book", {{"folderName", folder}});
  EXPECT_EQ(first["folderName"], folder);
  EXPECT_EQ(first["bookId"], book_id);
  EXPECT_EQ(first["title"], kTitle);
  // Counted from disk rather than written as a number, so the test holds whatever files
  // create_project adds to a new book. With 5 files the backup must report 5 files and 4 uploads.
  const std::size_t files = tree(book()).size();
  EXPECT_EQ(first["files"], files);
  // The two notes share one blob.
  EXPECT_EQ(first["uploaded"], files - 1);
  EXPECT_EQ(puts(), files - 1);
  EXPECT_EQ(first["skipped"], Json::array());
  // regex_match wants the whole id to fit: thirteen digits, a hyphen and eight lower-case hex
  // digits, with nothing before or after.
  EXPECT_TRUE(std::regex_match(first["snapshotId"].get<std::string>(), std::regex("[0-9]{13}-[0-9a-f]{8}")));

  auto events = progress_events();
  ASSERT_FALSE(events.empty());
  // The total is already known in the first event while done is still 0, so the files are counted
  // before any progress is shown.
  EXPECT_EQ(events.front(), Json({{"folderName", folder}, {"title", kTitle}, {"phase", "preparing"}, {"done", 0}, {"total", files}}));
  EXPECT_EQ(events.back()["phase"], "done");

  // Without this, puts() below would still count the uploads of the first backup.
  cloud.clear_log();
  Json second = h->ok("cloud_backup_book", {{"folderName", folder}});
  EXPECT_EQ(second["uploaded"], 0);
  EXPECT_EQ(second["uploadedBytes"], 0);
  EXPECT_EQ(puts(), 0u);
  // An unchanged book still gets a snapshot of its own; it just refers to blobs that are already
  // stored. That is why the service holds two snapshots below.
  EXPECT_NE(second["snapshotId"], first["snapshotId"]);

  auto stored = cloud.books().book(kEmail, book_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->snapshots.size(), 2u);
  // Nothing the service keeps, nor anything sent to it, can be read.
  std::string every = cloud.books().every_stored_byte();
  for (auto& r : cloud.log()) every += r.body + r.target;
  // The title is searched for as well because cloud_list_books still shows it further down, so it
  // does reach the service, though not as plain text.
  EXPECT_EQ(every.find(kTitle), std::string::npos);
  EXPECT_EQ(every.find(kSceneText), std::string::npos);
  EXPECT_EQ(every.find("Marisol"), std::string::npos);

  // Restore after the book is gone: the same folder, files and id.
  const auto before = tree(book());
  fs::remove_all(book());
  // A null snapshotId chooses no snapshot, and the next restore leaves the key out altogether.
  // Both forms have to be accepted.
  Json restored = h->ok("cloud_restore_book", {{"bookId", book_id}, {"snapshotId", nullptr}});
  EXPECT_EQ(restored, Json({{"folderName", folder}, {"title", kTitle}, {"files", files}, {"asCopy", false}}));
  EXPECT_EQ(tree(book()), before);

  // Restored again while it is there: a copy with a new id.
  Json copy = h->ok("cloud_restore_book", {{"bookId", book_id}});
  EXPECT_EQ(copy["title"], kTitle + " (restored)");
  EXPECT_EQ(copy["asCopy"], true);
  EXPECT_EQ(copy["folderName"], kTitle + " (restored).tamsuproj");
  Json m = json::parse(slurp(h->app().library() / copy["folderName"].get<std::string>() / "manifest.json")).value();
  // Cloud requests address a book by its id, so a copy that kept the old one would share the
  // original's place on the service.
  EXPECT_NE(m["id"], book_id);
  EXPECT_EQ(m["title"], kTitle + " (restored)");
  EXPECT_EQ(tree(book()), before);  // the library's book is untouched
  // rfind with position 0 tests for a prefix: it gives 0 if the name starts with ".restoring-" and
  // npos otherwise. A finished restore must leave no such working folder in the library.
  for (auto& e : fs::directory_iterator(h->app().library()))
    EXPECT_EQ(e.path().filename().string().rfind(".restoring-", 0), std::string::npos);

  Json list = h->ok("cloud_list_books");
  // The library holds two books by now, but the copy has not been backed up, so one entry is
  // right.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["bookId"], book_id);
  EXPECT_EQ(list[0]["title"], kTitle);
  EXPECT_EQ(list[0]["onThisComputer"], true);
  EXPECT_EQ(list[0]["snapshots"].size(), 2u);
  // Snapshots are listed newest first: index 0 is the second backup, and its time is also the
  // book's lastSnapshotAt.
  EXPECT_EQ(list[0]["snapshots"][0]["id"], second["snapshotId"]);
  EXPECT_EQ(list[0]["lastSnapshotAt"], list[0]["snapshots"][0]["createdAt"]);

  EXPECT_EQ(h->ok("cloud_delete_book", {{"bookId", book_id}}), nullptr);
  EXPECT_EQ(h->ok("cloud_list_books"), Json::array());
  // Deleting the cloud book must leave the one on disk alone.
  EXPECT_TRUE(fs::exists(book() / "manifest.json"));
}

TEST_F(CloudBackup, AFileEditedWhileTheBackupRunsIsCaughtAndTheNextAttemptSucceeds) {
  const std::string path = "/v1/books/" + book_id + "/blobs/check";
  // The edit lands while the service handles the check, after the client has read the files to
  // name their blobs. The hook serves a single request, so the second attempt meets a book that
  // stays still.
  cloud.books().on("POST " + path, [&] { spit(book() / "notes-a.txt", "edited during the check"); });
  Json out = h->ok("cloud_backup_book", {{"folderName", folder}});
  // Each attempt sends one check and one "preparing" event, so both are counted to show exactly
  // two attempts.
  EXPECT_EQ(cloud.requests_to(path).size(), 2u);
  std::size_t preparing = 0;
  for (auto& e : progress_events()) preparing += e["phase"] == "preparing";
  EXPECT_EQ(preparing, 2u);
  // The snapshot holds the edited text.
  fs::remove_all(book());
  h->ok("cloud_restore_book", {{"bookId", book_id}});
  EXPECT_EQ(slurp(book() / "notes-a.txt"), "edited during the check");
}

TEST_F(CloudBackup, ABookThatKeepsChangingFailsOnTheThirdAttempt) {
  const std::string path = "POST /v1/books/" + book_id + "/blobs/check";
  int round = 0;
  // A named std::function, so that the hook can register itself again. The texts "edit 1", "edit
  // 2" and "edit 3" differ, so each attempt sees a real change. After round 3 it stops, so a
  // fourth attempt would succeed and the test would fail: this pins the limit at three.
  std::function<void()> edit = [&] {
    spit(book() / "notes-a.txt", "edit " + std::to_string(++round));
    if (round < 3) cloud.books().on(path, edit);
  };
  cloud.books().on(path, edit);
  Json e = fails("cloud_backup_book", {{"folderName", folder}});
  EXPECT_EQ(e, cloud_error("changing", "The book kept changing during the backup. Try again in a moment."));
  // A flag left set would make each later backup or restore answer "busy".
  EXPECT_FALSE(state().backup_busy.load());
  EXPECT_TRUE(cloud.books().book(kEmail, book_id)->snapshots.empty());
}

TEST_F(CloudBackup, FlippedOrSwappedBlobBytesFailAndLeaveNothingBehind) {
  h->ok("cloud_backup_book", {{"folderName", folder}});
  fs::remove_all(book());
  auto stored = cloud.books().book(kEmail, book_id).value();
  std::vector<std::string> ids;
  for (auto& [id, _] : stored.blobs) ids.push_back(id);
  ASSERT_GE(ids.size(), 2u);

  // Each blob is still intact and merely sits under the other's id. Restore therefore has to check
  // that content belongs to its id, not just that it decrypts.
  cloud.books().swap_blobs(kEmail, book_id, ids[0], ids[1]);
  Json swapped = fails("cloud_restore_book", {{"bookId", book_id}});
  EXPECT_EQ(swapped["code"], "crypto");
  // Swapping the same pair again restores the original state, so the next failure comes from the
  // flipped bytes alone.
  cloud.books().swap_blobs(kEmail, book_id, ids[0], ids[1]);

  cloud.books().flip_blobs(kEmail, book_id);
  Json flipped = fails("cloud_restore_book", {{"bookId", book_id}});
  EXPECT_EQ(flipped, cloud_error("crypto", "That didn't unlock. The password or key is wrong, or the data was changed."));
  EXPECT_FALSE(state().backup_busy.load());
  // Neither a book nor a half-filled temporary folder is left.
  EXPECT_EQ(fs::directory_iterator(h->app().library()), fs::directory_iterator());
}

TEST_F(CloudBackup, MissingListsNamingUnsentOrRepeatedIdsAreFiltered) {
  // The filter rewrites the service's list of missing blobs before the client gets it. The client
  // has to drop the unknown id, the number and the repeats, and end with the same upload count as
  // in an ordinary backup.
  cloud.books().set_missing_filter([](const nlohmann::json& missing) {
    nlohmann::json out = nlohmann::json::array();
    out.push_back(std::string(64, 'f'));  // never sent
    out.push_back(42);
    for (auto& m : missing) {
      out.push_back(m);
      out.push_back(m);  // named twice
    }
    return out;
  });
  Json out = h->ok("cloud_backup_book", {{"folderName", folder}});
  const std::size_t files = tree(book()).size();
  EXPECT_EQ(out["uploaded"], files - 1);
  EXPECT_EQ(puts(), files - 1);
  for (auto& r : cloud.log()) EXPECT_EQ(r.path.find(std::string(64, 'f')), std::string::npos);
}

TEST_F(CloudBackup, ServiceFaultsEndInOrderlyErrors) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string code;
  };
  const std::string check = "/v1/books/" + book_id + "/blobs/check";
  // The faults sit in lambdas so that each is set up just before its own run; two of them script
  // the same path. The deep answer is well-formed JSON, 5000 arrays inside each other, and is
  // refused for its depth alone.
  std::vector<Case> cases = {
      {"over quota", [&] { cloud.books().set_quota(10); }, "over_quota"},
      {"registration without a key",
       [&] { cloud.script("POST", "/v1/books", answer_with(R"({"bookId":"x"})")); }, "error"},
      {"malformed JSON", [&] { cloud.script("POST", check, answer_with("{\"missing\": [")); }, "error"},
      {"too deep", [&] { cloud.script("POST", check, answer_with(std::string(5000, '[') + std::string(5000, ']'))); },
       "error"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    Json e = fails("cloud_backup_book", {{"folderName", folder}});
    EXPECT_EQ(e["code"], c.code) << e;
    EXPECT_FALSE(state().backup_busy.load());
    // Scripts and quota are undone after each case, since a quota of 10 would otherwise decide the
    // cases that follow.
    cloud.clear_scripts();
    cloud.books().set_quota(std::nullopt);
  }
  EXPECT_EQ(fails("cloud_backup_book", {{"folderName", "../x"}}), cloud_error("error", "Invalid book folder"));
  // A well-behaved service still works after all that.
  h->ok("cloud_backup_book", {{"folderName", folder}});
}

TEST_F(CloudBackup, RestoreRefusesUnsafePathsAndEncodesIds) {
  // A book id with a slash is sent as one path segment.
  cloud.clear_log();
  fails("cloud_restore_book", {{"bookId", "a/../../v1/me"}});
  auto log = cloud.log();
  ASSERT_EQ(log.size(), 1u);
  // The slashes become %2F and the dots stay, so the service sees one segment after /v1/books/
  // instead of a path that climbs to another address.
  EXPECT_EQ(log[0].target, "/v1/books/a%2F..%2F..%2Fv1%2Fme");

  using cloud::backup::safe_relative;
  // Refused are "..", a leading slash, an empty segment, a colon, a backslash, an unknown top
  // folder or series folder, and empty text. "book/a..b" shows that two dots are refused even
  // inside a file name.
  for (const char* bad : {"book/../x", "/book/x", "book//x", "book/a:b", "book\\x", "books/x", "series/maps/x",
                          "book/a..b", ""})
    EXPECT_FALSE(safe_relative(bad)) << bad;
  for (const char* good : {"book/manifest.json", "series/lore/a.json", "series/characters/c/d.json"})
    EXPECT_TRUE(safe_relative(good)) << good;
}

TEST_F(CloudBackup, BackupAllRecordsFailuresSkipsTheSampleAndStopsWhenOffline) {
  Json sample = h->ok("create_project", {{"title", "Other"}, {"subtitle", ""}, {"revaro", ""}, {"synopsis", ""},
                                         {"bookType", "fiction"}});
  const fs::path sample_manifest = h->app().library() / sample[1].get<std::string>() / "manifest.json";
  Json m = json::parse(slurp(sample_manifest)).value();
  // The mark is written straight into the manifest after the book is created, and the backup of
  // all books has to find it there.
  m["isSample"] = true;
  spit(sample_manifest, json::write_pretty(m));
  // A broken book whose error mentions the tutorial is still recorded.
  fs::create_directories(h->app().library() / "tutorial notes.tamsuproj");

  // The book was written a while ago: a file written in the same clock tick
  // as a backup's start counts as changed, on the safe side.
  const auto earlier = fs::file_time_type::clock::now() - std::chrono::seconds(10);
  for (auto& e : fs::recursive_directory_iterator(book())) fs::last_write_time(e.path(), earlier);

  Json all = h->ok("cloud_backup_all", {{"onlyIfChanged", nullptr}});
  // Three folders lie in the library and two results come back: the marked book is left out
  // without a record, while the folder without a manifest gets a failed one.
  ASSERT_EQ(all.size(), 2u) << all;
  EXPECT_EQ(all[0]["ok"], true);
  EXPECT_EQ(all[0]["outcome"]["bookId"], book_id);
  EXPECT_EQ(all[1]["ok"], false);
  EXPECT_EQ(all[1]["folderName"], "tutorial notes.tamsuproj");
  EXPECT_EQ(json::write_compact(all[1]).rfind("{\"error\":", 0), 0u);

  // Nothing changed since; the broken book can't be read, so it never
  // counts as changed.
  EXPECT_EQ(h->ok("cloud_backup_all", {{"onlyIfChanged", true}}), Json::array());
  spit(book() / "notes-c.txt", "new");
  Json changed = h->ok("cloud_backup_all", {{"onlyIfChanged", true}});
  ASSERT_EQ(changed.size(), 1u);
  // Just notes-c.txt is new; the blobs of the other files are already stored.
  EXPECT_EQ(changed[0]["outcome"]["uploaded"], 1);

  ::setenv("VERNACO_CLOUD_URL", ("http://127.0.0.1:" + std::to_string(CloudService::closed_port())).c_str(), 1);
  // With no service to reach, the whole command fails with one error instead of returning a list
  // with a failure for each book.
  EXPECT_EQ(fails("cloud_backup_all")["code"], "offline");
}

TEST_F(CloudBackup, SignedOutAndBusy) {
  state().backup_busy.store(true);
  EXPECT_EQ(fails("cloud_backup_book", {{"folderName", folder}}),
            cloud_error("busy", "Another cloud backup or restore is already running."));
  EXPECT_EQ(fails("cloud_restore_book", {{"bookId", book_id}})["code"], "busy");
  // A refused command must not clear the flag, which belongs to the operation that is still
  // running.
  EXPECT_TRUE(state().backup_busy.load());
  state().backup_busy.store(false);
  // The account has no backup of this book yet, so with the flag down the restore gets as far as
  // finding nothing.
  EXPECT_EQ(fails("cloud_restore_book", {{"bookId", book_id}})["code"], "no_book");
  h->ok("cloud_logout");
  const Json out = cloud_error("signed_out", "You're signed out of Vernaco Cloud. Sign in again.");
  EXPECT_EQ(fails("cloud_backup_book", {{"folderName", folder}}), out);
  EXPECT_EQ(fails("cloud_list_books"), out);
  EXPECT_EQ(fails("cloud_backup_all"), out);
}

}  // namespace

}  // namespace cloud_backup_test
