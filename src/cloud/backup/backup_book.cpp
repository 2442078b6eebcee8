// One book to the cloud: collect, register the book key, identify every
// file, upload what the service lacks, store the encrypted file list.
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

#include "cloud/account/account.hpp"
#include "cloud/backup/cloud_books.hpp"
#include "cloud/backup/image_cache.hpp"
#include "cloud/backup/library.hpp"
#include "core/base64.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/time.hpp"
#include "ipc/pool.hpp"
#include "commands/kind_folders.hpp"

namespace vernaco::cloud::backup {

namespace {

using crypto::SecretBytes;
namespace fs = std::filesystem;

constexpr std::size_t kCheckBatch = 500;

struct Hashed {
  std::string path;
  fs::path abs;
  std::string blob;
  std::uint64_t size = 0;
};

// Clears the busy flag on every way out.
struct BusyGuard {
  std::atomic<bool>& flag;
  ~BusyGuard() { flag.store(false); }
};

// Nothing thrown on a worker thread crosses back.
template <class T, class F>
auto guarded(F& fn) {
  return [&fn]() -> CloudResult<T> {
    try {
      return fn();
    } catch (const std::exception& e) {
      return tl::unexpected(api::from_text(e.what()));
    }
  };
}

// Runs on a worker thread and waits for it.
template <class T, class F>
CloudResult<T> on_pool(F&& fn) {
  return ipc::run_blocking(guarded<T>(fn));
}

// Makes results 0 … n−1 in order on one thread of its own, at most one
// finished result ahead of the one taken last: the next upload is prepared
// while the current one is sent, and no thread is started (and torn down,
// with its stack handed back to the kernel) for every upload. Destroying it
// stops the thread after the job under way.
template <class T>
class AheadWorker {
 public:
  AheadWorker(std::size_t n, std::function<CloudResult<T>(std::size_t)> make)
      : n_(n), make_(std::move(make)), thread_([this](std::stop_token st) { run(st); }) {}
  ~AheadWorker() {
    thread_.request_stop();
    thread_.join();
  }
  AheadWorker(const AheadWorker&) = delete;
  AheadWorker& operator=(const AheadWorker&) = delete;

  // The next result, waiting for it when it is not ready yet.
  CloudResult<T> take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return slot_.has_value(); });
    CloudResult<T> out = std::move(*slot_);
    slot_.reset();
    cv_.notify_all();
    return out;
  }

 private:
  void run(std::stop_token st) {
    for (std::size_t i = 0; i < n_ && !st.stop_requested(); ++i) {
      auto one = [&] { return make_(i); };
      CloudResult<T> r = guarded<T>(one)();
      std::unique_lock lock(mu_);
      if (!cv_.wait(lock, st, [&] { return !slot_.has_value(); })) return;
      slot_.emplace(std::move(r));
      cv_.notify_all();
    }
  }

  const std::size_t n_;
  std::function<CloudResult<T>(std::size_t)> make_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<CloudResult<T>> slot_;
  std::jthread thread_;  // last: started once everything it reads exists
};

Json series_json(const commands::BookManifest& m) {
  if (!m.series) return nullptr;
  return Json{{"kinds", commands::linked_kinds(m.series->links)}, {"seriesId", m.series->seriesId}};
}

// When the attempt started, on the clock the kernel stamps file times with.
// That clock runs a few milliseconds behind the precise one, so a file
// written just after the start could otherwise carry an earlier time than the
// mark and never count as changed; one millisecond less makes a write within
// the start's own millisecond count too.
std::int64_t start_mark() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000 - 1;
}

// Either the attempt's outcome, a changed file (try again), or a failure.
struct Attempt {
  std::optional<BackupOutcome> outcome;
  bool changed = false;
};

