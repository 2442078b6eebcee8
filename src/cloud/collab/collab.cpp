/*
 * Shares books between people over the cloud's HTTP API. A call for one folder starts from that
 * folder's local CollabState record, and where it changes both sides the server is asked first, so
 * a refused request leaves the local record as it was. Every shared book has one random key, sent
 * out only in sealed copies: enable seals it for the owner, invite for a member's public key, and
 * guest_link_create under a key derived from the link's own. book_key fetches and opens the
 * caller's copy, which the latter two need before they can seal another. Edits to an existing
 * record go through update_state.
 */
#include "cloud/collab/collab.hpp"

#include <unistd.h>

#include <set>

#include "cloud/account/account.hpp"
#include "cloud/exchange/state.hpp"
#include "cloud/shared/roles.hpp"
#include "cloud/shared/shared_files.hpp"
#include "core/utf8.hpp"
#include "core/base64.hpp"
#include "core/fs_util.hpp"

namespace vernaco::cloud::collab {

using api::CloudResult;
using shared::read_manifest_value;
using shared::Role;
using shared::MemberRole;
using exchange::ExchangeState;
using exchange::list_for_book;

using api::Method;
using api::refuse;
using api::path_segment;
using json::field;

namespace {

constexpr const char* kUnreadable = "Vernaco Cloud sent something unreadable.";
constexpr const char* kCollabPrefix = "collab-";

// A non-object, a missing key and a value that isn't text all give the empty string, so callers
// can read a server reply without checking its shape first.
std::string text_or_empty(const Json& v, const char* key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer looks into v, so it lasts only while v is alive and unchanged. A key that is present
// with a JSON null gives a non-null pointer, which is why callers still test the type.
const Json* member_of(const Json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// A request body that carries a wrapped key is wiped once sent.
struct Body {
  Json value = Json::object();
  // get_ref reaches the string inside the JSON value itself, so the stored bytes are wiped rather
  // than a copy. Only top-level strings are visited; a key nested in an inner object or array
  // would be left in memory.
  ~Body() {
    for (auto& [k, v] : value.items())
      if (v.is_string()) crypto::wipe(v.get_ref<std::string&>());
  }
};

CloudResult<void> ignore_reply(CloudResult<Json> r) {
  if (!r) return tl::unexpected(std::move(r.error()));
  return {};
}

std::string shares_address(const CollabState& s) { return "/v1/books/" + path_segment(s.collabId) + "/shares"; }
std::string links_address(const CollabState& s) { return "/v1/books/" + path_segment(s.collabId) + "/guest-links"; }

// Standard base64 uses '+', '/' and '=', which are awkward in an address. They become '-', '_' and
// nothing, so a 32-byte key, 44 characters with one '=', comes out as 43. The result is key
// material, and the caller has to wipe it.
std::string url_safe_key_text(const crypto::SecretBytes& key) {
  std::string t = base64_encode(key.view());
  for (char& ch : t) {
    if (ch == '+') ch = '-';
    else if (ch == '/') ch = '_';
  }
  while (!t.empty() && t.back() == '=') t.pop_back();
  return t;
}

}  // namespace

// Binds a sealed copy to its purpose and its book: whoever opens it must pass the same label and
// id that were used to seal it.
std::string copy_ad(std::string_view label, std::string_view collab_id) {
  std::string ad(label);
  // The zero byte marks where the label ends. Without it "ab" with "c" and "a" with "bc" would
  // give the same bytes.
  ad.push_back('\0');
  ad.append(collab_id);
  return ad;
}

const json::RecordDef<CollabInfo>& CollabInfo::record_def() {
  using I = CollabInfo;
  static const json::RecordDef<I> def{"CollabInfo",
                                      {field("shared", &I::shared), field("role", &I::role),
                                       field("isOwner", &I::isOwner), field("ownerEmail", &I::ownerEmail),
                                       field("lastSyncedAt", &I::lastSyncedAt), field("mode", &I::mode)}};
  return def;
}

const json::RecordDef<Presence>& Presence::record_def() {
  using P = Presence;
  static const json::RecordDef<P> def{"Presence",
                                      {field("role", &P::role), field("behind", &P::behind), field("head", &P::head),
                                       field("granted", &P::granted), field("locks", &P::locks)}};
  return def;
}

std::string book_address(const CollabState& s) {
  return "/v1/shared/" + path_segment(s.ownerHandle) + "/books/" + path_segment(s.collabId);
}

// The handle is the part of the token before the first dot, so "abc.def" gives "abc". Without a
// dot, find returns npos and the whole token comes back.
std::string handle_from_token(std::string_view token) { return std::string(token.substr(0, token.find('.'))); }

std::string urlencode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned matters here: a UTF-8 byte such as 0xC3 would be negative in a signed char, and ch >>
  // 4 would then index before the start of digits.
  for (unsigned char ch : text) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' ||
        ch == '_' || ch == '~' || ch == '@') {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(digits[ch >> 4]);
      out.push_back(digits[ch & 15]);
    }
  }
  return out;
}

