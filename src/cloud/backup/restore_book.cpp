// Snapshots back from the cloud: the restore into the library, the listing
// of the account's books and their deletion.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cloud/account/account.hpp"
#include "cloud/backup/cloud_books.hpp"
#include "cloud/backup/library.hpp"
#include "cloud/library_move.hpp"
#include "commands/staging.hpp"
#include "commands/manifest.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/time.hpp"
#include "core/zip.hpp"

namespace vernaco::cloud::backup {

namespace {

namespace fs = std::filesystem;
using crypto::SecretBytes;

constexpr std::string_view kUnreadable = "Vernaco Cloud sent something unreadable.";
// The largest blob a backup stores, sealed.
constexpr std::size_t kMaxBlobAnswer = kMaxFileBytes + crypto::kRecordOverhead;

// Frees the busy flag on every way out of the scope. Create it only after winning the flag, or it
// would clear the claim of another task.
struct BusyGuard {
  std::atomic<bool>& flag;
  ~BusyGuard() { flag.store(false); }
};

// A missing key, a value that isn't text and a reply that isn't an object all give the same empty
// string, so callers have one case to handle.
std::string text_or_empty(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Text that isn't valid base64 gives the general "unreadable" error, while a failed unwrap passes
// on its own code.
CloudResult<SecretBytes> book_key(const account::Unlocked& s, const Json& details, const std::string& book_id) {
  std::string raw;
  if (!crypto::base64_decode_strict(text_or_empty(details, "wrappedBK"), raw))
    return api::refuse(CloudCode::Error, std::string(kUnreadable));
  auto key = crypto::unwrap_key(s.mk.view(), raw, crypto::book_key_ad(book_id));
  if (!key) return api::refuse(key.error());
  return std::move(*key);
}

std::string books_path(const std::string& book_id) { return "/v1/books/" + api::path_segment(book_id); }

// The error_code form doesn't throw, and a folder that can't be removed doesn't change the outcome
// of the restore.
void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Writes straight to the target without a temporary file. That is enough because restore_book
// writes into a staging folder and throws it away on failure. O_NOFOLLOW refuses a target that is
// itself a symbolic link.
Status write_plain(const fs::path& target, std::string_view bytes) {
  VTRY(create_dirs(target.parent_path()));
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(os_error_text(errno));
  if (auto w = write_all_text(fd, bytes); !w) {
    ::close(fd);
    return w;
  }
  // A delayed write error may show up only at close, so its result counts too.
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

// True for signed and unsigned numbers alike, which is why callers test separately for values
// above INT64_MAX.
bool is_whole(const Json& v) { return v.is_number_integer(); }

// A missing key, a fraction such as 2.5 and a value too large for the type all become 0.
std::int64_t as_i64_or_zero(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !is_whole(*it)) return 0;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  return it->get<std::int64_t>();
}

}  // namespace

// Built once, on the first call, and shared from then on. The quoted names are the JSON keys of
// the record.
const json::RecordDef<RestoreOutcome>& RestoreOutcome::record_def() {
  using json::field;
  static const json::RecordDef<RestoreOutcome> def{
      "RestoreOutcome",
      {field("folderName", &RestoreOutcome::folderName), field("title", &RestoreOutcome::title),
       field("files", &RestoreOutcome::files), field("asCopy", &RestoreOutcome::asCopy)}};
  return def;
}

const json::RecordDef<CloudSnapshot>& CloudSnapshot::record_def() {
  using json::field;
  static const json::RecordDef<CloudSnapshot> def{
      "CloudSnapshot",
      {field("id", &CloudSnapshot::id), field("createdAt", &CloudSnapshot::createdAt),
       field("fileCount", &CloudSnapshot::fileCount), field("totalSize", &CloudSnapshot::totalSize)}};
  return def;
}

const json::RecordDef<CloudBook>& CloudBook::record_def() {
  using json::field;
  static const json::RecordDef<CloudBook> def{
      "CloudBook",
      {field("bookId", &CloudBook::bookId), field("title", &CloudBook::title),
       field("lastSnapshotAt", &CloudBook::lastSnapshotAt, json::Presence::Default),
       field("snapshots", &CloudBook::snapshots), field("onThisComputer", &CloudBook::onThisComputer)}};
  return def;
}

// The paths come from the downloaded listing and are joined to the staging folder, so they are
// limited to the heads a backup writes. "book/a.txt" passes and "other/a.txt" gives none.
std::optional<std::string> safe_relative(std::string_view p) {
  const bool head = p.starts_with("book/") || p.starts_with("series/characters/") || p.starts_with("series/lore/") ||
                    p.starts_with("series/research/");
  if (!head || !entry_name_stays_inside(p)) return std::nullopt;
  return std::string(p);
}

// Fetches a snapshot's manifest, undoes the base64, decrypts it with both the book and the
// snapshot id, and parses the JSON. The restore stops when this fails; the book list just goes
// without the title.
CloudResult<Json> read_listing(const std::string& token, std::string_view key, const std::string& book_id,
                               const std::string& sid) {
  VTRY_ASSIGN(Json reply, api::get(books_path(book_id) + "/snapshots/" + api::path_segment(sid), token));
  std::string raw;
  if (!crypto::base64_decode_strict(text_or_empty(reply, "manifest"), raw))
    return api::refuse(CloudCode::Error, std::string(kUnreadable));
  auto plain = crypto::decrypt_manifest(key, book_id, sid, raw);
  if (!plain) return api::refuse(plain.error());
  auto v = json::parse(*plain);
  if (!v) return api::refuse(CloudCode::Error, "A backup's list of files is damaged: " + v.error());
  return std::move(*v);
}

// Everything is downloaded and verified in a staging folder first and moved into the library at
// the end. The session is checked before the busy flag is taken, so a call without one doesn't
// block others.
CloudResult<RestoreOutcome> restore_book(AppHandle& app, CloudState& state, const std::string& book_id,
                                         const std::optional<std::string>& wanted) {
  VTRY_ASSIGN(account::Unlocked s, account::require_session(app, state));
  bool expected = false;
  // Test and set happen in one step, so of two calls at once one wins and the other is refused,
  // not queued.
  if (!state.backup_busy.compare_exchange_strong(expected, true))
    return api::refuse(CloudCode::Busy, "Another cloud backup or restore is already running.");
  BusyGuard guard{state.backup_busy};
  auto root_r = tamsu_root_dir(app);
  if (!root_r) return tl::unexpected(api::from_text(root_r.error()));
  const fs::path root = *root_r;

  VTRY_ASSIGN(Json details, api::get(books_path(book_id), s.token));
  VTRY_ASSIGN(SecretBytes key, book_key(s, details, book_id));
  std::string sid;
  if (wanted) {
    sid = *wanted;
  } else if (details.is_object() && details.contains("snapshots") && details["snapshots"].is_array() &&
             !details["snapshots"].empty()) {
    // Takes the first snapshot in the server's order; nothing is sorted here.
    sid = text_or_empty(details["snapshots"][0], "id");
  }
  // Concerns only a call without a snapshot id. An id that was asked for goes to the server as it
  // stands.
  if (sid.empty() && !wanted) return api::refuse(CloudCode::NoSnapshot, "That book has no backups yet.");
  VTRY_ASSIGN(Json listing, read_listing(s.token, key.view(), book_id, sid));

  std::string title = "Untitled";
  if (listing.is_object() && listing.contains("title") && listing["title"].is_string())
    title = listing["title"].get<std::string>();
  struct Listed {
    std::string path, blob;
  };
  std::vector<Listed> files;
  const auto damaged = [] { return api::refuse(CloudCode::Error, "A backup's list of files is damaged."); };
  // One malformed entry rejects the whole listing, before any file is downloaded.
  if (!listing.is_object() || !listing.contains("files") || !listing["files"].is_array()) return damaged();
  for (const auto& f : listing["files"]) {
    if (!f.is_object() || !f.contains("path") || !f["path"].is_string() || !f.contains("blob") ||
        !f["blob"].is_string())
      return damaged();
    files.push_back({f["path"].get<std::string>(), f["blob"].get<std::string>()});
  }
  std::optional<std::string> series_id;
  std::vector<std::string> kinds;
  if (listing.contains("series") && listing["series"].is_object()) {
    const Json& se = listing["series"];
    // The series is used when both its id and its kinds are there; otherwise the restore goes on
    // with the book alone.
    if (se.contains("seriesId") && se["seriesId"].is_string() && se.contains("kinds") && se["kinds"].is_array()) {
      series_id = se["seriesId"].get<std::string>();
      for (const auto& k : se["kinds"])
        if (k.is_string()) kinds.push_back(k.get<std::string>());
    }
  }

  // When a book with this id is already in the library, the restored one becomes a copy with its
  // own id and title, so that no two books share an id.
  const bool as_copy = local_book_ids(root).count(book_id) > 0;
  const std::string name = as_copy ? title + " (restored)" : title;

  // Staging lies under the library root, so that the renames later on normally stay within one
  // file system. The random part keeps it apart from leftovers of earlier runs.
  const fs::path tmp = root / (".restoring-" + uuid_v4());
  if (auto made = create_dirs(tmp / "book"); !made) return tl::unexpected(api::from_text(made.error()));
  const commands::StagingHold hold(tmp);
  // Wrapped in a lambda so that its early returns end up at the cleanup below and don't leave
  // restore_book directly.
  auto work = [&]() -> CloudResult<std::string> {
    const std::uint64_t n = files.size();
    for (std::uint64_t i = 0; i < n; ++i) {
      // Reports the files already finished: with 3 files the calls say 0, 1 and 2 of 3, and "done"
      // follows after the move.
      progress(app, "", title, "downloading", i, n);
      auto rel = safe_relative(files[i].path);
      if (!rel) return api::refuse(CloudCode::Error, "A backup contains a file name that isn't allowed.");
      VTRY_ASSIGN(std::string sealed, api::get_bytes(books_path(book_id) + "/blobs/" + api::path_segment(files[i].blob),
                                                     s.token, kMaxBlobAnswer));
      auto plain = crypto::decrypt_blob(key.view(), book_id, files[i].blob, sealed);
      if (!plain) return api::refuse(plain.error());
      // Blob ids are derived from the key and the plain content. Computing the id again shows
      // whether the decrypted bytes are the ones the listing names.
      if (crypto::blob_id(key.view(), *plain) != files[i].blob)
        return api::refuse(CloudCode::Damaged, "A file in the backup doesn't match what was saved. Nothing was restored.");
      if (auto w = write_plain(tmp / *rel, *plain); !w) return tl::unexpected(api::from_text(w.error()));
    }
    // Runs after the download loop, so a missing or damaged blob stops the restore before any
    // series folder is moved. The id and the kinds are checked before they become part of a path.
    if (series_id && commands::is_series_id(*series_id)) {
      for (const auto& kind : kinds) {
        if (!commands::is_kind(kind)) continue;
        const fs::path dest = commands::store_dir(root, *series_id, kind);
        const fs::path src = tmp / "series" / kind;
        struct stat st;
        // Whatever already lies at the destination wins, even a broken link, and the downloaded
        // version is dropped. The order matters: the second call refills st, so S_ISDIR judges the
        // source.
        if (::lstat(dest.c_str(), &st) == 0 || ::stat(src.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (auto made = create_dirs(dest.parent_path()); !made) return tl::unexpected(api::from_text(made.error()));
        if (::rename(src.c_str(), dest.c_str()) != 0) return tl::unexpected(api::from_text(os_error_text(errno)));
      }
    }
    if (as_copy) {
      // The new id and title are written while the book is still in staging, so the library never
      // holds the copy under the old id.
      auto m = commands::read_manifest_file(tmp / "book");
      if (!m) return tl::unexpected(api::from_text(m.error()));
      m->id = uuid_v4();
      m->title = name;
      if (auto w = commands::write_manifest_file(tmp / "book", *m, commands::Stamp::Now); !w)
        return tl::unexpected(api::from_text(w.error()));
    }
    return move_into_library(root, tmp / "book", name);
  };
  auto moved = work();
  // Runs after success as well, to clear what wasn't moved, such as series folders that already
  // existed.
  remove_tree(tmp);
  if (!moved) return tl::unexpected(moved.error());
  progress(app, "", title, "done", files.size(), files.size());
  return RestoreOutcome{*moved, name, files.size(), as_copy};
}

CloudResult<std::vector<CloudBook>> list_cloud_books(AppHandle& app, CloudState& state) {
  VTRY_ASSIGN(account::Unlocked s, account::require_session(app, state));
  auto root = tamsu_root_dir(app);
  if (!root) return tl::unexpected(api::from_text(root.error()));
  const auto local = local_book_ids(*root);
  VTRY_ASSIGN(Json all, api::get("/v1/books", s.token));
  std::vector<CloudBook> out;
  // A reply without a list of books counts as an empty account, not as an error.
  if (!all.is_object() || !all.contains("books") || !all["books"].is_array()) return out;
  for (const auto& b : all["books"]) {
    if (!b.is_object() || !b.contains("bookId") || !b["bookId"].is_string()) continue;
    CloudBook book;
    book.bookId = b["bookId"].get<std::string>();
    // One request per book, plus one for the title where a snapshot exists. A failure here or in
    // book_key ends the whole listing, whereas an unreadable manifest only leaves the title
    // "Untitled".
    VTRY_ASSIGN(Json details, api::get(books_path(book.bookId), s.token));
    if (details.is_object() && details.contains("snapshots") && details["snapshots"].is_array()) {
      for (const auto& sn : details["snapshots"]) {
        if (!sn.is_object() || !sn.contains("id") || !sn["id"].is_string() || !sn.contains("createdAt")) continue;
        const Json& c = sn["createdAt"];
        // A snapshot without a usable time is left out. as_i64_or_zero would turn such a time into
        // 0, which is acceptable for the counts below but not for a date.
        if (!is_whole(c) || (c.is_number_unsigned() && c.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
          continue;
        book.snapshots.push_back({sn["id"].get<std::string>(), c.get<std::int64_t>(), as_i64_or_zero(sn, "fileCount"),
                                  as_i64_or_zero(sn, "totalSize")});
      }
    }
    VTRY_ASSIGN(SecretBytes key, book_key(s, details, book.bookId));
    book.title = "Untitled";
    if (!book.snapshots.empty()) {
      if (auto l = read_listing(s.token, key.view(), book.bookId, book.snapshots.front().id);
          l && l->is_object() && l->contains("title") && (*l)["title"].is_string())
        book.title = (*l)["title"].get<std::string>();
      // The first usable snapshot stands for the latest, so this relies on the order in which the
      // server sends them.
      book.lastSnapshotAt = book.snapshots.front().createdAt;
    }
    book.onThisComputer = local.count(book.bookId) > 0;
    out.push_back(std::move(book));
  }
  return out;
}

// Acts on the server alone: the book's folder in the library and its change mark aren't touched
// here.
CloudResult<void> delete_cloud_book(AppHandle& app, CloudState& state, const std::string& book_id) {
  VTRY_ASSIGN(account::Unlocked s, account::require_session(app, state));
  VTRY(api::call(api::Method::Delete, books_path(book_id), s.token, std::nullopt));
  return {};
}

}  // namespace vernaco::cloud::backup