CloudResult<Attempt> attempt(AppHandle& app, const account::Unlocked& s, const fs::path& root,
                             const fs::path& cache, const std::string& folder, bool last) {
  const std::int64_t started = start_mark();
  auto collected = collect_files(root, folder, /*include_history=*/true);
  if (!collected) return tl::unexpected(api::from_text(collected.error()));
  const std::string book_id = collected->manifest.id;
  const std::string title = collected->manifest.title;
  const std::string seg = api::path_segment(book_id);
  progress(app, folder, title, "preparing", 0, collected->files.size());

  // The book key: ours when the book is new to the service, else the one it
  // registered first.
  const std::string ad = crypto::book_key_ad(book_id);
  SecretBytes key;
  {
    SecretBytes fresh = crypto::random_key();
    auto wrapped = crypto::seal(s.mk.view(), fresh.view(), ad);
    if (!wrapped) return api::refuse(wrapped.error());
    VTRY_ASSIGN(Json reg, api::post("/v1/books", s.token, Json{{"bookId", book_id}, {"wrappedBK", base64_encode(*wrapped)}}));
    if (!reg.is_object() || !reg.contains("wrappedBK") || !reg["wrappedBK"].is_string())
      return api::refuse(CloudCode::Error, "Vernaco Cloud didn't register the book.");
    std::string raw;
    if (!crypto::base64_decode_strict(reg["wrappedBK"].get<std::string>(), raw))
      return api::refuse(CloudCode::Error, "Vernaco Cloud sent something unreadable.");
    auto opened = crypto::unwrap_key(s.mk.view(), raw, ad);
    if (!opened) return api::refuse(opened.error());
    key = std::move(*opened);
  }

  const crypto::BlobIdKey blob_id(key.view());
  auto hashed = on_pool<std::vector<Hashed>>([&]() -> CloudResult<std::vector<Hashed>> {
    std::vector<Hashed> out;
    for (const auto& f : collected->files) {
      auto bytes = read_file(f.abs);
      if (!bytes) {
        if (!path_exists(f.abs)) continue;  // gone since the listing
        return api::refuse(CloudCode::Error, "Couldn't read " + f.rel + ": " + bytes.error());
      }
      std::string prepared = prepare_bytes(cache, std::move(*bytes));
      out.push_back({f.rel, f.abs, blob_id(prepared), prepared.size()});
    }
    return out;
  });
  if (!hashed) return tl::unexpected(hashed.error());

  std::map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < hashed->size(); ++i) first.emplace((*hashed)[i].blob, i);
  std::vector<std::string> ids;
  ids.reserve(first.size());
  for (const auto& [id, _] : first) ids.push_back(id);

  // Only ids of the batch count, each once: the answer is never used as an
  // index of anything it names.
  std::vector<std::string> missing;
  std::set<std::string> taken;
  for (std::size_t at = 0; at < ids.size(); at += kCheckBatch) {
    const std::size_t end = std::min(ids.size(), at + kCheckBatch);
    std::vector<std::string> batch(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                   ids.begin() + static_cast<std::ptrdiff_t>(end));
    const std::set<std::string> sent(batch.begin(), batch.end());
    VTRY_ASSIGN(Json reply, api::post("/v1/books/" + seg + "/blobs/check", s.token, Json{{"ids", batch}}));
    if (!reply.is_object() || !reply.contains("missing") || !reply["missing"].is_array()) continue;
    for (const auto& m : reply["missing"]) {
      if (!m.is_string()) continue;
      const auto& id = m.get_ref<const std::string&>();
      if (sent.count(id) && taken.insert(id).second) missing.push_back(id);
    }
  }

  // Each upload's bytes are read, checked against their id and encrypted on
  // a worker; the next upload's work runs while this one's PUT is on its
  // way, so preparing overlaps sending. Requests still go one at a time.
  struct Sealed {
    bool changed = false;  // the file is no longer what was hashed
    std::string bytes;
  };
  auto seal_file = [&](const Hashed& h) -> CloudResult<Sealed> {
    auto bytes = read_file(h.abs);
    if (!bytes) return api::refuse(CloudCode::Error, "Couldn't read a file: " + bytes.error());
    std::string prepared = prepare_bytes(cache, std::move(*bytes));
    if (blob_id(prepared) != h.blob) return Sealed{true, {}};
    auto enc = crypto::encrypt_blob(key.view(), book_id, h.blob, prepared);
    if (!enc) return api::refuse(enc.error());
    return Sealed{false, std::move(*enc)};
  };
  const std::uint64_t n = missing.size();
  // Declared after everything its jobs read, so a way out while a job runs
  // waits for that job first.
  std::optional<AheadWorker<Sealed>> ahead;
  if (n > 0) ahead.emplace(n, [&](std::size_t i) { return seal_file((*hashed)[first.at(missing[i])]); });
  std::uint64_t uploaded_bytes = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    progress(app, folder, title, "uploading", i, n);
    CloudResult<Sealed> sealed = ahead->take();
    if (!sealed) return tl::unexpected(sealed.error());
    if (sealed->changed) {
      if (last) return api::refuse(CloudCode::Changing, "The book kept changing during the backup. Try again in a moment.");
      return Attempt{std::nullopt, true};
    }
    uploaded_bytes += sealed->bytes.size();
    VTRY(api::put_bytes("/v1/books/" + seg + "/blobs/" + api::path_segment(missing[i]), s.token, sealed->bytes));
  }
  progress(app, folder, title, "saving", n, n);

  const std::string sid = snapshot_id();
  Json files = Json::array();
  std::uint64_t total = 0;
  for (const auto& h : *hashed) {
    files.push_back(Json{{"blob", h.blob}, {"path", h.path}, {"size", h.size}});
    total += h.size;
  }
  const Json manifest{{"appVersion", std::string(kAppVersion)}, {"bookId", book_id},
                      {"createdAt", now_rfc3339()},            {"files", std::move(files)},
                      {"folderName", folder},                  {"format", 1},
                      {"series", series_json(collected->manifest)}, {"title", title}};
  auto enc = crypto::encrypt_manifest(key.view(), book_id, sid, json::write_compact(manifest));
  if (!enc) return api::refuse(enc.error());
  VTRY(api::post("/v1/books/" + seg + "/snapshots", s.token,
                 Json{{"blobIds", ids}, {"manifest", base64_encode(*enc)}, {"snapshotId", sid}, {"totalSize", total}}));
  progress(app, folder, title, "done", n, n);
  set_mark(app, book_id, started);
  prune_optimize_cache(cache);

  BackupOutcome o;
  o.folderName = folder;
  o.bookId = book_id;
  o.title = title;
  o.snapshotId = sid;
  o.files = hashed->size();
  o.uploaded = n;
  o.uploadedBytes = uploaded_bytes;
  o.skipped = collected->skipped;
  return Attempt{std::move(o), false};
}

}  // namespace

