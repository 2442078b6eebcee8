/*
 * Writes and reads a share package as one zip, with the contents of its entries held in memory.
 * Going out, meta_for describes a Delta, and write_package stores that description, the changed
 * files and their last shared versions in a temporary file that it renames into place. Coming in,
 * read_package walks the archive once, sorts entries by name into metadata, files and bases, and
 * checks the format and ids after the walk. A Package is therefore returned just when the whole
 * walk and those checks succeed.
 */
#include "cloud/exchange_package.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cloud/api.hpp"
#include "cloud/crypto.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/zip.hpp"

namespace vernaco::cloud {

using crypto::sha256_hex;

namespace {

constexpr std::string_view kNotAShare = "That isn't a Vernaco shared-book file.";
constexpr std::string_view kDamaged = "That file's details are damaged.";
// This is also the furthest an entry can run past its declared size, or the package past its
// total, before read_package stops: 262,144 bytes.
constexpr std::size_t kReadChunk = 256 * 1024;

CloudError io(Error e) { return api::from_text(std::move(e)); }

Status write_entry(ZipWriter& zip, const std::string& name, std::string_view bytes) {
  // The size is declared ahead of the bytes and must match them, because read_package refuses an
  // entry that holds more than it declared.
  VTRY(zip.begin(name, static_cast<std::int64_t>(bytes.size())));
  return zip.data(bytes.data(), bytes.size());
}

Status write_entries(int fd, const std::map<std::string, std::string>& bases, const Delta& delta, const Json& meta) {
  ZipWriter zip(fd);
  VTRY(zip.open());
  // The metadata goes first because read_package walks in order: it has to know that a package is
  // an invite before it meets a "base/" entry it can skip.
  VTRY(write_entry(zip, "exchange.json", json::write_pretty(meta)));
  for (const auto& [path, bytes] : delta.files) {
    VTRY(write_entry(zip, "files/" + path, bytes));
    // A path without an entry in bases, such as a file new to the exchange, is sent without a
    // base.
    if (auto b = bases.find(path); b != bases.end()) VTRY(write_entry(zip, "base/" + path, b->second));
  }
  // A removed path has no "files/" entry, but its base still travels, so the other side gets the
  // version the removal started from.
  for (const auto& path : delta.removed)
    if (auto b = bases.find(path); b != bases.end()) VTRY(write_entry(zip, "base/" + path, b->second));
  // Closing finishes the archive, so the sync has to come after it. Both happen before
  // write_package renames the file, so the final name doesn't come to stand for data still
  // unwritten.
  VTRY(zip.close());
  if (::fsync(fd) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

CloudError err(CloudCode code, std::string message) { return CloudError::make(code, std::move(message)); }

// A missing key, a value that isn't text and metadata that isn't an object all give the same empty
// string, so read_package can test its ids for empty alone.
std::string text(const Json& meta, std::string_view key) {
  if (!meta.is_object()) return {};
  auto it = meta.find(std::string(key));
  if (it == meta.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

Json meta_for(const ExchangeState& state, const Delta& delta, const std::string& title, const std::string& kind,
              const std::string& fromName, const std::string& toName, const std::string& senderRole,
              const std::string& recipientRole) {
  Json hashes = Json::object();
  // A path not in the state's base gets null instead of a hash. With only "a" in the base and both
  // "a" and "b" in the delta, baseHashes holds the hash of "a" and null for "b".
  auto base_of = [&](const std::string& path) {
    auto it = state.base.find(path);
    return it == state.base.end() ? Json(nullptr) : Json(it->second);
  };
  for (const auto& [path, _] : delta.files) hashes[path] = base_of(path);
  for (const auto& path : delta.removed) hashes[path] = base_of(path);
  Json meta = Json::object();
  meta["appVersion"] = std::string(kAppVersion);
  meta["baseHashes"] = std::move(hashes);
  meta["bookId"] = state.bookId;
  meta["createdAt"] = now_rfc3339();
  meta["exchangeId"] = state.exchangeId;
  // New on each call, so two packages made from the same state can still be told apart.
  meta["fileId"] = uuid_v4();
  meta["format"] = std::uint64_t{1};
  meta["fromName"] = fromName;
  meta["kind"] = kind;
  meta["recipientRole"] = recipientRole;
  meta["removed"] = delta.removed;
  // The package carries the next number, 4 for a state at round 3. The state is const here, so
  // storing the new round is left to the caller.
  meta["round"] = static_cast<std::uint32_t>(state.round + 1u);
  meta["senderRole"] = senderRole;
  meta["title"] = title;
  meta["toName"] = toName;
  return meta;
}

CloudResult<std::uint64_t> write_package(const fs::path& dest, const std::map<std::string, std::string>& bases,
                                         const Delta& delta, const Json& meta) {
  // The temporary file sits in the destination's own folder, since rename can't cross file
  // systems. "Book.vernacoshare" is written as "Book.vernacoshare.part".
  fs::path tmp = dest;
  tmp.replace_extension(".vernacoshare.part");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return tl::unexpected(io(os_error_text(errno)));
  Status written = write_entries(fd, bases, delta, meta);
  // close can report a write error that came late, so its result counts too, but it doesn't
  // replace an earlier error.
  if (::close(fd) != 0 && written) written = fail(os_error_text(errno));
  if (!written) {
    ::unlink(tmp.c_str());
    return tl::unexpected(io(written.error()));
  }
  // rename replaces an existing destination in one step, so there is never
  // a moment with neither the old nor the new package.
  if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    const int e = errno;
    ::unlink(tmp.c_str());
    return tl::unexpected(io(os_error_text(e)));
  }
  // The package is already in place here, so failing to read its size gives 0 and not an error.
  std::error_code ec;
  const auto size = fs::file_size(dest, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

bool path_collectable(std::string_view path) {
  if (!path_is_safe(path)) return false;
  if (path == kBookJson || path == commands::kBookCommentsFile || path == commands::kPictureBookFile) return true;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so name is then the whole path.
  const auto slash = path.rfind('/');
  const std::string_view name = path.substr(slash + 1);
  if (name.empty() || name.starts_with(".") || name.ends_with(".part")) return false;
  // The added "/" keeps a folder whose name merely begins the same way from matching. Scenes must
  // have the item extension, the manuscript folder takes any name that got this far, and paths
  // elsewhere are refused.
  if (path.starts_with(std::string(commands::kScenesFolder) + "/")) return name.ends_with(commands::kItemExtension);
  return path.starts_with(std::string(commands::kManuscriptFolder) + "/");
}

std::string clean_title(std::string_view title) {
  std::string out(title);
  // The cast matters where char is signed: the UTF-8 byte 0xC3 would read as -61, fall below 0x20
  // and be blanked. Each replacement is one byte for one, so the length stays the same.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

CloudResult<Package> read_package(const fs::path& path) {
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return tl::unexpected(err(CloudCode::Unreadable, "Vernaco couldn't open that file."));
    ::close(fd);
  }
  auto zip = ZipReader::open(path);
  if (!zip) {
    if (zip.error().open_failed) return tl::unexpected(err(CloudCode::Unreadable, "Vernaco couldn't open that file."));
    return tl::unexpected(err(CloudCode::NotAShare, std::string(kNotAShare)));
  }
  Package pkg;
  bool have_meta = false;
  // Two totals against one limit: declared adds up what entries claim and can refuse before
  // inflating, while actual counts the bytes really read and covers claims that are too low or
  // absent.
  std::uint64_t declared = 0, actual = 0;
  std::vector<char> chunk(kReadChunk);
  for (bool first = true;; first = false) {
    auto more = zip->next();
    if (!more) {
      // A file that is not a zip at all fails on its first entry.
      if (first) return tl::unexpected(err(CloudCode::NotAShare, std::string(kNotAShare)));
      return tl::unexpected(io(more.error()));
    }
    if (!*more) break;
    const std::string name = zip->name();
    if (name.ends_with("/") || name.ends_with("\\")) continue;
    const std::int64_t size = zip->size();
    // A negative size adds nothing here, leaving that entry to the actual total. The sum can't
    // wrap, because it is checked after each addition and one size is below 2^63.
    declared += size > 0 ? static_cast<std::uint64_t>(size) : 0;
    if (declared > kPackageUnpackLimit)
      return tl::unexpected(err(CloudCode::TooBig, "That file is larger than Vernaco will unpack."));

    const bool is_meta = name == "exchange.json";
    const bool is_file = name.starts_with("files/");
    const bool is_base = name.starts_with("base/");
    if (!is_meta && !is_file && !is_base) continue;
    // 6 and 5 are the lengths of "files/" and "base/", so "files/a/b.json" gives "a/b.json".
    const std::string rel = is_file ? name.substr(6) : is_base ? name.substr(5) : std::string();
    if (is_file && !path_is_safe(rel))
      return tl::unexpected(err(CloudCode::NotAShare, "That file contains a name that isn't allowed."));
    // An unsafe base name costs just that entry, while an unsafe file name above refuses the whole
    // package.
    if (is_base && !path_is_safe(rel)) continue;
    // An invite's book is its files alone; its bases are never read.
    if (is_base && have_meta && text(pkg.meta, "kind") == "invite") continue;

    // The declared size only guides the reservation; what counts is what
    // the entry really holds, bounded by the same total.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size > 0 ? size : 0, kEntryReserveLimit)));
    std::uint64_t entry = 0;
    for (;;) {
      auto n = zip->read(chunk.data(), chunk.size());
      if (!n) return tl::unexpected(io(n.error()));
      if (*n == 0) break;
      // An entry holding more than it declared is damaged: stopped at the
      // first chunk past its size, not read to its end.
      entry += *n;
      if (size >= 0 && entry > static_cast<std::uint64_t>(size))
        return tl::unexpected(err(CloudCode::NotAShare, std::string(kDamaged)));
      actual += *n;
      if (actual > kPackageUnpackLimit)
        return tl::unexpected(err(CloudCode::TooBig, "That file is larger than Vernaco will unpack."));
      bytes.append(chunk.data(), *n);
    }
    if (is_meta) {
      auto v = json::parse(bytes);
      if (!v) return tl::unexpected(err(CloudCode::NotAShare, std::string(kDamaged)));
      // A second "exchange.json" replaces the first, which is why format and ids are checked after
      // the loop.
      pkg.meta = std::move(*v);
      have_meta = true;
    } else if (!path_collectable(rel)) {
      // Only a dropped file is worth a warning; a base that no book could hold is dropped
      // silently.
      if (is_file) pkg.warnings.push_back("A file named " + rel + " wasn't taken: a shared book never holds it.");
    } else if (is_file) {
      pkg.files[rel] = std::move(bytes);
    } else {
      pkg.bases[rel] = std::move(bytes);
    }
  }
  if (!have_meta) return tl::unexpected(err(CloudCode::NotAShare, std::string(kNotAShare)));
  // A format that is missing or isn't an integer gets the same answer as a number other than 1.
  const Json* format = pkg.meta.is_object() && pkg.meta.contains("format") ? &pkg.meta["format"] : nullptr;
  if (!format || !format->is_number_integer() || !json::strict_equal(*format, Json(1)))
    return tl::unexpected(
        err(CloudCode::NewerFormat, "That file was made by a newer version of Vernaco. Update Vernaco and try again."));
  // is_exchange_id accepts an empty string, so emptiness is tested separately. The file id only
  // has to be present; its characters aren't checked.
  const std::string exchange_id = text(pkg.meta, "exchangeId");
  const std::string file_id = text(pkg.meta, "fileId");
  const std::string book_id = text(pkg.meta, "bookId");
  // The book id names the book in every later package and in the library:
  // it is held to the same characters as the exchange id.
  if (exchange_id.empty() || file_id.empty() || book_id.empty() || !is_exchange_id(exchange_id) ||
      !is_exchange_id(book_id))
    return tl::unexpected(err(CloudCode::NotAShare, std::string(kDamaged)));
  return pkg;
}

}  // namespace vernaco::cloud
