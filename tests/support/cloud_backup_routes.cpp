/*
 * Answers the book routes of the test cloud service from memory, keeping wrapped keys, blobs and
 * snapshots per account. A request is matched by the number of parts in its path, may set off a
 * one-time hook, and is then checked for sign-in and served under a single mutex. Clients must
 * register a book, upload its blobs and only then post a snapshot naming them, because a step is
 * refused when what it builds on is absent. An empty result means the route isn't handled here;
 * refusals are ordinary replies. The remaining methods plant faults or read the stored state under
 * the same mutex.
 */
#include "cloud_backup_routes.hpp"

#include <httplib.h>

#include <set>

#include "cloud_routes.hpp"
#include "core/base64.hpp"

namespace vernaco::testing {

namespace {

using nlohmann::json;

BookReply book_answer(int status, const json& body) { return {status, body.dump(), "application/json"}; }
BookReply book_refusal(int status, const std::string& code, const std::string& message) {
  return book_answer(status, json{{"error", code}, {"message", message}});
}

// Accepts exactly 64 lowercase hex digits. Refusing capitals gives each id a single spelling, so
// plain string comparison is enough.
bool is_blob_id(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Empty pieces are kept: "/v1/books" gives "", "v1", "books", and a trailing slash adds a fourth,
// empty part. The loop runs while at equals the size to produce that last piece.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    parts.push_back(path.substr(at, next - at));
    at = next + 1;
  }
  return parts;
}

}  // namespace