CloudResult<std::string> unb64(std::string_view text) {
  std::string out;
  if (!crypto::base64_decode_strict(text, out)) return refuse(CloudCode::Error, kUnreadable);
  return out;
}

// The key follows '#' because browsers don't send the fragment with a request, so opening the link
// doesn't hand the key to the server.
std::string guest_url(std::string_view token_id, std::string_view key_text) {
  return api::base_url() + "/g/" + std::string(token_id) + "#" + std::string(key_text);
}

// ---- sharing info -------------------------------------------------------------

std::optional<CollabInfo> file_info(const fs::path& data, std::string_view book_id) {
  // Describes a book exchanged as files. Only the first exchange record counts, even when there
  // are several for the same book.
  auto states = list_for_book(data, book_id);
  if (states.empty()) return std::nullopt;
  const ExchangeState& first = states.front();
  CollabInfo out;
  out.shared = true;
  out.mode = "file";
  out.role = first.role;
  out.isOwner = first.role.is(Role::Owner);
  // A file exchange has no account address to show, so for a received book the partner's name
  // fills ownerEmail. For the owner's own book the field stays empty.
  if (!out.isOwner) out.ownerEmail = first.partnerName;
  return out;
}

// Looks for a cloud record first, then for file exchanges, and otherwise returns a default
// CollabInfo with shared false. A book that has both is therefore reported as "cloud".
CloudResult<CollabInfo> info(AppHandle& app, account::CloudState& state, const commands::BookFolder& folder_name) {
  auto data = app.app_data_dir();
  if (!data) return tl::unexpected(api::from_text(data.error()));
  auto c = ctx(app, state);
  if (!c) {
    // Signed out: the answer comes from the local files alone.
    auto root = tamsu_root_dir(app);
    if (!root) return tl::unexpected(api::from_text(root.error()));
    // Only the two paths are used from here on, so the empty token and the random key just
    // complete the struct. data is copied, not moved, because file_info needs it below.
    c = CollabCtx{std::move(*root), *data, std::string(), crypto::random_key()};
  }
  VTRY_ASSIGN(FolderState f, state_for_folder(*c, folder_name));
  if (f.state) {
    CollabInfo out;
    out.shared = true;
    out.role = f.state->role;
    out.isOwner = f.state->role.is(Role::Owner);
    out.ownerEmail = f.state->ownerEmail;
    out.lastSyncedAt = f.state->lastSyncedAt;
    out.mode = "cloud";
    return out;
  }
  if (auto fi = file_info(*data, f.book_id)) return std::move(*fi);
  return CollabInfo{};
}

// ---- the book key ---------------------------------------------------------------

