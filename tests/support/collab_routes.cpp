// Shared books at the test service: registration of a "collab-" book,
// members and their copies of the book key, invitations, guest links,
// presence, the list of books shared with an account, and the book's chain
// of snapshots with its blobs and named versions. It checks the shapes a
// client must send (the sizes of sealed copies, the keys of each body, a
// snapshot's parent and the blobs it names) and answers with the codes a
// client must handle, some of them on demand.
#include <map>
#include <random>
#include <set>
#include <vector>

#include "cloud_routes.hpp"
#include "core/base64.hpp"

namespace vernaco::testing {

namespace {

using nlohmann::json;

// Writers are co-writers and editors; commenters and viewers count as readers. Both limits count
// pending invitations as well as accepted members, and leave out the owner, who is never in the
// member list.
constexpr std::size_t kWriters = 3;
constexpr std::size_t kReaders = 10;

// An invitation and a membership are the same record: owner_route adds it with accepted false, and
// answer_invite either sets the flag or erases the record. The e-mail matches it to a signed-in
// caller, the handle to the owner's share routes.
struct Member {
  std::string email;
  std::string handle;
  std::string role;
  std::string wrapped;
  bool accepted = false;
};

struct Link {
  std::string token_id;
  std::string label;
  std::string role;
  std::int64_t expires_at = 0;
  std::string wrapped;
};

// One link of the chain. The role and name are those given at the save, so a later change of the
// member's role leaves them as they were.
struct Snapshot {
  std::string id;
  std::optional<std::string> parent;
  std::string role;
  std::string name;
  std::string manifest;
  json blob_ids;
  std::uint64_t total_size = 0;
};

struct Named {
  std::string snapshot_id;
  std::string label;
  std::string created_by;
  std::int64_t created_at = 0;
};

// Faults a test turns on for one book.
struct Faults {
  // Counts down by one for each snapshot that would otherwise reach the parent check; a malformed
  // or repeated one leaves it alone.
  int behind = 0;         // the next snapshots refused with "behind"
  // Only the list is refused; a single snapshot can still be fetched by its id.
  bool base_gone = false; // every list request refused
  // Only shared_book looks at this. The owner's share routes and the test controls still find the
  // book, so a test can turn the fault off again.
  bool no_book = false;   // the book answers as gone
};

struct Book {
  // The last entry is the head, the only parent a new snapshot may name.
  std::vector<Snapshot> snapshots;  // oldest first
  std::map<std::string, std::string> blobs;
  std::vector<Named> named;
  Faults faults;
  std::string owner_email;
  std::string owner_handle;
  std::string wrapped;  // the owner's copy
  std::vector<Member> members;
  std::vector<Link> links;
  // Entries have no expiry: one stays until the same person posts again, leaves the book or is
  // removed by the owner.
  std::map<std::string, json> presence;  // e-mail -> {name, sceneId}
};

// The size is that of the decoded bytes, not of the base64 text. A value that isn't a string or
// doesn't decode counts as the wrong size.
bool b64_of(const json& v, std::size_t bytes) {
  if (!v.is_string()) return false;
  auto raw = vernaco::base64_decode(v.get<std::string>());
  return raw && raw->size() == bytes;
}

// Upper-case digits are refused, so an id has a single spelling and can be used as a map key and
// compared as plain text.
bool is_hex(const json& v, std::size_t n) {
  if (!v.is_string() || v.get_ref<const std::string&>().size() != n) return false;
  for (char c : v.get<std::string>())
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// 13 decimal digits, "-", 8 lower-case hex digits.
bool is_snapshot_id(const json& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  // 13 digits, the dash and 8 hex digits make 22, so the dash is at index 13 and the hex part
  // starts at 14, as in "1700000000000-0a1b2c3d". Checking the size first keeps the indexing in
  // range.
  if (s.size() != 22 || s[13] != '-') return false;
  for (int i = 0; i < 13; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return is_hex(json(s.substr(14)), 8);
}

// Sealed records: a version byte, a nonce and a tag around the bytes.
constexpr std::size_t kSealedMin = 1 + 24 + 16;

bool is_writer(const std::string& role) { return role == "cowriter" || role == "editor"; }
// "owner" is not in the list, so neither an invitation nor a role change can hand it out.
bool member_role(const std::string& role) {
  return role == "cowriter" || role == "editor" || role == "commenter" || role == "viewer";
}

// The path of the target split at "/", each segment decoded on its own so
// that an encoded "/" stays inside its segment.
std::vector<std::string> segments(const httplib::Request& req) {
  std::string path = req.target.substr(0, req.target.find('?'));
  std::vector<std::string> out;
  std::size_t i = 1;
  // The "<=" keeps an empty last segment: "/v1/books/" gives "v1", "books" and "", so it has three
  // segments and doesn't match the two-segment route for "/v1/books".
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    out.push_back(httplib::detail::decode_url(path.substr(i, j - i), false));
    i = j + 1;
  }
  return out;
}

// Answers requests from the books kept in books_. A result of nullopt means the request isn't one
// of these routes, while a refusal is a real answer. The signed-in routes go through with_user and
// then to a method that checks the caller's standing in the book; the test controls skip that
// step.
class CollabRoutes final : public RouteFamily {
 public:
  std::optional<Answer> handle(AccountView& acc, const httplib::Request& req, const json& body) override {
    const auto seg = segments(req);
    const std::string& m = req.method;
    // A PUT carries a sealed file, not JSON, so its body is expected not to parse; blobs reads the
    // raw bytes from the request instead.
    if (body.is_discarded() && m != "PUT") return std::nullopt;
    if (seg.size() >= 2 && seg[0] == "_test" && seg[1] == "collab") return control(seg, body);
    if (seg.size() < 2 || seg[0] != "v1") return std::nullopt;
    // Only ids starting with "collab-" are taken here. The type is checked before the prefix,
    // since reading a missing or non-string id as a string would throw.
    if (m == "POST" && seg.size() == 2 && seg[1] == "books") {
      if (!body.is_object() || !body.value("bookId", json()).is_string() ||
          body["bookId"].get<std::string>().rfind("collab-", 0) != 0)
        return std::nullopt;  // a backup's registration
      return with_user(acc, req, [&](const std::string& me) { return register_book(acc, me, body); });
    }
    if (seg[1] == "users" && seg.size() == 3 && seg[2] == "lookup" && m == "GET")
      return with_user(acc, req, [&](const std::string&) {
        auto found = acc.account(req.get_param_value("email"));
        if (!found) return refusal(404, "no_account", "There's no Vernaco Cloud account for that email.");
        return Answer{200, json{{"handle", found->handle}, {"pub", found->pub}}};
      });
    if (seg[1] == "invites") {
      if (seg.size() == 2 && m == "GET") return with_user(acc, req, [&](const std::string& me) { return invites(me); });
      // Accepting and declining differ only in the flag passed on; any other third segment is left
      // unanswered.
      if (seg.size() == 3 && m == "POST" && (seg[2] == "decline" || seg[2] == "accept"))
        return with_user(acc, req, [&](const std::string& me) { return answer_invite(me, body, seg[2] == "accept"); });
      return std::nullopt;
    }
    if (seg[1] == "shared" && seg.size() == 2 && m == "GET")
      return with_user(acc, req, [&](const std::string& me) { return shared_with(me); });
    // Here seg[2] is the owner's handle and seg[4] the book id, hence at least five segments.
    if (seg[1] == "shared" && seg.size() >= 5 && seg[3] == "books")
      return with_user(acc, req, [&](const std::string& me) { return shared_book(me, seg, m, body, req); });
    if (seg[1] == "books" && seg.size() >= 4 && seg[2].rfind("collab-", 0) == 0 &&
        (seg[3] == "shares" || seg[3] == "guest-links"))
      return with_user(acc, req, [&](const std::string& me) { return owner_route(acc, me, seg, m, body); });
    return std::nullopt;
  }

 private:
  // The id alone is the key, so two accounts can't each hold a book with the same id;
  // register_book refuses the second.
  std::map<std::string, Book> books_;  // collab id -> book
  std::mt19937_64 rng_{std::random_device{}()};

  // Resolves the caller once and passes the e-mail to fn, which runs only for a signed-in caller.
  // Without one the answer is 401 and the book is never looked at.
  template <class F>
  Answer with_user(AccountView& acc, const httplib::Request& req, F&& fn) {
    auto me = acc.who(req);
    if (!me) return refusal(401, "signed_out", "You're signed out of Vernaco Cloud. Sign in again.");
    return fn(*me);
  }

  Answer register_book(AccountView& acc, const std::string& me, const json& b) {
    // The key check has to come first: b is const, and operator[] on a const json must not be
    // given a missing key.
    if (!keys_are(b, {"bookId", "wrappedBK"}) || !b64_of(b["wrappedBK"], 73))
      return refusal(400, "bad_request", "That registration is malformed.");
    const std::string id = b["bookId"];
    auto it = books_.find(id);
    if (it != books_.end() && it->second.owner_email != me)
      return refusal(409, "taken", "Another account keeps a book with that id.");
    // Registering again as the same owner adds nothing and returns the stored copy, even when the
    // request carries a different one. A client must therefore go on with the key in the answer,
    // not with the one it sent.
    if (it == books_.end()) {
      Book book;
      book.owner_email = me;
      book.owner_handle = acc.account(me).value().handle;
      book.wrapped = b["wrappedBK"];
      it = books_.emplace(id, std::move(book)).first;
    }
    // Like backups: the first key registered stays.
    return Answer{200, json{{"wrappedBK", it->second.wrapped}}};
  }

  json invite_json(const std::string& id, const Book& b, const Member& mem) {
    return json{{"ownerHandle", b.owner_handle}, {"bookId", id}, {"ownerEmail", b.owner_email}, {"role", mem.role}};
  }

  // Walks every book, as members are stored only inside their books. Accepted entries are left out
  // here and appear in shared_with instead.
  Answer invites(const std::string& me) {
    json out = json::array();
    for (const auto& [id, b] : books_)
      for (const auto& mem : b.members)
        if (mem.email == me && !mem.accepted) out.push_back(invite_json(id, b, mem));
    return Answer{200, out};
  }

  Answer answer_invite(const std::string& me, const json& b, bool accept) {
    if (!keys_are(b, {"bookId", "ownerHandle"})) return refusal(400, "bad_request", "Name the invitation.");
    auto it = books_.find(b["bookId"].get<std::string>());
    if (it == books_.end() || it->second.owner_handle != b["ownerHandle"])
      return refusal(404, "no_invite", "That invitation is no longer there.");
    auto& mems = it->second.members;
    // Only a pending entry matches, so accepting twice gives "no_invite" the second time.
    auto mem = std::find_if(mems.begin(), mems.end(), [&](const Member& x) { return x.email == me && !x.accepted; });
    if (mem == mems.end()) return refusal(404, "no_invite", "That invitation is no longer there.");
    // Declining erases the record, which also frees the place it took under the limit; accepting
    // keeps it with the role and wrapped copy the owner sent.
    if (accept) mem->accepted = true;
    else mems.erase(mem);
    return Answer{};
  }

  Answer shared_with(const std::string& me) {
    json list = json::array();
    for (const auto& [id, b] : books_)
      for (const auto& mem : b.members)
        if (mem.email == me && mem.accepted) list.push_back(invite_json(id, b, mem));
    return Answer{200, json{{"books", list}}};
  }

  // /v1/shared/{owner}/books/{collab}[/info|/presence|/snapshots…|/blobs…|/milestones…]
  Answer shared_book(const std::string& me, const std::vector<std::string>& seg, const std::string& m, const json& b,
                     const httplib::Request& req) {
    // A wrong owner handle gets the same answer as a missing book, and so does the noBook fault.
    auto it = books_.find(seg[4]);
    if (it == books_.end() || it->second.owner_handle != seg[2] || it->second.faults.no_book)
      return refusal(404, "no_book", "That shared book isn't there any more.");
    Book& book = it->second;
    const bool owner = book.owner_email == me;
    // Someone who hasn't accepted yet is treated as a stranger and gets "no_access".
    auto mem = std::find_if(book.members.begin(), book.members.end(),
                            [&](const Member& x) { return x.email == me && x.accepted; });
    if (!owner && mem == book.members.end()) return refusal(403, "no_access", "You don't have access to that book.");
    // For the owner mem is the end iterator and must not be read; the return above guarantees that
    // anyone else has a real entry. Later uses of mem rely on this too.
    const std::string role = owner ? "owner" : mem->role;
    // A member leaves by deleting the book from their own side. The presence goes as well, so that
    // no lock of theirs stays behind; the snapshots they saved remain.
    if (seg.size() == 5 && m == "DELETE") {
      if (owner) return refusal(400, "owner", "The owner can't leave their own book.");
      book.members.erase(mem);
      book.presence.erase(me);
      return Answer{};
    }
    // The "others" count includes pending invitations: one accepted member and one invited person
    // give 2. The head is null until the first snapshot is saved.
    if (seg.size() == 6 && seg[5] == "info" && m == "GET")
      return Answer{200, json{{"role", role},
                              {"wrappedBK", owner ? book.wrapped : mem->wrapped},
                              {"others", book.members.size()},
                              {"head", book.snapshots.empty() ? json(nullptr) : json(book.snapshots.back().id)}}};
    if (seg.size() >= 6 && seg[5] == "snapshots") return snapshots(book, me, role, seg, m, b, req);
    if (seg.size() >= 6 && seg[5] == "blobs") return blobs(book, role, seg, m, b, req);
    if (seg.size() >= 6 && seg[5] == "milestones") return milestones(book, me, seg, m, b);
    if (seg.size() == 6 && seg[5] == "presence" && m == "POST") {
      if (!keys_are(b, {"name", "sceneId"}) || !b["name"].is_string())
        return refusal(400, "bad_request", "That presence is malformed.");
      // Each post replaces the caller's previous entry, so one person holds at most one scene. A
      // sceneId that isn't a string, such as null, keeps the entry but yields no lock.
      book.presence[me] = b;
      // The caller's own entry is in the list too, marked "mine". Two people in the same scene
      // both appear, and "granted" is true either way.
      json locks = json::array();
      for (const auto& [who, p] : book.presence)
        if (p["sceneId"].is_string())
          locks.push_back(json{{"sceneId", p["sceneId"]}, {"holderName", p["name"]}, {"mine", who == me}});
      return Answer{200, json{{"role", role},
                              {"granted", true},
                              {"locks", locks},
                              {"head", book.snapshots.empty() ? json(nullptr) : json(book.snapshots.back().id)}}};
    }
    return refusal(404, "not_found", "No such route.");
  }

  Answer snapshots(Book& book, const std::string& me, const std::string& role, const std::vector<std::string>& seg,
                   const std::string& m, const json& b, const httplib::Request& req) {
    if (seg.size() == 6 && m == "GET") {
      if (book.faults.base_gone) return refusal(410, "base_gone", "That version is no longer kept.");
      // The list starts just past the "after" id: with three snapshots and "after" naming the
      // second, from is 2 and only the third is sent. Naming the head gives an empty list, and an
      // unknown id gets the same 410 as the fault.
      std::size_t from = 0;
      if (req.has_param("after")) {
        const std::string after = req.get_param_value("after");
        auto at = std::find_if(book.snapshots.begin(), book.snapshots.end(),
                               [&](const Snapshot& x) { return x.id == after; });
        if (at == book.snapshots.end()) return refusal(410, "base_gone", "That version is no longer kept.");
        from = static_cast<std::size_t>(at - book.snapshots.begin()) + 1;
      }
      json list = json::array();
      for (std::size_t i = from; i < book.snapshots.size(); ++i) {
        const Snapshot& x = book.snapshots[i];
        // Manifests are left out of the list; a client fetches each one by its snapshot id.
        list.push_back(json{{"id", x.id}, {"revaroRole", x.role}, {"revaroName", x.name}});
      }
      return Answer{200, json{{"snapshots", list}}};
    }
    if (seg.size() == 7 && m == "GET") {
      for (const auto& x : book.snapshots)
        if (x.id == seg[6]) return Answer{200, json{{"id", x.id}, {"manifest", x.manifest}}};
      return refusal(404, "no_snapshot", "That version isn't there.");
    }
    if (seg.size() == 6 && m == "POST") {
      if (role == "viewer") return refusal(403, "no_access", "Viewers can't save versions.");
      // All types are settled here, so the conversions further down can't throw. A negative or
      // fractional totalSize is refused, and parentId must be present even when it is null.
      if (!keys_are(b, {"snapshotId", "parentId", "manifest", "blobIds", "totalSize", "revaroName"}) ||
          !is_snapshot_id(b["snapshotId"]) || !b["revaroName"].is_string() || !b["totalSize"].is_number_unsigned() ||
          !b["blobIds"].is_array() || !(b["parentId"].is_null() || b["parentId"].is_string()) ||
          !b["manifest"].is_string())
        return refusal(400, "bad_request", "That version is malformed.");
      auto sealed = vernaco::base64_decode(b["manifest"].get<std::string>());
      if (!sealed || sealed->size() < kSealedMin) return refusal(400, "bad_request", "That list of files is malformed.");
      // Each id must be greater than the one before, which catches a repeat and a wrong order in
      // one pass. The empty start lets any first id through.
      std::string previous;
      for (const auto& id : b["blobIds"]) {
        if (!is_hex(id, 64) || id.get<std::string>() <= previous)
          return refusal(400, "bad_request", "Blob ids must be distinct and in order.");
        // Blobs have to be uploaded before the snapshot that names them.
        if (!book.blobs.count(id.get<std::string>()))
          return refusal(400, "missing_blob", "That version names a file that was never sent.");
        previous = id.get<std::string>();
      }
      // This comes before the parent check so that a client repeating a save that went through
      // hears "exists". Its parent is no longer the head by then, and it would otherwise be told
      // "behind".
      for (const auto& x : book.snapshots)
        if (x.id == b["snapshotId"]) return refusal(409, "exists", "That version is already there.");
      // With A and then B stored, a snapshot with parent B is accepted and one with parent A is
      // "behind". In an empty book the head is null, so the first snapshot must send a null
      // parent.
      const json head = book.snapshots.empty() ? json(nullptr) : json(book.snapshots.back().id);
      if (book.faults.behind > 0 || b["parentId"] != head) {
        // With behind set to 2, the next two snapshots that get this far are refused even with the
        // right parent, and the third is judged on its parent alone.
        if (book.faults.behind > 0) --book.faults.behind;
        return refusal(409, "behind", "Someone saved a newer version first.");
      }
      book.snapshots.push_back(Snapshot{b["snapshotId"], b["parentId"].is_string() ? std::optional<std::string>(b["parentId"]) : std::nullopt,
                                        role, b["revaroName"], b["manifest"], b["blobIds"], b["totalSize"]});
      (void)me;
      return Answer{};
    }
    return refusal(404, "not_found", "No such route.");
  }

  Answer blobs(Book& book, const std::string& role, const std::vector<std::string>& seg, const std::string& m,
               const json& b, const httplib::Request& req) {
    // This route must be matched before the blob id test below, which would turn "check" away as
    // not being 64 hex digits.
    if (seg.size() == 7 && seg[6] == "check" && m == "POST") {
      if (!keys_are(b, {"ids"}) || !b["ids"].is_array() || b["ids"].size() > 500)
        return refusal(400, "bad_request", "Check up to 500 ids at a time.");
      json missing = json::array();
      // One bad id refuses the whole request. The missing ids come back in the order they were
      // asked, and a repeated one is repeated.
      for (const auto& id : b["ids"]) {
        if (!is_hex(id, 64)) return refusal(400, "bad_request", "That isn't a blob id.");
        if (!book.blobs.count(id.get<std::string>())) missing.push_back(id);
      }
      return Answer{200, json{{"missing", missing}}};
    }
    // Past this line seg[6] is a well-formed id, so the map's keys have the same form as the ids a
    // snapshot may name.
    if (seg.size() != 7 || !is_hex(json(seg[6]), 64)) return refusal(404, "not_found", "No such route.");
    if (m == "GET") {
      auto it = book.blobs.find(seg[6]);
      if (it == book.blobs.end()) return refusal(404, "no_blob", "That file isn't there.");
      Answer a;
      a.bytes = it->second;
      return a;
    }
    if (m == "PUT") {
      if (role == "viewer") return refusal(403, "no_access", "Viewers can't save files.");
      if (req.get_header_value("Content-Type") != "application/octet-stream" || req.body.size() < kSealedMin)
        return refusal(400, "bad_request", "Send the sealed file as bytes.");
      // Sending an id again replaces its bytes, so a client can repeat an upload.
      book.blobs[seg[6]] = req.body;
      return Answer{};
    }
    (void)b;
    return refusal(404, "not_found", "No such route.");
  }

  Answer milestones(Book& book, const std::string& me, const std::vector<std::string>& seg, const std::string& m,
                    const json& b) {
    if (seg.size() == 6 && m == "GET") {
      json list = json::array();
      for (const auto& n : book.named)
        list.push_back(json{{"snapshotId", n.snapshot_id}, {"label", n.label}, {"createdBy", n.created_by},
                            {"createdAt", n.created_at}});
      return Answer{200, json{{"milestones", list}}};
    }
    if (seg.size() == 6 && m == "POST") {
      if (!keys_are(b, {"label", "snapshotId"}) || !b["label"].is_string() || !b["snapshotId"].is_string())
        return refusal(400, "bad_request", "That name is malformed.");
      // The label arrives sealed and is stored as sent; only its size can be checked, at least 41
      // bytes once decoded.
      auto sealed = vernaco::base64_decode(b["label"].get<std::string>());
      if (!sealed || sealed->size() < kSealedMin) return refusal(400, "bad_request", "That label is malformed.");
      auto snap = std::find_if(book.snapshots.begin(), book.snapshots.end(),
                               [&](const Snapshot& x) { return x.id == b["snapshotId"]; });
      if (snap == book.snapshots.end()) return refusal(404, "no_snapshot", "That version isn't there.");
      // A snapshot can carry several names, as nothing looks for an earlier one.
      book.named.push_back(Named{b["snapshotId"], b["label"], me, now_ms()});
      return Answer{};
    }
    if (seg.size() == 7 && m == "DELETE") {
      // Removes every name given to that snapshot; the snapshot itself stays. Deleting where there
      // is no name gets the same answer.
      std::erase_if(book.named, [&](const Named& n) { return n.snapshot_id == seg[6]; });
      return Answer{};
    }
    return refusal(404, "not_found", "No such route.");
  }

  // What the owner sees of members and links. The wrapped copies are left out; control adds those
  // it needs for tests.
  json people(const Book& b) {
    json people = json::array(), links = json::array();
    for (const auto& mem : b.members)
      people.push_back(json{{"email", mem.email},
                            {"handle", mem.handle},
                            {"role", mem.role},
                            {"status", mem.accepted ? "active" : "invited"}});
    // Whether a link has expired is worked out at each request. An expired link stays in the list
    // until the owner deletes it.
    const std::int64_t now = now_ms();
    for (const auto& l : b.links)
      links.push_back(json{{"tokenId", l.token_id},
                           {"label", l.label},
                           {"role", l.role},
                           {"expiresAt", l.expires_at},
                           {"expired", l.expires_at < now}});
    return json{{"people", people}, {"links", links}, {"limits", {{"writers", kWriters}, {"readers", kReaders}}}};
  }

  // /v1/books/{collab}/shares[/{member}] and /v1/books/{collab}/guest-links[/{token}]
  Answer owner_route(AccountView& acc, const std::string& me, const std::vector<std::string>& seg,
                     const std::string& m, const json& b) {
    auto it = books_.find(seg[2]);
    if (it == books_.end()) return refusal(404, "no_book", "That shared book isn't there any more.");
    Book& book = it->second;
    if (book.owner_email != me) return refusal(403, "owner_only", "Only the owner can do that.");
    if (seg[3] == "shares") {
      if (seg.size() == 4 && m == "GET") return Answer{200, people(book)};
      if (seg.size() == 4 && m == "POST") {
        // A member's copy must decode to 105 bytes, while the owner's and a guest link's are 73.
        if (!keys_are(b, {"email", "role", "wrappedBK"}) || !b64_of(b["wrappedBK"], 105))
          return refusal(400, "bad_request", "That invitation is malformed.");
        const std::string role = b["role"].is_string() ? b["role"].get<std::string>() : "";
        if (!member_role(role)) return refusal(400, "bad_role", "That role doesn't exist.");
        auto found = acc.account(b["email"].is_string() ? b["email"].get<std::string>() : "");
        if (!found) return refusal(404, "no_account", "There's no Vernaco Cloud account for that email.");
        if (found->email == me) return refusal(400, "self", "You already own this book.");
        // Counts the other people in the same kind of role. The invited person is left out, so
        // inviting someone again isn't blocked by their own place. With editors A, B and C,
        // inviting B again as co-writer counts 2 and passes, while inviting D as editor counts 3
        // and is refused.
        std::size_t same = 0;
        for (const auto& x : book.members) same += is_writer(x.role) == is_writer(role) && x.email != found->email;
        if (same >= (is_writer(role) ? kWriters : kReaders))
          return refusal(403, "limit", "This book has as many people in that kind of role as it can have.");
        // A new invitation replaces the old entry, so someone who had already accepted is pending
        // again and has no access until they accept once more.
        std::erase_if(book.members, [&](const Member& x) { return x.email == found->email; });
        book.members.push_back(Member{found->email, found->handle, role, b["wrappedBK"], false});
        return Answer{};
      }
      if (seg.size() == 5) {
        auto mem = std::find_if(book.members.begin(), book.members.end(),
                                [&](const Member& x) { return x.handle == seg[4]; });
        if (mem == book.members.end()) return refusal(404, "no_member", "That person isn't in this book.");
        if (m == "PATCH") {
          if (!keys_are(b, {"role"}) || !b["role"].is_string() || !member_role(b["role"]))
            return refusal(400, "bad_role", "That role doesn't exist.");
          // Applies from the member's next request, as shared_book reads the role each time. Their
          // acceptance and wrapped copy are kept.
          mem->role = b["role"];
          return Answer{};
        }
        if (m == "DELETE") {
          // The presence must go first, because erasing the member destroys the e-mail used to
          // find it.
          book.presence.erase(mem->email);
          book.members.erase(mem);
          return Answer{};
        }
      }
      return refusal(404, "not_found", "No such route.");
    }
    if (seg.size() == 4 && m == "POST") {
      if (!keys_are(b, {"days", "label", "role", "wrappedBK"}) || !b64_of(b["wrappedBK"], 73) ||
          !b["days"].is_number_unsigned() || !b["label"].is_string())
        return refusal(400, "bad_request", "That link is malformed.");
      const std::string role = b["role"].is_string() ? b["role"].get<std::string>() : "";
      // Unlike an invitation, a link can't carry the co-writer role.
      if (role != "editor" && role != "commenter" && role != "viewer")
        return refusal(400, "bad_role", "Guest links are for editors, commenters and viewers.");
      const auto days = b["days"].get<std::uint64_t>();
      // The range check comes before the multiplication below and keeps it far from overflow: 365
      // days are 31,536,000,000 milliseconds, which needs the 64-bit type.
      if (days < 1 || days > 365) return refusal(400, "bad_days", "A link lasts from 1 to 365 days.");
      Link l;
      static const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
      l.token_id = "g";
      // The token is "g" and 16 characters drawn from the 36, 17 in all.
      for (int i = 0; i < 16; ++i) l.token_id.push_back(alphabet[rng_() % 36]);
      l.label = b["label"];
      l.role = role;
      l.expires_at = now_ms() + static_cast<std::int64_t>(days) * 86'400'000;
      l.wrapped = b["wrappedBK"];
      book.links.push_back(l);
      return Answer{200, json{{"tokenId", l.token_id}, {"expiresAt", l.expires_at}}};
    }
    if (seg.size() == 5 && m == "DELETE") {
      auto before = book.links.size();
      std::erase_if(book.links, [&](const Link& l) { return l.token_id == seg[4]; });
      // An unchanged count means that no link had this token.
      if (book.links.size() == before) return refusal(404, "no_link", "That link doesn't exist.");
      return Answer{};
    }
    return refusal(404, "not_found", "No such route.");
  }

  // /_test/collab/end {bookId}: the owner stops sharing the book.
  // /_test/collab/book {bookId}: what the service keeps of it.
  // /_test/collab/faults {bookId, behind, baseGone, noBook}: faults to come.
  std::optional<Answer> control(const std::vector<std::string>& seg, const json& b) {
    if (seg.size() != 3 || !b.is_object() || !b.value("bookId", json()).is_string()) return std::nullopt;
    auto it = books_.find(b["bookId"].get<std::string>());
    if (it == books_.end()) return refusal(404, "no_book", "No such book.");
    if (seg[2] == "end") {
      // Members, links, snapshots and blobs all go with the book. Members then get "no_book", and
      // the id can be registered afresh.
      books_.erase(it);
      return Answer{};
    }
    if (seg[2] == "faults") {
      // All three faults are set on each call, and one left out goes back to off, so a body with
      // only the bookId clears them.
      Faults& f = it->second.faults;
      f.behind = b.value("behind", 0);
      f.base_gone = b.value("baseGone", false);
      f.no_book = b.value("noBook", false);
      return Answer{};
    }
    if (seg[2] == "book") {
      json links = json::array();
      for (const auto& l : it->second.links) links.push_back(json{{"tokenId", l.token_id}, {"wrappedBK", l.wrapped}});
      // Starts from the owner's view and adds what no client route shows together, such as the
      // guest copies and each snapshot's parent and blob ids.
      json out = people(it->second);
      out["wrappedBK"] = it->second.wrapped;
      out["ownerHandle"] = it->second.owner_handle;
      out["guestCopies"] = links;
      json snaps = json::array();
      for (const auto& x : it->second.snapshots)
        snaps.push_back(json{{"id", x.id}, {"parentId", x.parent ? json(*x.parent) : json(nullptr)}, {"role", x.role},
                             {"name", x.name}, {"blobIds", x.blob_ids}, {"totalSize", x.total_size}});
      out["snapshots"] = snaps;
      out["blobCount"] = it->second.blobs.size();
      return Answer{200, out};
    }
    return std::nullopt;
  }
};

}  // namespace

// Each call gives a separate instance with no books in it.
std::unique_ptr<RouteFamily> make_collab_routes() { return std::make_unique<CollabRoutes>(); }

}  // namespace vernaco::testing
