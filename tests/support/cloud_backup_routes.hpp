#pragma once
// The test service's books: book keys, blobs and snapshots per account, with
// faults on demand (a storage quota, a filter over "missing" answers, blobs
// whose bytes are flipped or swapped, a hook run when a route is reached).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
struct Request;
}

namespace vernaco::testing {

struct BookReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

class BookStore {
 public:
  struct Snapshot {
    std::string id;
    std::int64_t createdAt = 0;
    std::string manifest;  // Base64, as sent
    std::vector<std::string> blobIds;
    std::int64_t totalSize = 0;
  };
  struct Book {
    std::string wrappedBK;
    std::map<std::string, std::string> blobs;
    std::vector<Snapshot> snapshots;  // oldest first
  };

  // Answers METHOD /v1/books… for the account `email` (empty: no valid
  // token), or none when the route is not one of the book routes.
  std::optional<BookReply> handle(const std::string& email, const httplib::Request& req);

  // ---- faults -----------------------------------------------------------
  // Blob bytes an account may hold in all; a PUT past it is refused.
  void set_quota(std::optional<std::uint64_t> bytes);
  // Rewrites every "missing" list before it is answered.
  void set_missing_filter(std::function<nlohmann::json(const nlohmann::json&)> f);
  // Runs once, when "METHOD path" is next reached (before it is answered).
  void on(const std::string& method_path, std::function<void()> hook);
  // Flips one bit in every stored blob of the book.
  void flip_blobs(const std::string& email, const std::string& book_id);
  // Exchanges the stored bytes of two blobs.
  void swap_blobs(const std::string& email, const std::string& book_id, const std::string& a, const std::string& b);

  // ---- inspection -------------------------------------------------------
  std::optional<Book> book(const std::string& email, const std::string& book_id) const;
  // Every byte the service keeps: keys, blobs, manifests, ids.
  std::string every_stored_byte() const;

 private:
  friend struct BookStoreAccess;
  mutable std::mutex mu_;
  std::map<std::string, std::map<std::string, Book>> books_;  // e-mail → id → book
  std::optional<std::uint64_t> quota_;
  std::function<nlohmann::json(const nlohmann::json&)> missing_filter_;
  std::map<std::string, std::function<void()>> hooks_;
};

}  // namespace vernaco::testing