CloudResult<BookKey> book_key(const CollabCtx& c, const CollabState& s) {
  // The reply's role decides how the copy is opened. An owner's copy is unwrapped directly with
  // c.mk; any other role needs a second request for the wrapped private key, which c.mk opens and
  // which then opens the sealed copy. The reply travels on in BookKey.
  VTRY_ASSIGN(Json answer, api::get(book_address(s) + "/info", c.token));
  std::string wrapped;
  if (!crypto::base64_decode_strict(text_or_empty(answer, "wrappedBK"), wrapped)) return refuse(CloudCode::Error, kUnreadable);
  if (MemberRole::of(text_or_empty(answer, "role")).is(Role::Owner)) {
    auto key = crypto::unwrap_key(c.mk.view(), wrapped, copy_ad(kOwnerCopyLabel, s.collabId));
    if (!key) return refuse(key.error());
    return BookKey{std::move(*key), std::move(answer)};
  }
  VTRY_ASSIGN(Json me, api::get("/v1/me", c.token));
  std::string wrapped_priv;
  if (!crypto::base64_decode_strict(text_or_empty(me, "wrappedPriv"), wrapped_priv)) return refuse(CloudCode::Error, kUnreadable);
  auto priv = crypto::unwrap_key(c.mk.view(), wrapped_priv, account::kPrivateKeyLabel);
  if (!priv) return refuse(priv.error());
  // The label has to be the one invite sealed with, and the id must match too.
  auto opened = crypto::open_sealed(priv->view(), wrapped, copy_ad(kMemberCopyLabel, s.collabId));
  if (!opened) return refuse(opened.error());
  // The bytes go into SecretBytes before the plain buffer is wiped; the other way round the key
  // would be lost.
  crypto::SecretBytes key(*opened);
  crypto::wipe(*opened);
  // This copy was sealed by someone else's computer, so its length is checked before it is used as
  // a key.
  if (key.size() != crypto::kKeyLen) return refuse(CloudCode::Error, "The book key that was shared with you is damaged.");
  return BookKey{std::move(key), std::move(answer)};
}

// ---- turning sharing on -------------------------------------------------------------

CloudResult<CollabState> enable(const CollabCtx& c, const commands::BookFolder& folder_name) {
  VTRY_ASSIGN(FolderState f, state_for_folder(c, folder_name));
  // A folder that already has a record gets it back unchanged. No request is sent and no second
  // key is made.
  if (f.state) return std::move(*f.state);
  if (f.book_id.empty()) return refuse(CloudCode::Error, "This book has no id, so it can't be shared online.");
  const std::string collab_id = kCollabPrefix + f.book_id;
  // Both ids are checked because the prefix adds 7 characters to a limit of 128: a book id of 125
  // passes alone, but its collab id of 132 doesn't. 121 is the longest that can be shared.
  if (!is_shared_id(f.book_id) || !is_shared_id(collab_id)) return refuse(CloudCode::Error, std::string(kNotASharedBook));
  // One exchange in which this user isn't the owner is enough to refuse, and it happens before
  // anything is sent.
  for (const auto& ex : list_for_book(c.data, f.book_id))
    if (!ex.role.is(Role::Owner))
      return refuse(CloudCode::SharedAsFiles, "This book was sent to you as a file, so only its owner can share it online.");
  // The key itself isn't stored on this computer. The server holds the copy sealed with c.mk, and
  // book_key fetches it again when it is needed.
  crypto::SecretBytes key = crypto::random_key();
  auto sealed = crypto::seal(c.mk.view(), key.view(), copy_ad(kOwnerCopyLabel, collab_id));
  if (!sealed) return refuse(sealed.error());
  Body body;
  body.value = Json{{"bookId", collab_id}, {"wrappedBK", base64_encode(*sealed)}};
  VTRY(ignore_reply(api::post("/v1/books", c.token, body.value)));
  VTRY_ASSIGN(Json me, api::get("/v1/me", c.token));
  CollabState s;
  s.bookId = f.book_id;
  s.collabId = collab_id;
  s.ownerHandle = handle_from_token(c.token);
  s.ownerEmail = text_or_empty(me, "email");
  s.role = MemberRole::of(Role::Owner);
  // The record is written last, so a folder counts as shared only after the server has accepted
  // the book and named the account's address.
  VTRY(save_state(c, s));
  return s;
}

// ---- members and roles ------------------------------------------------------------------

CloudResult<void> invite(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view email_in,
                         const MemberRole& role) {
  // The address is trimmed once, so the lookup and the invitation use the same text.
  const std::string email = trim_unicode(email_in);
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  if (!s.role.is(Role::Owner)) return refuse(CloudCode::OwnerOnly, "Only the owner of the book can invite people.");
  VTRY_ASSIGN(BookKey bk, book_key(c, s));
  VTRY_ASSIGN(Json found, api::get("/v1/users/lookup?email=" + urlencode(email), c.token));
  VTRY_ASSIGN(std::string pub, unb64(text_or_empty(found, "pub")));
  if (pub.size() != crypto::kKeyLen) return refuse(CloudCode::Error, "That person's public key is damaged.");
  // Only the holder of the matching private key can open this copy. book_key does that on the
  // member's side, with the same label and collab id.
  auto sealed = crypto::seal_to_public_key(pub, bk.key.view(), copy_ad(kMemberCopyLabel, s.collabId));
  if (!sealed) return refuse(sealed.error());
  Body body;
  body.value = Json{{"email", email}, {"role", role.name}, {"wrappedBK", base64_encode(*sealed)}};
  return ignore_reply(api::post(shares_address(s), c.token, body.value));
}

