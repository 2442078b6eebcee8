/*
 * Keeps each exchange as one JSON record under the data folder and offers the interface two
 * commands on them: listing a book's partners and forgetting an exchange. Records are found by id
 * through load, or by walking the folder in list_for_book, and both go through read_state. Nothing
 * is cached between calls, so the files on disk are the shared state and save replaces a record
 * whole. Both commands first ask dirs for the library and data folders, then work on plain paths.
 */
#include "cloud/exchange/state.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cloud/shared/roles.hpp"
#include "commands/project_names.hpp"
#include "core/fs_util.hpp"
#include "core/utf8.hpp"
#include "ipc/modules.hpp"

namespace vernaco::cloud::exchange {

using shared::CloudResult;
using shared::error_text;
using shared::read_manifest_value;
using shared::Role;

using json::field;

// The quoted names are the keys on disk. Renaming one makes existing records fail to parse, and
// read_state then reports them as no state at all.
const json::RecordDef<ExchangeState>& ExchangeState::record_def() {
  using S = ExchangeState;
  // Every key but lastAt is required; lastAt is written as null when absent.
  static const json::RecordDef<S> def{"ExchangeState",
                                      {field("exchangeId", &S::exchangeId), field("bookId", &S::bookId),
                                       field("role", &S::role), field("partnerRole", &S::partnerRole),
                                       field("partnerName", &S::partnerName), field("round", &S::round),
                                       field("lastAt", &S::lastAt), field("base", &S::base),
                                       field("baseText", &S::baseText), field("seen", &S::seen)}};
  return def;
}

const json::RecordDef<Partner>& Partner::record_def() {
  using P = Partner;
  static const json::RecordDef<P> def{"Partner",
                                      {field("exchangeId", &P::exchangeId), field("name", &P::name),
                                       field("theirRole", &P::theirRole), field("round", &P::round),
                                       field("lastAt", &P::lastAt)}};
  return def;
}

// An empty id passes, because the loop finds nothing to refuse; a caller that needs a real id
// tests for empty as well, as save does. Dots and slashes are refused, which keeps an id a single
// plain file name.
bool is_exchange_id(std::string_view id) {
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

CloudResult<ExchangeDirs> dirs(AppHandle& app) {
  auto root = tamsu_root_dir(app);
  if (!root) return tl::unexpected(error_text(root.error()));
  auto data = app.app_data_dir();
  if (!data) return tl::unexpected(error_text(data.error()));
  return ExchangeDirs{std::move(*root), std::move(*data)};
}

// Builds the path without checking the id, so the id has to pass is_exchange_id first. For
// example, "ab-1" gives "exchange/ab-1.json" under the data folder.
fs::path state_path(const fs::path& data, std::string_view exchange_id) {
  return data / "exchange" / (std::string(exchange_id) + ".json");
}

namespace {

// A failed read and a failed parse both end as nullopt, so list_for_book can pass over a stray or
// damaged file and still list the rest.
std::optional<ExchangeState> read_state(const fs::path& file) {
  auto bytes = read_file(file);
  if (!bytes) return std::nullopt;
  auto s = json::from_text<ExchangeState>(*bytes);
  if (!s) return std::nullopt;
  return std::move(*s);
}

}  // namespace

std::optional<ExchangeState> load(const fs::path& data, std::string_view exchange_id) {
  // Checked before the path is built, so an id with a slash in it never reaches the disk.
  if (!is_exchange_id(exchange_id)) return std::nullopt;
  return read_state(state_path(data, exchange_id));
}

CloudResult<void> save(const fs::path& data, const ExchangeState& state) {
  // The file is named after the state's own id, which must stay a plain name.
  if (!is_exchange_id(state.exchangeId) || state.exchangeId.empty())
    return tl::unexpected(error_text("That exchange has an id that isn't allowed."));
  // The folder is made first, since the first exchange to be saved may find none.
  if (auto made = create_dirs(data / "exchange"); !made) return tl::unexpected(error_text(made.error()));
  if (auto w = atomic_write_text(state_path(data, state.exchangeId), json::to_pretty(state)); !w)
    return tl::unexpected(error_text(w.error()));
  return {};
}

std::vector<ExchangeState> list_for_book(const fs::path& data, std::string_view book_id) {
  std::vector<ExchangeState> out;
  std::error_code ec;
  fs::directory_iterator it(data / "exchange", ec);
  // A folder that is missing or can't be opened reads as no exchanges, not as an error.
  if (ec) return out;
  // The error_code form of increment doesn't throw when the folder can't be read further; the
  // states gathered so far are still returned.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    auto s = read_state(it->path());
    if (s && s->bookId == book_id) out.push_back(std::move(*s));
  }
  // Directory order is unspecified, so the list is sorted to look the same on each call. Names
  // compare byte by byte ("Zoe" comes before "ana"), and two partners with the same name are
  // ordered by exchange id.
  std::stable_sort(out.begin(), out.end(), [](const ExchangeState& a, const ExchangeState& b) {
    if (a.partnerName != b.partnerName) return a.partnerName < b.partnerName;
    return a.exchangeId < b.exchangeId;
  });
  return out;
}

std::vector<Partner> partners(const std::vector<ExchangeState>& states) {
  std::vector<Partner> out;
  // When this side is the owner, the partner has the recorded partnerRole. Otherwise the partner
  // is shown as the owner, whatever partnerRole holds.
  for (const auto& s : states)
    out.push_back(Partner{s.exchangeId, s.partnerName, s.role.is(Role::Owner) ? s.partnerRole : MemberRole::of(Role::Owner), s.round, s.lastAt});
  return out;
}

std::string base_text_of(std::string_view bytes) { return lossy_utf8(bytes, Lossy::EachByte); }

CloudResult<std::vector<Partner>> exchange_partners(AppHandle& app, const commands::BookFolder& folderName) {
  VTRY_ASSIGN(auto d, dirs(app));
  // The folder name comes from the interface: one plain name, like every
  // other command that takes it.
  auto book = folderName.in(d.library);
  if (!book) return tl::unexpected(error_text(book.error()));
  VTRY_ASSIGN(Json manifest, read_manifest_value(*book));
  // Stays empty when the manifest has no text id; list_for_book then matches nothing but states
  // whose bookId is empty too.
  std::string id;
  if (manifest.is_object() && manifest.contains("id") && manifest["id"].is_string()) id = manifest["id"].get<std::string>();
  return partners(list_for_book(d.data, id));
}

CloudResult<void> exchange_remove(AppHandle& app, std::string_view exchangeId) {
  VTRY_ASSIGN(auto d, dirs(app));
  // Also serves as the id check: the path below is built from an id that load accepted. An
  // exchange that can't be loaded counts as already gone, so removing twice succeeds.
  if (!load(d.data, exchangeId)) return {};
  // ENOENT means the file vanished after load read it, which is the result asked for.
  if (::unlink(state_path(d.data, exchangeId).c_str()) != 0 && errno != ENOENT)
    return tl::unexpected(error_text(os_error_text(errno)));
  return {};
}

namespace {

CloudResult<std::vector<Partner>> partners_command(AppHandle& app, commands::BookFolder folderName) {
  return exchange_partners(app, folderName);
}
CloudResult<void> remove_command(AppHandle& app, std::string exchangeId) { return exchange_remove(app, exchangeId); }

// Built during static initialization. The command and argument names are what callers use, so
// changing one here means changing it there.
const ipc::ModuleRegistrar state_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("exchange_partners", Mode::Blocking, &partners_command, App{}, Arg<commands::BookFolder>("folderName")));
  t.push_back(command("exchange_remove", Mode::Blocking, &remove_command, App{}, Arg<std::string>("exchangeId")));
});

}  // namespace

}  // namespace vernaco::cloud::exchange
