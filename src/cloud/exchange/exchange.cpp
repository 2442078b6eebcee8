/*
 * Passes a shared book between two people as package files: one side writes a package of what
 * changed since the last exchange, and the other opens it and either gains a new book or has the
 * changes worked into its copy. Both directions rest on an ExchangeState per exchange, which keeps
 * a hash for each path and the text of JSON members as they were last exchanged. The delta
 * function measures the book against that base; write_and_record, open_first and open_update move
 * it on and save it. Opening chooses between a first arrival and an update by whether a record for
 * the exchange id exists. The commands registered at the end run through guarded, which holds one
 * mutex around the whole load, change and save.
 */
#include "cloud/exchange/exchange.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>

#include "cloud/crypto.hpp"
#include "cloud/library_move.hpp"
#include "cloud/shared/merge.hpp"
#include "cloud/shared/roles.hpp"
#include "commands/manifest.hpp"
#include "commands/project_names.hpp"
#include "commands/staging.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/utf8.hpp"
#include "core/zip.hpp"
#include "ipc/modules.hpp"
#include "ipc/pool.hpp"

namespace vernaco::cloud::exchange {

using shared::CloudResult;
using shared::SharedSet;
using shared::kBookJson;
using shared::error_text;
using shared::read_manifest_value;
using shared::book_title;
using shared::collect_shared_full;
using shared::manifest_with_book_json;
using shared::received_manifest;
using shared::reads_as_manifest;
using shared::write_shared;
using shared::write_page;
using shared::path_is_safe;
using shared::scene_title;
using shared::archive_scene;
using shared::keep_removed;
using shared::merge_scene;
using shared::merge_book;
using shared::same_but_for_page;
using shared::merge_layout;
using shared::merge_comments;
using shared::Role;
using shared::MemberRole;
using shared::may_change_everything;
using shared::Refusal;
using shared::path_allowed;
using shared::scene_change_allowed;

using crypto::sha256_hex;

using json::field;

const json::RecordDef<Made>& Made::record_def() {
  // Built on the first call and shared by later ones. The quoted names are independent of the C++
  // members, so renaming a member alone leaves the record's field name unchanged.
  static const json::RecordDef<Made> def{"Made",
                                         {field("exchangeId", &Made::exchangeId), field("files", &Made::files),
                                          field("bytes", &Made::bytes), field("warnings", &Made::warnings)}};
  return def;
}

const json::RecordDef<Opened>& Opened::record_def() {
  using O = Opened;
  static const json::RecordDef<O> def{"Opened",
                                      {field("kind", &O::kind), field("folder", &O::folder), field("title", &O::title),
                                       field("from", &O::from), field("role", &O::role), field("taken", &O::taken),
                                       field("merged", &O::merged), field("conflicts", &O::conflicts),
                                       field("warnings", &O::warnings)}};
  return def;
}

namespace {

// Text that doesn't parse gives null, which a caller can't tell from a literal null. It serves for
// bases and role checks; the two sides of a merge go through parse_member, which reports the
// failure.
Json parse_or_null(std::string_view bytes) {
  auto v = json::parse(bytes);
  return v ? std::move(*v) : Json(nullptr);
}

// A member that is to be merged must really read: a file that does not
// parse, is nested past the depth limit or is too large is never merged as
// if it were empty.
Result<Json> parse_member(std::string_view bytes) {
  // The size is judged before parsing, so an oversized member never costs a parse. The reasons are
  // sentence fragments because open_update puts them after "wasn't taken: ".
  if (bytes.size() > kEntryReserveLimit) return fail("it is larger than Vernaco will merge");
  auto v = json::parse(bytes);
  if (!v) return fail("it couldn't be read");
  return std::move(*v);
}

// Package commands of every exchange run one at a time: two opens of the
// same invite must not both create the book, and two packages of one
// exchange must not both advance its state from the same base.
std::mutex& exchange_mutex() {
  static std::mutex mu;
  return mu;
}

void remove_quietly(const fs::path& p) {
  // The error_code overload reports filesystem failures by value instead of throwing, which
  // matters because this runs in a destructor. A path that doesn't exist is no error.
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Accepts a non-negative integer however the JSON value stores it; a missing, negative or
// non-integer round gives nullopt. So 3 gives 3, while -1 and "3" give nothing, and each caller
// chooses its own fallback.
std::optional<std::uint32_t> round_of(const Json& meta) {
  if (!meta.is_object() || !meta.contains("round")) return std::nullopt;
  const Json& r = meta["round"];
  if (r.is_number_unsigned()) return static_cast<std::uint32_t>(r.get<std::uint64_t>());
  if (r.is_number_integer() && r.get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(r.get<std::int64_t>());
  return std::nullopt;
}

template <class F>
auto guarded(F&& fn) -> decltype(fn()) {
  // The work runs on a thread of its own; nothing thrown there may cross
  // into the dispatcher.
  try {
    // The return type is spelled out because the branches return different types, the result of
    // `fn` and tl::unexpected, which deduction would not reconcile. The inner handlers cover the
    // work itself, the outer one a failure of run_blocking to carry it.
    return ipc::run_blocking([&]() -> decltype(fn()) {
      try {
        // Taken on the worker thread and held until `fn` returns. Nothing reached from `fn` may
        // take exchange_mutex() again, since std::mutex is not recursive.
        std::lock_guard lock(exchange_mutex());
        return fn();
      } catch (const std::exception& e) {
        return tl::unexpected(error_text(e.what()));
      } catch (...) {
        return tl::unexpected(error_text("The exchange stopped unexpectedly."));
      }
    });
  } catch (const std::exception& e) {
    return tl::unexpected(error_text(e.what()));
  }
}

}  // namespace

// ---- making packages -----------------------------------------------------------

Delta delta(const SharedSet& files, const ExchangeState& state, const MemberRole& sender_role,
            const std::set<std::string>& left_out) {
  // Looks through the book for new and edited files first, then through the base for removed ones.
  // With an empty base, as in create_invite, each file counts as changed and no removal can
  // appear, so an invite starts from the whole book.
  Delta d;
  const bool full = may_change_everything(sender_role.role);
  for (const auto& [path, bytes] : files) {
    auto b = state.base.find(path);
    // Content decides, not time: a file edited and then put back to its old bytes has the base
    // hash again and is not sent.
    if (b != state.base.end() && b->second == sha256_hex(bytes)) continue;
    Refusal refusal = path_allowed(sender_role, path);
    // A sender without full rights is also judged on what changed inside a scene. An empty
    // `base_doc` means no earlier text is known, which differs from a null document, where the
    // kept text didn't parse.
    if (!refusal && !full && commands::is_scene_entry(path)) {
      std::optional<Json> base_doc;
      if (auto t = state.baseText.find(path); t != state.baseText.end()) base_doc = parse_or_null(t->second);
      refusal = scene_change_allowed(sender_role.role, base_doc, parse_or_null(bytes));
    }
    // A refused path stays out of the delta, so advance_base leaves its base alone. The difference
    // is found again next time, and the warning returns until the file matches its base.
    if (refusal) d.warnings.push_back("Your change to " + path + " stays on this computer only: " + *refusal + ".");
    else d.files.emplace(path, bytes);
  }
  // Only a sender with full rights can pass on removals. Files in `left_out` are excepted, or one
  // that merely couldn't be collected would be deleted at the partner's. With base a, b, c, files
  // holding a and `left_out` holding b, only c is listed as removed.
  if (full)
    for (const auto& [path, _] : state.base)
      if (!files.count(path) && !left_out.count(path)) d.removed.push_back(path);
  return d;
}

// Moves the base only for paths the delta carries, so refused changes remain outstanding. JSON
// members also keep their text, because role checks need more than a hash to judge what changed.
void advance_base(ExchangeState& state, const Delta& delta) {
  for (const auto& [path, bytes] : delta.files) {
    state.base[path] = sha256_hex(bytes);
    if (path.ends_with(".json")) state.baseText[path] = base_text_of(bytes);
  }
  for (const auto& path : delta.removed) {
    state.base.erase(path);
    state.baseText.erase(path);
  }
  ++state.round;
  state.lastAt = now_millis();
}

namespace {

// Writes the package, then records the exchange; a state that can't be
// saved takes its package with it, so no file goes out that the state does
// not know of.
CloudResult<Made> write_and_record(const fs::path& data, ExchangeState& state, const Delta& d, const Json& meta,
                                   const fs::path& dest, std::uint64_t count) {
  // This must come before advance_base: write_package needs `baseText` as it stood before this
  // delta. Advanced first, the package would carry the new text as its own base, and the
  // receiver's merge could not see what had changed.
  VTRY_ASSIGN(std::uint64_t bytes, write_package(dest, state.baseText, d, meta));
  advance_base(state, d);
  // The caller's `state` has already advanced when saving fails, but both callers drop it on
  // error. The stored record is therefore still the base for the next attempt.
  if (auto saved = save(data, state); !saved) {
    ::unlink(dest.c_str());
    return tl::unexpected(saved.error());
  }
  return Made{state.exchangeId, count, bytes, d.warnings};
}

}  // namespace

// Makes a new exchange with its own id and an empty base, so several people can hold the same book
// with separate progress. All checks on the book, the person and the role come before the package
// is written.
CloudResult<Made> create_invite(const fs::path& library, const fs::path& data, const commands::BookFolder& folderName,
                                const std::string& myName, const std::string& partnerName, const MemberRole& role,
                                const fs::path& dest) {
  if (!folderName.shareable()) return tl::unexpected(err(CloudCode::Error, std::string(commands::kInvalidBookFolder)));
  const Role given = role.role;
  // The partner can't be made owner. Other code relies on this: open_update takes the sender to be
  // the owner whenever this side isn't.
  if (!role.known() || given == Role::Owner)
    return tl::unexpected(err(CloudCode::Error, "Choose what they can do."));
  const fs::path book = library / folderName.name();
  VTRY_ASSIGN(Json manifest, read_manifest_value(book));
  const std::string book_id = text(manifest, "id");
  if (book_id.empty()) return tl::unexpected(err(CloudCode::Error, "This book has no id."));

  // The id comes from the manifest and becomes part of a path, so it is looked up only when it is
  // a plain file name. No record at all lets the invite go on, but one that doesn't parse counts
  // as not being the owner.
  if (is_plain_name(book_id + ".json"))
    if (auto collab = read_file(data / "collab" / (book_id + ".json"))) {
      auto v = json::parse(*collab);
      if (!v || !MemberRole::of(text(*v, "role")).is(Role::Owner))
        return tl::unexpected(err(CloudCode::NotOwner, "Only the person who owns this book can make a file for someone."));
    }
  // A record with another role means the book came here from someone else, since open_first stores
  // the role the sender gave. Such a copy can send updates but can't start a new exchange.
  for (const auto& s : list_for_book(data, book_id))
    if (!s.role.is(Role::Owner))
      return tl::unexpected(
          err(CloudCode::NotOwner, "Only the person who started sharing this book can make a new file for someone."));
  if (text(manifest, "bookType") == "children" && given != Role::Cowriter && given != Role::Viewer)
    return tl::unexpected(err(CloudCode::Error, "In a picture book, people can be co-writers or viewers."));

  VTRY_ASSIGN(auto shared, collect_shared_full(book));
  ExchangeState state;
  state.exchangeId = uuid_v4();
  state.bookId = book_id;
  // `role` is always this side's and `partnerRole` the other's. open_first fills in the same pair
  // from the receiving end, so the two records mirror each other.
  state.role = MemberRole::of(Role::Owner);
  state.partnerRole = role;
  state.partnerName = trim_unicode(partnerName);
  Delta d = delta(shared.files, state, state.role, shared.left_out);
  const Json meta = meta_for(state, d, book_title(book), "invite", myName, partnerName, state.role.name, role.name);
  return write_and_record(data, state, d, meta, dest, d.files.size());
}

// Sends what differs from the base of one existing exchange. Exchanges of the same book with other
// people have their own records and are not moved by this.
CloudResult<Made> export_update(const fs::path& library, const fs::path& data, const commands::BookFolder& folderName,
                                const std::string& exchangeId, const std::string& myName, const fs::path& dest) {
  if (!folderName.shareable()) return tl::unexpected(err(CloudCode::Error, std::string(commands::kInvalidBookFolder)));
  auto state = load(data, exchangeId);
  if (!state) return tl::unexpected(err(CloudCode::NoExchange, "That person isn't on this book any more."));
  const fs::path book = library / folderName.name();
  VTRY_ASSIGN(Json manifest, read_manifest_value(book));
  // The folder is chosen separately from the exchange, so its manifest id must match the record.
  // Another book measured against this base would seem to have nearly everything replaced.
  const Json* id = manifest.is_object() && manifest.contains("id") ? &manifest["id"] : nullptr;
  if (!id || !id->is_string() || id->get<std::string>() != state->bookId)
    return tl::unexpected(err(CloudCode::WrongBook, "That isn't the book this file is for."));
  VTRY_ASSIGN(auto shared, collect_shared_full(book));
  const bool owner = state->role.is(Role::Owner);
  // One side of an exchange is the owner. If that isn't this side, it must be the partner, so the
  // receiver's role follows without being looked up.
  const MemberRole sender = owner ? MemberRole::of(Role::Owner) : state->role;
  const MemberRole receiver = owner ? state->partnerRole : MemberRole::of(Role::Owner);
  Delta d = delta(shared.files, *state, sender, shared.left_out);
  // Changes refused by the sender's role don't count: a delta holding only warnings also ends
  // here, with no package written and the round unchanged.
  if (d.files.empty() && d.removed.empty())
    return tl::unexpected(
        err(CloudCode::NothingNew, "Nothing has changed since the last file, so there is nothing to send yet."));
  const Json meta = meta_for(*state, d, book_title(book), "update", myName, state->partnerName, sender.name, receiver.name);
  // Removals count as changes too: two edited files and one removed give a count of 3.
  return write_and_record(data, *state, d, meta, dest, d.files.size() + d.removed.size());
}

// ---- opening packages ------------------------------------------------------------

std::optional<std::string> find_book(const fs::path& library, const std::string& book_id) {
  // Matches on the manifest id, so a book is found after its folder was renamed. Entries without a
  // readable manifest are passed over, and the first match in directory order wins. A library that
  // can't be listed gives the same answer as a book that isn't there.
  std::error_code ec;
  fs::directory_iterator it(library, ec);
  if (ec) return std::nullopt;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    auto m = read_manifest_value(it->path());
    if (!m || !m->is_object()) continue;
    auto id = m->find("id");
    if (id != m->end() && id->is_string() && id->get_ref<const std::string&>() == book_id)
      return commands::file_name_text(it->path());
  }
  return std::nullopt;
}

CloudResult<Opened> open_file(const fs::path& library, const fs::path& data, const fs::path& path) {
  // The package is unpacked into a working folder of the library, so a new
  // book's files reach it by renames; a folder left by a killed opening is
  // removed at the next start.
  const fs::path staging = library / (".joining-" + uuid_v4());
  if (auto made = create_dirs(staging); !made) return tl::unexpected(error_text(made.error()));
  // Locals are destroyed in reverse order, so `cleanup` removes the folder while this hold still
  // stands. Swapping the two declarations would release the hold first.
  const commands::StagingHold hold(staging);
  // Removes the working folder on each way out, including the early returns inside VTRY. Files
  // already renamed into the library are no longer under it and are not touched.
  struct Cleanup {
    const fs::path& dir;
    ~Cleanup() { remove_quietly(dir); }
  } cleanup{staging};
  VTRY_ASSIGN(Package pkg, read_package(path, staging / "package"));
  const std::string exchange_id = text(pkg.meta, "exchangeId");
  const std::string file_id = text(pkg.meta, "fileId");
  const std::string book_id = text(pkg.meta, "bookId");
  // From the look for its record to the book's arrival, one opening at a time.
  VTRY_ASSIGN(ReceiveLock lock, ReceiveLock::take(data));
  // The record decides, not the kind the package states. An invite opened a second time therefore
  // goes to open_update, which stops it because its file id is already in `seen`.
  if (auto state = load(data, exchange_id)) return open_update(library, data, pkg, std::move(*state), file_id);
  return open_first(library, data, pkg, staging / "book", exchange_id, file_id, book_id);
}

namespace {

// Puts an unpacked file at its shared path in the book, replacing what is
// there in one step. The path was checked when the package was read.
CloudResult<void> place(const fs::path& book, const std::string& path, const Unpacked& entry) {
  // Checked once more at the point where a name from the package is joined to the book folder.
  if (!path_is_safe(path)) return tl::unexpected(error_text(std::string(shared::kUnsafeSharedName)));
  const fs::path target = book / path;
  if (auto made = create_dirs(target.parent_path()); !made) return tl::unexpected(error_text(made.error()));
  // The rename uses up the unpacked file: after this, `entry.file` is gone and only the size and
  // hash in `entry` can still be used. Anything needed from the contents must be read earlier.
  if (::rename(entry.file.c_str(), target.c_str()) != 0) return tl::unexpected(error_text(os_error_text(errno)));
  return {};
}

// Builds the whole book outside the library's list, so a failed step leaves no half-made book
// there. book.json is not placed as a file: its contents arrive through the manifest and
// write_page, which is why the loop skips it.
CloudResult<void> stage_book(const fs::path& book, const Package& pkg, commands::BookManifest& manifest,
                             const Json& book_json) {
  if (auto made = create_dirs(book / commands::kScenesFolder); !made) return tl::unexpected(error_text(made.error()));
  if (auto w = commands::write_manifest_file(book, manifest, commands::Stamp::Keep); !w)
    return tl::unexpected(error_text(w.error()));
  VTRY(write_page(book, book_json));
  for (const auto& [path, entry] : pkg.files)
    if (path != kBookJson) VTRY(place(book, path, entry));
  return {};
}

}  // namespace

// Works in three stages: check the package, read what the record needs, then stage, save and move
// in. `book` is a path in the caller's working folder that stage_book creates.
CloudResult<Opened> open_first(const fs::path& library, const fs::path& data, const Package& pkg, const fs::path& book,
                               const std::string& exchangeId, const std::string& fileId, const std::string& bookId) {
  // Without a record there is no base here, so an update would have nothing to be measured
  // against.
  if (text(pkg.meta, "kind") != "invite")
    return tl::unexpected(err(CloudCode::NeedFirst,
                              "This file continues a book you don't have yet. Open the first file you were sent for "
                              "it before this one."));
  // Reached when the book is here but this exchange is not known. A second copy with the same id
  // would leave find_book with two matches.
  if (find_book(library, bookId)) return tl::unexpected(err(CloudCode::AlreadyHave, "You already have this book on this computer."));
  auto bj = pkg.files.find(std::string(kBookJson));
  if (bj == pkg.files.end()) return tl::unexpected(err(CloudCode::NotAShare, "That file has no book details."));
  // The details are parsed whole; they are held to what a merge would take.
  if (bj->second.size > kEntryReserveLimit)
    return tl::unexpected(err(CloudCode::NotAShare, "That file's book details are damaged."));
  VTRY_ASSIGN(std::string book_json_bytes, read_unpacked(bj->second));
  auto book_json = json::parse(book_json_bytes);
  if (!book_json) return tl::unexpected(err(CloudCode::NotAShare, "That file's book details are damaged."));
  // The fallback stays when the details hold no title or one that isn't a string.
  std::string title = "Untitled";
  if (book_json->is_object() && book_json->contains("title") && (*book_json)["title"].is_string())
    title = clean_title((*book_json)["title"].get<std::string>());
  // A book whose manifest would not read would be invisible in the library.
  auto manifest = received_manifest(*book_json, bookId, title, now_rfc3339());
  if (!manifest) return tl::unexpected(err(CloudCode::NotAShare, "That file's book details are damaged."));

  ExchangeState state;
  state.exchangeId = exchangeId;
  state.bookId = bookId;
  // The package names the role given to this side. The sender is recorded as owner because
  // create_invite lets nobody else make an invite.
  state.role = MemberRole::of(text(pkg.meta, "recipientRole"));
  state.partnerRole = MemberRole::of(Role::Owner);
  state.partnerName = text(pkg.meta, "fromName");
  state.round = round_of(pkg.meta).value_or(1);
  state.lastAt = now_millis();
  // The JSON members' texts are read one at a time, before the files move.
  for (const auto& [path, entry] : pkg.files) {
    // The base starts as exactly what the sender packed, so the first delta from here is measured
    // against what the sender has, not against an empty book.
    state.base[path] = entry.sha256;
    if (path.ends_with(".json")) {
      VTRY_ASSIGN(std::string bytes, read_unpacked(entry));
      state.baseText[path] = base_text_of(bytes);
    }
  }
  // With this id recorded, opening the same file again ends in AlreadyOpened.
  state.seen.push_back(fileId);

  // The working folder holding `book` is the caller's, removed by it.
  VTRY(stage_book(book, pkg, *manifest, *book_json));
  // The state is saved before the book appears, and taken back when the
  // book can't be moved in: neither is ever left without the other.
  VTRY(save(data, state));
  auto folder = move_into_library(library, book, title);
  if (!folder) {
    ::unlink(state_path(data, state.exchangeId).c_str());
    return tl::unexpected(folder.error());
  }
  Opened o;
  o.kind = "new";
  o.folder = *folder;
  o.title = title;
  o.from = state.partnerName;
  o.role = state.role;
  o.warnings = pkg.warnings;
  return o;
}

// Compares three hashes for each path: ours, theirs and the sender's base. With base A, ours A and
// theirs B, B is taken; with ours B as well, only the record moves; with ours C, both changed and
// the contents are merged where possible. `state` is a copy saved once at the end, so an error on
// the way leaves the stored record as it was and the file can be opened again.
CloudResult<Opened> open_update(const fs::path& library, const fs::path& data, const Package& pkg,
                                ExchangeState state, const std::string& fileId) {
  for (const auto& s : state.seen)
    if (s == fileId) return tl::unexpected(err(CloudCode::AlreadyOpened, "You already opened this file."));
  auto folder = find_book(library, state.bookId);
  if (!folder) return tl::unexpected(err(CloudCode::NoBook, "The book this file belongs to isn't on this computer."));
  const fs::path book = library / *folder;

  // The sender's role comes from the record kept here, not from the package's own statement.
  const MemberRole sender = state.role.is(Role::Owner) ? state.partnerRole : MemberRole::of(Role::Owner);
  const bool full = may_change_everything(sender.role);
  VTRY_ASSIGN(auto ours_set, collect_shared_full(book));
  const SharedSet& ours = ours_set.files;
  // Used only to find scene titles for the conflict list. Details that don't parse leave it empty
  // and don't stop the opening.
  std::optional<Json> our_book;
  if (auto b = ours.find(std::string(kBookJson)); b != ours.end())
    if (auto v = json::parse(b->second)) our_book = std::move(*v);

  Opened o;
  o.kind = "merged";
  o.folder = *folder;
  o.from = state.partnerName;
  o.role = state.role;
  o.warnings = pkg.warnings;

  // The change set: the partner's version of each path (unpacked on disk),
  // none for a removal.
  std::map<std::string, const Unpacked*> changes;
  // The map points into `pkg.files`, so `pkg` must outlive it. A null pointer means removal, and
  // since removals are added afterwards, a path listed both ways ends as a removal.
  for (const auto& [path, entry] : pkg.files) changes[path] = &entry;
  if (pkg.meta.contains("removed") && pkg.meta["removed"].is_array())
    for (const auto& r : pkg.meta["removed"]) {
      if (!r.is_string()) continue;
      const std::string path = r.get<std::string>();
      if (!path_is_safe(path)) continue;
      if (!path_collectable(path)) {
        o.warnings.push_back("A file named " + path + " wasn't taken: a shared book never holds it.");
        continue;
      }
      changes[path] = nullptr;
    }

  const Json base_hashes = pkg.meta.contains("baseHashes") && pkg.meta["baseHashes"].is_object()
                               ? pkg.meta["baseHashes"]
                               : Json::object();
  // No file gives no hash, so two absent files compare equal and an absent one differs from each
  // present one. The comparisons below need no separate case for that.
  auto hash_of = [](const std::optional<std::string>& b) { return b ? std::optional(sha256_hex(*b)) : std::nullopt; };
  auto write = [&](const std::string& path, std::string_view bytes) { return write_shared(book, path, bytes); };
  // Takes the partner's version as it came: JSON members from their bytes
  // (book.json is merged into the manifest), every other file by a rename of
  // its unpacked copy.
  auto take = [&](const std::string& path, const Unpacked& entry,
                  const std::optional<std::string>& bytes) -> CloudResult<void> {
    if (bytes) return write(path, *bytes);
    if (path == kBookJson) {
      VTRY_ASSIGN(std::string read, read_unpacked(entry));
      return write(path, read);
    }
    return place(book, path, entry);
  };
  // Only warns. The caller then skips `record`, so the base for that path doesn't move.
  auto refuse = [&](const std::string& path, const std::string& why) {
    o.warnings.push_back("A change to " + path + " wasn't taken: " + why + ".");
  };
  // The book's details the change would leave; ones that no longer read as
  // a book are not written.
  auto book_json_fits = [&](const std::string& bytes) {
    auto manifest = read_manifest_value(book);
    auto received = json::parse(bytes);
    return manifest && received && reads_as_manifest(manifest_with_book_json(*manifest, *received));
  };
  constexpr const char* kUnreadable = "its book details can't be read as a book";

  // The base moves to the partner's version of every path recorded.
  auto record = [&](const std::string& path, const Unpacked* entry,
                    const std::optional<std::string>& bytes) -> CloudResult<void> {
    // Forgetting the path means that a copy still kept here counts as new in the next delta.
    if (!entry) {
      state.base.erase(path);
      state.baseText.erase(path);
      return {};
    }
    state.base[path] = entry->sha256;
    if (!path.ends_with(".json")) return {};
    if (bytes) {
      state.baseText[path] = base_text_of(*bytes);
      return {};
    }
    // Reached for a JSON member above the size limit that equals ours: it was never loaded, but
    // its hash matched. Nothing has moved it, so its text can still be read from the working
    // folder.
    VTRY_ASSIGN(std::string read, read_unpacked(*entry));
    state.baseText[path] = base_text_of(read);
    return {};
  };

  for (const auto& [path, their_entry] : changes) {
    // The partner's JSON members are read whole, one at a time, when they
    // are small enough to be judged or merged; other files stay on disk.
    std::optional<std::string> theirs;
    if (their_entry && path.ends_with(".json") && their_entry->size <= kEntryReserveLimit) {
      VTRY_ASSIGN(theirs, read_unpacked(*their_entry));
    }
    const std::optional<std::string> their_hash =
        their_entry ? std::optional<std::string>(their_entry->sha256) : std::nullopt;
    const auto our_it = ours.find(path);
    const std::optional<std::string> our_bytes =
        our_it == ours.end() ? std::nullopt : std::optional<std::string>(our_it->second);
    // Must come before the hashes are compared. The path is missing from `ours`, so it would look
    // deleted here and the partner's version could replace a file that still exists.
    if (ours_set.left_out.count(path)) {
      refuse(path, "your copy couldn't be read just now");
      continue;
    }
    const auto our_hash = hash_of(our_bytes);
    // Both sides already agree, or both removed the file. No role check is needed as nothing in
    // the book changes, and neither counter rises.
    if (our_hash == their_hash) {
      VTRY(record(path, their_entry, theirs));
      continue;
    }
    // Comes after the equality test, since an equal file of any size needs no merge. Beyond this
    // point a JSON member that is present has its bytes in `theirs`, which the dereferences below
    // depend on.
    if (their_entry && path.ends_with(".json") && their_entry->size > kEntryReserveLimit) {
      refuse(path, "it is larger than Vernaco will merge");
      continue;
    }
    // The partner's role is judged against the base this side keeps, never
    // against one the package brings: a package can't vouch for itself.
    std::optional<Json> kept_base;
    if (auto t = state.baseText.find(path); t != state.baseText.end()) kept_base = parse_or_null(t->second);
    // What the sender last shared decides who changed what, and is the base
    // of the merge: when both sides sent packages at the same time, each
    // side's own base has already moved to what it sent.
    std::optional<std::string> base_hash;
    if (auto h = base_hashes.find(path); h != base_hashes.end() && h->is_string()) base_hash = h->get<std::string>();
    std::optional<Json> base_doc;
    // When the package brings no earlier text, `base_doc` stays empty and the merge functions are
    // told there is no base.
    if (auto b = pkg.bases.find(path); b != pkg.bases.end()) {
      VTRY_ASSIGN(std::string base_bytes, read_unpacked(b->second));
      base_doc = parse_or_null(base_bytes);
    }

    Refusal refusal = path_allowed(sender, path);
    if (!refusal && !full) {
      // Mirrors delta, which lists removals only for a sender with full rights.
      if (!their_entry) refusal = "it removed a file";
      else if (commands::is_scene_entry(path)) refusal = scene_change_allowed(sender.role, kept_base, parse_or_null(*theirs));
    }
    if (refusal) {
      // A refused change to the book details is dropped without a warning when same_but_for_page
      // finds nothing else different from the base kept here.
      const bool page_only = path == kBookJson && kept_base && theirs && same_but_for_page(*kept_base, parse_or_null(*theirs));
      if (!page_only) refuse(path, *refusal);
      continue;
    }

    // Also covers a file new to both: no base and no copy here are both empty, so the partner's is
    // taken. If the package gives no base hash for a path that exists here, the two differ and it
    // is treated as changed on both sides.
    if (our_hash == base_hash) {
      // Only the partner changed it.
      if (their_entry) {
        if (path == kBookJson && !book_json_fits(*theirs)) {
          refuse(path, kUnreadable);
          continue;
        }
        // The version about to be replaced is archived first; after `take` it would be gone from
        // the book.
        if (commands::is_scene_entry(path) && our_bytes) archive_scene(book, path, *our_bytes);
        VTRY(take(path, *their_entry, theirs));
      } else {
        // Never removed without a copy: a file that can't be kept stays.
        if (path != kBookJson && (!our_bytes || keep_removed(book, path, *our_bytes))) ::unlink((book / path).c_str());
      }
      ++o.taken;
      VTRY(record(path, their_entry, theirs));
      continue;
    }
    if (!our_bytes && their_entry) {
      if (path == kBookJson && !book_json_fits(*theirs)) {
        refuse(path, kUnreadable);
        continue;
      }
      VTRY(take(path, *their_entry, theirs));  // deleted here, changed there: it comes back
      ++o.taken;
      VTRY(record(path, their_entry, theirs));
      continue;
    }
    // The counterpart of the case above: an edit outranks a removal on either side. As the path
    // leaves the base, our copy counts as new in the next delta.
    if (!their_entry) {  // changed here, removed there: ours stays
      VTRY(record(path, their_entry, theirs));
      continue;
    }

    // Both changed it: merge three ways.
    const bool mergeable = commands::is_scene_entry(path) || path == kBookJson || path == commands::kBookCommentsFile || path == commands::kPictureBookFile;
    // Ours stays while the base moves to theirs. With base A, ours C and theirs B, B is recorded,
    // so the next delta here finds C changed against B and offers it to the partner.
    if (!mergeable) {
      o.warnings.push_back(path + " was changed by both of you; yours was kept.");
      ++o.merged;
      VTRY(record(path, their_entry, theirs));
      continue;
    }
    auto our_doc = parse_member(*our_bytes);
    auto their_doc = parse_member(*theirs);
    // Both sides must parse, or a damaged one would be merged as though its content had been
    // deleted. The file here is left untouched.
    if (!their_doc || !our_doc) {
      refuse(path, !their_doc ? their_doc.error() : "your copy couldn't be read, so it was kept as it is");
      continue;
    }
    Json merged;
    if (commands::is_scene_entry(path)) {
      auto m = merge_scene(base_doc, *our_doc, *their_doc);
      // On a conflict the partner's scene is archived here and ours further down, so both full
      // versions remain beside the merged one.
      if (m.conflict) {
        archive_scene(book, path, *theirs);
        o.conflicts.push_back(scene_title(our_book ? &*our_book : nullptr, path));
      }
      merged = std::move(m.scene);
    } else if (path == kBookJson) {
      merged = merge_book(base_doc, *our_doc, *their_doc);
    } else if (path == commands::kBookCommentsFile) {
      merged = merge_comments(base_doc, *our_doc, *their_doc);
    } else {
      merged = merge_layout(base_doc, *our_doc, *their_doc);
    }
    const std::string bytes = json::write_compact(merged);
    // Two sets of details that read well separately can still combine into one that doesn't, so
    // the result is tested before anything is written.
    if (path == kBookJson && !book_json_fits(bytes)) {
      refuse(path, kUnreadable);
      continue;
    }
    if (commands::is_scene_entry(path)) archive_scene(book, path, *our_bytes);
    VTRY(write(path, bytes));
    ++o.merged;
    // Records the partner's version, not the merged text. Where the two differ, the merged result
    // shows up as a change in the next delta and so reaches the partner.
    VTRY(record(path, their_entry, theirs));
  }

  // The round never goes back: with 4 here, a package at 6 moves it to 6 and one at 2 leaves 4. A
  // package without a usable round changes nothing.
  if (auto r = round_of(pkg.meta); r && *r > state.round) state.round = *r;
  state.lastAt = now_millis();
  state.seen.push_back(fileId);
  // Fills a gap only: a name already recorded for the partner is not replaced by the one they use
  // for themselves.
  if (state.partnerName.empty()) state.partnerName = text(pkg.meta, "fromName");
  VTRY(save(data, state));
  // Read after the changes are in, so a title the partner changed is the one reported.
  o.title = book_title(book);
  return o;
}

// ---- commands -----------------------------------------------------------------------

namespace {

// The folders are found before guarded is entered, so a failure there returns without waiting for
// the lock. The lambda may hold references to these parameters because guarded returns only once
// the work has its result.
CloudResult<Made> create_command(AppHandle& app, commands::BookFolder folderName, std::string myName, std::string partnerName,
                                 MemberRole role, std::string dest) {
  VTRY_ASSIGN(auto d, dirs(app));
  return guarded([&] { return create_invite(d.library, d.data, folderName, myName, partnerName, role, dest); });
}

CloudResult<Made> update_command(AppHandle& app, commands::BookFolder folderName, std::string exchangeId, std::string myName,
                                 std::string dest) {
  VTRY_ASSIGN(auto d, dirs(app));
  return guarded([&] { return export_update(d.library, d.data, folderName, exchangeId, myName, dest); });
}

CloudResult<Opened> open_command(AppHandle& app, std::string path) {
  VTRY_ASSIGN(auto d, dirs(app));
  return guarded([&] { return open_file(d.library, d.data, path); });
}

// A namespace-scope object, so its constructor runs during static initialisation and no other code
// needs to name it.
const ipc::ModuleRegistrar exchange_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  // The Arg entries follow the order of create_command's parameters after the app handle. Four of
  // them are plain strings or convert alike, so two swapped strings would still compile.
  t.push_back(command("exchange_create", Mode::Async, &create_command, App{}, Arg<commands::BookFolder>("folderName"),
                      Arg<std::string>("myName"), Arg<std::string>("partnerName"), Arg<MemberRole>("role"),
                      Arg<std::string>("dest")));
  t.push_back(command("exchange_update", Mode::Async, &update_command, App{}, Arg<commands::BookFolder>("folderName"),
                      Arg<std::string>("exchangeId"), Arg<std::string>("myName"), Arg<std::string>("dest")));
  t.push_back(command("exchange_open", Mode::Async, &open_command, App{}, Arg<std::string>("path")));
});

}  // namespace

}  // namespace vernaco::cloud::exchange