CloudResult<Json> people(const CollabCtx& c, const commands::BookFolder& folder_name) {
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  // Anyone but the owner gets empty lists built from the local record, without a request.
  if (!s.role.is(Role::Owner))
    return Json{{"links", Json::array()}, {"ownerEmail", s.ownerEmail}, {"people", Json::array()}, {"role", s.role.name}};
  VTRY_ASSIGN(Json list, api::get(shares_address(s), c.token));
  // An empty reply becomes an object so that role and ownerEmail can be added below. Any other
  // non-object is refused.
  if (list.is_null()) list = Json::object();
  if (!list.is_object()) return refuse(CloudCode::Error, kUnreadable);
  if (auto it = list.find("links"); it != list.end() && it->is_array()) {
    for (Json& link : *it) {
      const std::string token_id = text_or_empty(link, "tokenId");
      // The server's list has no link keys, so each link is matched by token id with the local
      // notes. A link made on another computer has no note here and keeps no url, as does one
      // whose key the keyring can't supply.
      for (const auto& note : s.guestLinks) {
        if (note.tokenId != token_id) continue;
        // Only an object can carry an address; anything else stays as sent.
        if (auto key = note_key(s.bookId, note); key && link.is_object()) {
          link["url"] = guest_url(token_id, *key);
          crypto::wipe(*key);
        }
        break;
      }
    }
  }
  list["role"] = s.role.name;
  list["ownerEmail"] = s.ownerEmail;
  return list;
}

CloudResult<void> set_role(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view member_handle,
                           const MemberRole& role) {
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  // Members and their roles live on the server, so the local record isn't touched here or in
  // remove_member.
  return ignore_reply(api::call(Method::Patch, shares_address(s) + "/" + path_segment(member_handle), c.token,
                                Json{{"role", role.name}}));
}

CloudResult<void> remove_member(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view member_handle) {
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  return ignore_reply(
      api::call(Method::Delete, shares_address(s) + "/" + path_segment(member_handle), c.token, std::nullopt));
}

// ---- guest links --------------------------------------------------------------------------