std::optional<BookReply> BookStore::handle(const std::string& email, const httplib::Request& req) {
  if (req.path != "/v1/books" && req.path.rfind("/v1/books/", 0) != 0) return std::nullopt;
  // "", "v1", "books", id, ...
  const auto parts = split(req.path);
  const std::string& m = req.method;
  const std::size_t n = parts.size();
  // Three parts list or register books, four name one book, five post a snapshot, and six reach a
  // blob, the blob check or one snapshot.
  const bool ours = (n == 3) || (n == 4) || (n == 6 && parts[4] == "blobs") ||
                    (n == 5 && parts[4] == "snapshots") || (n == 6 && parts[4] == "snapshots");
  if (!ours) return std::nullopt;

  // The hook is taken out under the lock but run after it is released, because the mutex isn't
  // recursive and a hook may call this store's own methods. Erasing it first makes it run once and
  // lets it register a successor for the same route.
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    auto it = hooks_.find(m + " " + req.path);
    if (it != hooks_.end()) {
      hook = std::move(it->second);
      hooks_.erase(it);
    }
  }
  // Runs before the sign-in check, so even a request that is then refused sets it off, and what it
  // changes is seen by this request.
  if (hook) hook();

  std::lock_guard lock(mu_);
  if (email.empty()) return book_refusal(401, "signed_out", "You're signed out of Vernaco Cloud. Sign in again.");
  // Creates an empty account on first use. It comes after the e-mail check so that signed-out
  // requests don't create one.
  auto& mine = books_[email];
  const bool is_json = req.get_header_value("Content-Type") == "application/json";
  // With exceptions turned off, bad JSON yields a discarded value, refused just below. A body of
  // another content type becomes null and fails the object checks of the routes that need JSON.
  json body = is_json ? json::parse(req.body, nullptr, false) : json(nullptr);
  if (is_json && body.is_discarded()) return book_refusal(400, "bad_request", "Send JSON.");

  if (n == 3) {
    if (m == "GET") {
      json list = json::array();
      for (const auto& [id, _] : mine) list.push_back(json{{"bookId", id}});
      return book_answer(200, json{{"books", list}});
    }
    if (m == "POST") {
      if (!body.is_object() || body.size() != 2 || !body.contains("bookId") || !body["bookId"].is_string() ||
          !body.contains("wrappedBK") || !body["wrappedBK"].is_string())
        return book_refusal(400, "bad_request", "That registration is malformed.");
      auto raw = base64_decode(body["wrappedBK"].get<std::string>());
      // The length is that of the decoded key, not of its Base64 text.
      if (!raw || raw->size() != 73) return book_refusal(400, "bad_request", "That key is malformed.");
      auto& book = mine[body["bookId"].get<std::string>()];
      // The first registration wins. A second one with a different key gets the stored key back,
      // so two clients registering the same book end up with the same one.
      if (book.wrappedBK.empty()) book.wrappedBK = body["wrappedBK"];
      return book_answer(200, json{{"bookId", body["bookId"]}, {"wrappedBK", book.wrappedBK}});
    }
    return std::nullopt;
  }
  const std::string& id = parts[3];
  // May be end(); each branch below decides what an unknown book means, since a delete accepts it
  // and the others refuse it.
  auto it = mine.find(id);
  if (n == 4) {
    if (m == "GET") {
      if (it == mine.end()) return book_refusal(404, "no_book", "No such book.");
      json snaps = json::array();
      // Snapshots are stored oldest first and listed newest first, without their manifests.
      for (auto s = it->second.snapshots.rbegin(); s != it->second.snapshots.rend(); ++s)
        snaps.push_back(json{{"id", s->id},
                             {"createdAt", s->createdAt},
                             {"fileCount", s->blobIds.size()},
                             {"totalSize", s->totalSize}});
      return book_answer(200, json{{"bookId", id}, {"wrappedBK", it->second.wrappedBK}, {"snapshots", snaps}});
    }
    if (m == "DELETE") {
      // Deleting an unknown book also succeeds, with "deleted" false, so a repeated delete does no
      // harm.
      const bool had = it != mine.end();
      if (had) mine.erase(it);
      return book_answer(200, json{{"deleted", had}});
    }
    return std::nullopt;
  }
  if (it == mine.end()) return book_refusal(404, "no_book", "No such book.");
  Book& book = it->second;
  if (n == 5 && parts[4] == "blobs") return std::nullopt;
  if (n == 5) {  // snapshots
    if (m != "POST") return std::nullopt;
    // The size is tested first because [] adds a null for a missing key. That null then fails its
    // type check, so four fields with one misnamed are refused.
    if (!body.is_object() || body.size() != 4 || !body["blobIds"].is_array() || !body["manifest"].is_string() ||
        !body["snapshotId"].is_string() || !body["totalSize"].is_number_unsigned())
      return book_refusal(400, "bad_request", "That snapshot is malformed.");
    Snapshot s;
    s.id = body["snapshotId"];
    s.manifest = body["manifest"];
    s.totalSize = body["totalSize"].get<std::int64_t>();
    s.createdAt = now_ms();
    // Starts empty, so the first id always compares greater. After that each must be strictly
    // greater than the last, which refuses both a repeat and a wrong order.
    std::string prev;
    for (const auto& b : body["blobIds"]) {
      if (!b.is_string() || !is_blob_id(b) || b.get<std::string>() <= prev)
        return book_refusal(400, "bad_request", "Blob ids must be sorted and distinct.");
      prev = b;
      if (!book.blobs.count(prev)) return book_refusal(409, "missing_blobs", "Some blobs were never uploaded.");
      s.blobIds.push_back(prev);
    }
    // Reached only when every id has passed, so a refused snapshot leaves the book unchanged.
    book.snapshots.push_back(std::move(s));
    return book_answer(200, json{{"snapshotId", body["snapshotId"]}});
  }
  const std::string& leaf = parts[5];
  if (parts[4] == "snapshots") {
    if (m != "GET") return std::nullopt;
    for (const auto& s : book.snapshots)
      if (s.id == leaf) return book_answer(200, json{{"id", s.id}, {"createdAt", s.createdAt}, {"manifest", s.manifest}});
    return book_refusal(404, "no_snapshot", "No such snapshot.");
  }
  // blobs
  if (leaf == "check") {
    if (m != "POST") return std::nullopt;
    if (!body.is_object() || !body.contains("ids") || !body["ids"].is_array() || body["ids"].size() > 500)
      return book_refusal(400, "bad_request", "Send at most 500 ids.");
    // Keeps the order of the request, and an id asked for twice is listed twice if missing.
    json missing = json::array();
    for (const auto& b : body["ids"]) {
      if (!b.is_string() || !is_blob_id(b)) return book_refusal(400, "bad_request", "That id is malformed.");
      if (!book.blobs.count(b)) missing.push_back(b);
    }
    // Called with the mutex held, so the filter must not call back into the store.
    if (missing_filter_) missing = missing_filter_(missing);
    return book_answer(200, json{{"missing", missing}});
  }
  if (!is_blob_id(leaf)) return book_refusal(400, "bad_request", "That id is malformed.");
  if (m == "PUT") {
    if (req.get_header_value("Content-Type") != "application/octet-stream" || req.body.size() < 41)
      return book_refusal(400, "bad_request", "Send the sealed blob.");
    if (quota_) {
      // Adds up blob bytes across all the account's books; keys, ids and manifests don't count.
      // Reaching the quota exactly is allowed: with a quota of 100 and 59 used, 41 bytes fit and
      // 42 are refused.
      std::uint64_t used = 0;
      for (const auto& [_, b] : mine)
        for (const auto& [__, bytes] : b.blobs) used += bytes.size();
      if (used + req.body.size() > *quota_)
        return book_refusal(402, "over_quota", "Your Vernaco Cloud storage is full.");
    }
    book.blobs[leaf] = req.body;
    return book_answer(200, json{{"stored", true}});
  }
  if (m == "GET") {
    auto b = book.blobs.find(leaf);
    if (b == book.blobs.end()) return book_refusal(404, "no_blob", "No such blob.");
    return BookReply{200, b->second, "application/octet-stream"};
  }
  return std::nullopt;
}