const json::RecordDef<BackupOutcome>& BackupOutcome::record_def() {
  using json::field;
  static const json::RecordDef<BackupOutcome> def{
      "BackupOutcome",
      {field("folderName", &BackupOutcome::folderName), field("bookId", &BackupOutcome::bookId),
       field("title", &BackupOutcome::title), field("snapshotId", &BackupOutcome::snapshotId),
       field("files", &BackupOutcome::files), field("uploaded", &BackupOutcome::uploaded),
       field("uploadedBytes", &BackupOutcome::uploadedBytes), field("skipped", &BackupOutcome::skipped)}};
  return def;
}

const json::RecordDef<Progress>& Progress::record_def() {
  using json::field;
  static const json::RecordDef<Progress> def{
      "Progress",
      {field("folderName", &Progress::folderName), field("title", &Progress::title), field("phase", &Progress::phase),
       field("done", &Progress::done), field("total", &Progress::total)}};
  return def;
}

void progress(AppHandle& app, const std::string& folder, const std::string& title, const std::string& phase,
              std::uint64_t done, std::uint64_t total) {
  app.emit("cloud-progress", json::to_value(Progress{folder, title, phase, done, total}));
}

std::string snapshot_id() {
  unsigned char r[4];
  secure_random(r, sizeof r);
  std::string ms = std::to_string(now_millis());
  if (ms.size() < 13) ms.insert(0, 13 - ms.size(), '0');
  return ms + "-" + crypto::hex(std::string_view(reinterpret_cast<const char*>(r), sizeof r));
}

CloudResult<BackupOutcome> backup_book(AppHandle& app, CloudState& state, const std::string& folder_name) {
  VTRY_ASSIGN(account::Unlocked s, account::require_session(app, state));
  bool expected = false;
  if (!state.backup_busy.compare_exchange_strong(expected, true))
    return api::refuse(CloudCode::Busy, "Another cloud backup or restore is already running.");
  BusyGuard guard{state.backup_busy};
  auto root = tamsu_root_dir(app);
  if (!root) return tl::unexpected(api::from_text(root.error()));
  VTRY_ASSIGN(fs::path cache, optimize_cache_dir(app));
  for (int n = 1; n <= 3; ++n) {
    VTRY_ASSIGN(Attempt a, attempt(app, s, *root, cache, folder_name, n == 3));
    if (a.outcome) return std::move(*a.outcome);
  }
  return api::refuse(CloudCode::Changing, "The book kept changing during the backup. Try again in a moment.");
}

CloudResult<Json> backup_all(AppHandle& app, CloudState& state, bool only_if_changed) {
  auto root = tamsu_root_dir(app);
  if (!root) return tl::unexpected(api::from_text(root.error()));
  Json results = Json::array();
  for (const auto& folder : book_folders(*root)) {
    if (only_if_changed && !needs_backup(app, *root, folder)) continue;
    auto r = backup_book(app, state, folder);
    if (r) {
      results.push_back(Json{{"ok", true}, {"outcome", json::to_value(*r)}});
      continue;
    }
    const CloudError& e = r.error();
    if (e.is(CloudCode::Offline) || e.is(CloudCode::SignedOut) || e.is(CloudCode::OverQuota) ||
        e.is(CloudCode::DataDeleted))
      return tl::unexpected(e);
    // Only the sample book's own refusal passes without a record.
    if (e.is(CloudCode::Error) && e.kind == ErrorKind::Unavailable) continue;
    results.push_back(Json{{"error", json::to_value(e)}, {"folderName", folder}, {"ok", false}});
  }
  return results;
}

}  // namespace vernaco::cloud::backup