CloudResult<std::string> guest_link_create(const CollabCtx& c, const commands::BookFolder& folder_name, const MemberRole& role,
                                           std::string_view label_in, std::uint32_t days) {
  const std::string label = trim_unicode(label_in);
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  if (!s.role.is(Role::Owner)) return refuse(CloudCode::OwnerOnly, "Only the owner of the book can make links.");
  VTRY_ASSIGN(BookKey bk, book_key(c, s));
  // The link key goes into the address and the book key is sealed under a second key derived from
  // it. The server is sent the sealed copy but not the link key.
  crypto::SecretBytes link_key = crypto::random_key();
  crypto::SecretBytes wrap = crypto::guest_wrap_key(link_key.view());
  auto sealed = crypto::seal(wrap.view(), bk.key.view(), copy_ad(kGuestCopyLabel, s.collabId));
  if (!sealed) return refuse(sealed.error());
  Body body;
  body.value = Json{{"days", days}, {"label", label}, {"role", role.name}, {"wrappedBK", base64_encode(*sealed)}};
  VTRY_ASSIGN(Json made, api::post(links_address(s), c.token, body.value));
  const Json* token = member_of(made, "tokenId");
  if (!token || !token->is_string()) return refuse(CloudCode::Error, "Vernaco Cloud didn't make the link.");
  const std::string token_id = token->get<std::string>();
  std::int64_t expires = 0;
  if (const Json* e = member_of(made, "expiresAt")) {
    // The JSON library stores a parsed non-negative integer as unsigned and also calls it an
    // integer, so the two cases are kept apart. 90000 takes the second branch and -1 the first;
    // 9223372036854775808, one above INT64_MAX, a fraction or a text leaves expires at 0.
    if (e->is_number_integer() && !e->is_number_unsigned()) expires = e->get<std::int64_t>();
    else if (e->is_number_unsigned() && e->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
      expires = static_cast<std::int64_t>(e->get<std::uint64_t>());
  }
  std::string key_text = url_safe_key_text(link_key);
  const std::string url = guest_url(token_id, key_text);
  // The key goes to the keyring before the note is saved; a note whose key
  // could not be kept is never written, and the link it would name is
  // withdrawn again so no address exists that nobody can show.
  if (auto w = link_keys::write(s.bookId, token_id, key_text); !w) {
    crypto::wipe(key_text);
    (void)api::call(Method::Delete, links_address(s) + "/" + path_segment(token_id), c.token, std::nullopt);
    return refuse(CloudCode::Keyring, "Your system keyring didn't keep the link's key: " + w.error());
  }
  crypto::wipe(key_text);
  // The note carries no secret, because the key is already in the keyring under the same book and
  // token ids.
  GuestLinkNote note;
  note.tokenId = token_id;
  note.role = role;
  note.label = label;
  note.expiresAt = expires;
  // The record s was read before several requests. Adding the note to a freshly loaded record
  // keeps any change another task saved in the meantime.
  auto saved = update_state(c, s.bookId, [&](CollabState& fresh) -> CloudResult<void> {
    fresh.guestLinks.push_back(note);
    return {};
  });
  if (!saved) {
    // Without a note nothing on this computer would refer to the key any more, so its keyring
    // entry is removed.
    link_keys::erase(s.bookId, token_id);
    return tl::unexpected(std::move(saved.error()));
  }
  return url;
}

CloudResult<void> guest_link_revoke(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view token_id) {
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  // If the server refuses, the function ends here and the note and key stay, so the link can still
  // be shown and revoked later.
  VTRY(ignore_reply(
      api::call(Method::Delete, links_address(s) + "/" + path_segment(token_id), c.token, std::nullopt)));
  auto saved = update_state(c, s.bookId, [&](CollabState& fresh) -> CloudResult<void> {
    std::erase_if(fresh.guestLinks, [&](const GuestLinkNote& n) { return n.tokenId == token_id; });
    return {};
  });
  // The server has already dropped the link, so its key goes even when saving the record failed.
  // That failure is reported afterwards.
  link_keys::erase(s.bookId, token_id);
  if (!saved) return tl::unexpected(std::move(saved.error()));
  return {};
}

// ---- leaving and presence ----------------------------------------------------------------------

CloudResult<void> leave(const CollabCtx& c, const commands::BookFolder& folder_name) {
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  // A member has to be taken off the book by the server first; if that fails the record stays and
  // leaving can be repeated. For an owner no request is sent and only the local side is cleared.
  if (!s.role.is(Role::Owner)) VTRY(ignore_reply(api::call(Method::Delete, book_address(s), c.token, std::nullopt)));
  forget_state(c, s.bookId);
  return {};
}

CloudResult<Presence> presence(const CollabCtx& c, const commands::BookFolder& folder_name,
                               const std::optional<std::string>& scene_id, std::string_view name) {
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  // sceneId is sent as null, not left out, when no scene is open.
  Json body{{"name", std::string(name)}, {"sceneId", scene_id ? Json(*scene_id) : Json(nullptr)}};
  VTRY_ASSIGN(Json r, api::post(book_address(s) + "/presence", c.token, body));
  Presence out;
  if (const Json* h = member_of(r, "head"); h && h->is_string()) out.head = h->get<std::string>();
  const Json* role = member_of(r, "role");
  // The server's role wins over the stored one, which may be out of date. The stored one is used
  // only if the reply has no role text.
  out.role = role && role->is_string() ? MemberRole::of(role->get_ref<const std::string&>()) : s.role;
  // This is a test for equality only; nothing here knows which of two snapshots is newer.
  out.behind = out.head != s.lastSnapshot;
  const Json* granted = member_of(r, "granted");
  // Only an explicit false counts as a refusal. A reply without the field, or with another type in
  // it, is taken as granted.
  out.granted = !(granted && granted->is_boolean() && !granted->get<bool>());
  if (const Json* l = member_of(r, "locks")) out.locks = *l;
  return out;
}

// ---- invitations -------------------------------------------------------------------------------

CloudResult<Json> invites(const CollabCtx& c) { return api::get("/v1/invites", c.token); }

CloudResult<void> decline(const CollabCtx& c, std::string_view owner_handle, std::string_view book_id) {
  return ignore_reply(api::post("/v1/invites/decline", c.token,
                                Json{{"bookId", std::string(book_id)}, {"ownerHandle", std::string(owner_handle)}}));
}

// ---- shared and removed books ---------------------------------------------------------------------

namespace {

// Local records are filed under the plain book id, so the 7 characters of "collab-" are cut off:
// "collab-b1" gives "b1". An id without the prefix gives the empty string, for which load_state
// finds nothing.
std::string local_id_of(const Json& element) {
  std::string id = text_or_empty(element, "bookId");
  return id.rfind(kCollabPrefix, 0) == 0 ? id.substr(7) : std::string();
}

}  // namespace

CloudResult<Json> shared_books(const CollabCtx& c) {
  VTRY_ASSIGN(Json answer, api::get("/v1/shared", c.token));
  if (auto it = member_of(answer, "books"); it && it->is_array()) {
    for (Json& book : answer["books"]) {
      // Indexing a null with a key turns it into an object, so null passes; a number or text would
      // make the JSON library throw.
      if (!book.is_object() && !book.is_null()) continue;  // nothing can carry the mark
      book["onThisComputer"] = load_state(c, local_id_of(book)).has_value();
    }
  }
  return answer;
}

std::vector<std::pair<std::string, std::string>> removed_books(const CollabCtx& c) {
  std::vector<std::pair<std::string, std::string>> out;
  auto answer = api::get("/v1/shared", c.token);
  // A failed request or an unusable reply must end in an empty result. Going on with an empty set
  // would make every book shared with this user look removed, and delete_removed relies on this
  // list.
  if (!answer) return out;
  const Json* books = member_of(*answer, "books");
  if (!books || !books->is_array()) return out;
  std::set<std::string> listed;
  // The ids are kept with their prefix, as they are compared with collabId and not with the
  // manifest's id.
  for (const Json& b : *books)
    if (const Json* id = member_of(b, "bookId"); id && id->is_string()) listed.insert(id->get<std::string>());
  std::error_code ec;
  fs::directory_iterator it(c.library, ec);
  if (ec) return out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // Anything in the library without a readable manifest is passed over, so stray files and
    // folders don't stop the scan.
    auto manifest = read_manifest_value(it->path());
    if (!manifest) continue;
    const Json* id = member_of(*manifest, "id");
    if (!id || !id->is_string()) continue;
    auto s = load_state(c, id->get<std::string>());
    // Three things must hold: a local record, a role other than owner, and no entry on the server.
    // With manifest id "b1" and collabId "collab-b1", the folder is reported only if "collab-b1"
    // isn't listed.
    if (!s || s->role.is(Role::Owner) || listed.count(s->collabId)) continue;
    const Json* title = member_of(*manifest, "title");
    out.emplace_back(lossy_utf8(it->path().filename().string(), Lossy::EachByte),
                     title && title->is_string() ? title->get<std::string>() : std::string("Untitled"));
  }
  return out;
}

CloudResult<void> delete_removed(const CollabCtx& c, const commands::BookFolder& folder_name) {
  VTRY_ASSIGN(FolderState f, state_for_folder(c, folder_name));
  if (!f.state) return refuse(CloudCode::NotShared, "That book isn't a shared one.");
  if (f.state->role.is(Role::Owner)) return refuse(CloudCode::StillShared, "You still have access to that book.");
  bool listed = false;
  // The server is asked again at the moment of deletion, so a list shown earlier isn't relied on.
  // When it can't be reached the list is empty and the deletion is refused.
  for (const auto& [folder, title] : removed_books(c)) listed = listed || folder == folder_name;
  if (!listed) return refuse(CloudCode::StillShared, "You still have access to that book.");
  std::error_code ec;
  fs::remove_all(c.library / folder_name.name(), ec);
  if (ec) return refuse(CloudCode::Error, os_error_text(ec));
  // The record goes only after the folder has been deleted. If deleting fails, the record and its
  // link keys stay.
  forget_state(c, f.book_id);
  return {};
}

}  // namespace vernaco::cloud::collab