// An empty value lifts the limit.
void BookStore::set_quota(std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(mu_);
  quota_ = bytes;
}

void BookStore::set_missing_filter(std::function<json(const json&)> f) {
  std::lock_guard lock(mu_);
  missing_filter_ = std::move(f);
}

// The key is the method, a space and the path, such as "POST /v1/books". A second hook for the
// same key replaces one that hasn't run yet.
void BookStore::on(const std::string& method_path, std::function<void()> hook) {
  std::lock_guard lock(mu_);
  hooks_[method_path] = std::move(hook);
}

// Changes the lowest bit of the middle byte, byte 20 of a 41-byte blob, and leaves the length
// alone. A second call restores the bytes.
void BookStore::flip_blobs(const std::string& email, const std::string& book_id) {
  std::lock_guard lock(mu_);
  for (auto& [_, bytes] : books_[email][book_id].blobs) bytes[bytes.size() / 2] ^= 0x01;
}

// Both blobs should already be stored, since [] would create an absent one as empty and swap that
// in.
void BookStore::swap_blobs(const std::string& email, const std::string& book_id, const std::string& a,
                           const std::string& b) {
  std::lock_guard lock(mu_);
  auto& blobs = books_[email][book_id].blobs;
  std::swap(blobs[a], blobs[b]);
}

// Returns a copy, so a test can examine it without the lock while requests go on.
std::optional<BookStore::Book> BookStore::book(const std::string& email, const std::string& book_id) const {
  std::lock_guard lock(mu_);
  auto a = books_.find(email);
  if (a == books_.end()) return std::nullopt;
  auto b = a->second.find(book_id);
  if (b == a->second.end()) return std::nullopt;
  return b->second;
}

std::string BookStore::every_stored_byte() const {
  std::lock_guard lock(mu_);
  std::string all;
  for (const auto& [email, books] : books_)
    for (const auto& [id, b] : books) {
      all += id + b.wrappedBK;
      for (const auto& [bid, bytes] : b.blobs) all += bid + bytes;
      for (const auto& s : b.snapshots) {
        all += s.id + s.manifest;
        // Adds the decoded manifest beside the Base64 text, so a search for plain text can't miss
        // it because of the encoding.
        if (auto raw = base64_decode(s.manifest)) all += *raw;
        for (const auto& x : s.blobIds) all += x;
      }
    }
  return all;
}

}  // namespace vernaco::testing
