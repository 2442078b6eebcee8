#include "cloud/exchange/package.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

#include "cloud/api.hpp"
#include "cloud/crypto.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/zip.hpp"

namespace vernaco::cloud::exchange {

using shared::CloudResult;
using shared::kBookJson;
using shared::path_is_safe;

using crypto::sha256_hex;

namespace {

constexpr std::string_view kNotAShare = "That isn't a Vernaco shared-book file.";
constexpr std::string_view kDamaged = "That file's details are damaged.";
constexpr std::size_t kReadChunk = 256 * 1024;

CloudError io(Error e) { return api::from_text(std::move(e)); }

Status write_entry(ZipWriter& zip, const std::string& name, std::string_view bytes) {
  VTRY(zip.begin(name, static_cast<std::int64_t>(bytes.size())));
  return zip.data(bytes.data(), bytes.size());
}

Status write_entries(int fd, const std::map<std::string, std::string>& bases, const Delta& delta, const Json& meta) {
  ZipWriter zip(fd);
  VTRY(zip.open());
  VTRY(write_entry(zip, "exchange.json", json::write_pretty(meta)));
  for (const auto& [path, bytes] : delta.files) {
    VTRY(write_entry(zip, "files/" + path, bytes));
    if (auto b = bases.find(path); b != bases.end()) VTRY(write_entry(zip, "base/" + path, b->second));
  }
  for (const auto& path : delta.removed)
    if (auto b = bases.find(path); b != bases.end()) VTRY(write_entry(zip, "base/" + path, b->second));
  VTRY(zip.close());
  if (::fsync(fd) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

CloudError err(CloudCode code, std::string message) { return CloudError::make(code, std::move(message)); }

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
  meta["fileId"] = uuid_v4();
  meta["format"] = std::uint64_t{1};
  meta["fromName"] = fromName;
  meta["kind"] = kind;
  meta["recipientRole"] = recipientRole;
  meta["removed"] = delta.removed;
  meta["round"] = static_cast<std::uint32_t>(state.round + 1u);
  meta["senderRole"] = senderRole;
  meta["title"] = title;
  meta["toName"] = toName;
  return meta;
}

CloudResult<std::uint64_t> write_package(const fs::path& dest, const std::map<std::string, std::string>& bases,
                                         const Delta& delta, const Json& meta) {
  fs::path tmp = dest;
  tmp.replace_extension(".vernacoshare.part");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return tl::unexpected(io(os_error_text(errno)));
  Status written = write_entries(fd, bases, delta, meta);
  if (::close(fd) != 0 && written) written = fail(os_error_text(errno));
  if (!written) {
    ::unlink(tmp.c_str());
    return tl::unexpected(io(written.error()));
  }
  // rename replaces an existing destination in one step, so there is never
  // a moment with neither the old nor the new package.
  if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return tl::unexpected(io(os_error_text(e)));
  }
  std::error_code ec;
  const auto size = fs::file_size(dest, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

bool path_collectable(std::string_view path) {
  if (!path_is_safe(path)) return false;
  if (path == kBookJson || path == commands::kBookCommentsFile || path == commands::kPictureBookFile) return true;
  const auto slash = path.rfind('/');
  const std::string_view name = path.substr(slash + 1);
  if (name.empty() || name.starts_with(".") || name.ends_with(".part")) return false;
  if (path.starts_with(std::string(commands::kScenesFolder) + "/")) return name.ends_with(commands::kItemExtension);
  return path.starts_with(std::string(commands::kManuscriptFolder) + "/");
}

std::string clean_title(std::string_view title) {
  std::string out(title);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

namespace {

constexpr std::string_view kTooBig = "That file is larger than Vernaco will unpack.";

// SHA-256 over bytes that arrive in pieces.
class Sha256Stream {
 public:
  Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
  }
  ~Sha256Stream() { EVP_MD_CTX_free(ctx_); }
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void add(const char* p, std::size_t n) { EVP_DigestUpdate(ctx_, p, n); }
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, md, &len);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
      out += kDigits[md[i] >> 4];
      out += kDigits[md[i] & 15];
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Where one archive is in its walk: what its entries have held so far.
struct Walk {
  ZipReader zip;
  std::uint64_t actual = 0;
  std::vector<char> chunk = std::vector<char>(kReadChunk);
};

CloudResult<ZipReader> open_archive(const fs::path& path) {
  auto zip = ZipReader::open(path);
  if (!zip) {
    if (zip.error().open_failed) return tl::unexpected(err(CloudCode::Unreadable, "Vernaco couldn't open that file."));
    return tl::unexpected(err(CloudCode::NotAShare, std::string(kNotAShare)));
  }
  return std::move(*zip);
}

// Reads the current entry in chunks, handing each to `sink`. The declared
// size only guides; what counts is what the entry really holds: one that
// holds more than it declared is damaged and stopped at the first chunk past
// its size, never inflated to its end.
template <class Sink>
CloudResult<void> stream_entry(Walk& w, std::int64_t size, Sink&& sink) {
  std::uint64_t entry = 0;
  // The walk stops at the first refusal, which is the answer.
  std::optional<CloudError> refused;
  auto refuse = [&](CloudError e) {
    refused = std::move(e);
    return fail("refused");
  };
  auto read = w.zip.read_entry(w.chunk, [&](std::string_view chunk) -> Status {
    entry += chunk.size();
    if (size >= 0 && entry > static_cast<std::uint64_t>(size)) return refuse(err(CloudCode::NotAShare, std::string(kDamaged)));
    w.actual += chunk.size();
    if (w.actual > kPackageUnpackLimit) return refuse(err(CloudCode::TooBig, std::string(kTooBig)));
    if (auto took = sink(chunk.data(), chunk.size()); !took) return refuse(std::move(took).error());
    return {};
  });
  if (refused) return tl::unexpected(std::move(*refused));
  if (!read) return tl::unexpected(io(read.error()));
  return {};
}

// The metadata is read whole to be parsed; it is held to the limit of one
// entry, past which it is not metadata any package of ours writes.
CloudResult<Json> read_meta(Walk& w, std::int64_t size) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size > 0 ? size : 0, kEntryReserveLimit)));
  VTRY(stream_entry(w, size, [&](const char* p, std::size_t n) -> CloudResult<void> {
    if (bytes.size() + n > kEntryReserveLimit) return tl::unexpected(err(CloudCode::NotAShare, std::string(kDamaged)));
    bytes.append(p, n);
    return {};
  }));
  auto v = json::parse(bytes);
  if (!v) return tl::unexpected(err(CloudCode::NotAShare, std::string(kDamaged)));
  return std::move(*v);
}

CloudResult<Unpacked> unpack_entry(Walk& w, std::int64_t size, const fs::path& file) {
  Fd out{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (out.fd < 0) return tl::unexpected(io(os_error_text(errno)));
  Sha256Stream hash;
  Unpacked u{file, 0, {}};
  VTRY(stream_entry(w, size, [&](const char* p, std::size_t n) -> CloudResult<void> {
    if (auto wrote = write_all(out.fd, std::string_view(p, n)); !wrote)
      return tl::unexpected(io(os_error_text(wrote.error().value())));
    hash.add(p, n);
    u.size += n;
    return {};
  }));
  // What is unpacked may become the book's own file by a rename.
  if (::fsync(out.fd) != 0) return tl::unexpected(io(os_error_text(errno)));
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return tl::unexpected(io(os_error_text(errno)));
  u.sha256 = hash.hex();
  return u;
}

enum class EntryKind { Folder, Meta, File, Base, Other };

EntryKind kind_of(const std::string& name) {
  if (name.ends_with("/") || name.ends_with("\\")) return EntryKind::Folder;
  if (name == "exchange.json") return EntryKind::Meta;
  if (name.starts_with("files/")) return EntryKind::File;
  if (name.starts_with("base/")) return EntryKind::Base;
  return EntryKind::Other;
}

// Moves to the next entry; a file that is not a zip at all fails on its
// first one.
CloudResult<bool> next_entry(ZipReader& zip, bool first) {
  auto more = zip.next();
  if (!more) {
    if (first) return tl::unexpected(err(CloudCode::NotAShare, std::string(kNotAShare)));
    return tl::unexpected(io(more.error()));
  }
  return *more;
}

// The first walk: the directory's sizes and names and the metadata, with
// no other entry inflated.
CloudResult<Json> scan(const fs::path& path) {
  VTRY_ASSIGN(ZipReader zip, open_archive(path));
  Walk w{std::move(zip)};
  std::optional<Json> meta;
  std::uint64_t declared = 0;
  for (bool first = true;; first = false) {
    VTRY_ASSIGN(bool more, next_entry(w.zip, first));
    if (!more) break;
    const std::string name = w.zip.name();
    const EntryKind kind = kind_of(name);
    if (kind == EntryKind::Folder) continue;
    const std::int64_t size = w.zip.size();
    declared += size > 0 ? static_cast<std::uint64_t>(size) : 0;
    if (declared > kPackageUnpackLimit) return tl::unexpected(err(CloudCode::TooBig, std::string(kTooBig)));
    if (kind == EntryKind::File && !path_is_safe(name.substr(6)))
      return tl::unexpected(err(CloudCode::NotAShare, "That file contains a name that isn't allowed."));
    // A later "exchange.json" replaces an earlier one.
    if (kind == EntryKind::Meta) {
      VTRY_ASSIGN(meta, read_meta(w, size));
    }
  }
  if (!meta) return tl::unexpected(err(CloudCode::NotAShare, std::string(kNotAShare)));
  const Json* format = meta->is_object() && meta->contains("format") ? &(*meta)["format"] : nullptr;
  if (!format || !format->is_number_integer() || !json::strict_equal(*format, Json(1)))
    return tl::unexpected(
        err(CloudCode::NewerFormat, "That file was made by a newer version of Vernaco. Update Vernaco and try again."));
  const std::string exchange_id = text(*meta, "exchangeId");
  const std::string file_id = text(*meta, "fileId");
  const std::string book_id = text(*meta, "bookId");
  // The book id names the book in every later package and in the library:
  // it is held to the same characters as the exchange id.
  if (exchange_id.empty() || file_id.empty() || book_id.empty() || !is_exchange_id(exchange_id) ||
      !is_exchange_id(book_id))
    return tl::unexpected(err(CloudCode::NotAShare, std::string(kDamaged)));
  return std::move(*meta);
}

// The second walk: what the package carries, unpacked to disk.
CloudResult<void> unpack(const fs::path& path, const fs::path& dir, Package& pkg) {
  VTRY_ASSIGN(ZipReader zip, open_archive(path));
  Walk w{std::move(zip)};
  // An invite's book is its files alone; its bases are never inflated.
  const bool invite = text(pkg.meta, "kind") == "invite";
  std::uint64_t count = 0;
  for (bool first = true;; first = false) {
    VTRY_ASSIGN(bool more, next_entry(w.zip, first));
    if (!more) break;
    const std::string name = w.zip.name();
    const EntryKind kind = kind_of(name);
    if (kind != EntryKind::File && kind != EntryKind::Base) continue;
    if (kind == EntryKind::Base && invite) continue;
    const std::string rel = name.substr(kind == EntryKind::File ? 6 : 5);
    if (kind == EntryKind::Base && !path_is_safe(rel)) continue;
    if (!path_collectable(rel)) {
      if (kind == EntryKind::File) pkg.warnings.push_back("A file named " + rel + " wasn't taken: a shared book never holds it.");
      continue;
    }
    // Unpacked under a number of its own: the shared path is only ever a
    // key, never a name made on disk here.
    VTRY_ASSIGN(Unpacked u, unpack_entry(w, w.zip.size(), dir / std::to_string(count++)));
    UnpackedSet& set = kind == EntryKind::File ? pkg.files : pkg.bases;
    // A later entry with the same path replaces the earlier one.
    if (auto old = set.find(rel); old != set.end()) ::unlink(old->second.file.c_str());
    set[rel] = std::move(u);
  }
  return {};
}

}  // namespace

CloudResult<Package> read_package(const fs::path& path, const fs::path& unpack_dir) {
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return tl::unexpected(err(CloudCode::Unreadable, "Vernaco couldn't open that file."));
    ::close(fd);
  }
  Package pkg;
  VTRY_ASSIGN(pkg.meta, scan(path));
  if (auto made = create_dirs(unpack_dir); !made) return tl::unexpected(io(made.error()));
  auto unpacked = unpack(path, unpack_dir, pkg);
  if (!unpacked) {
    std::error_code ec;
    fs::remove_all(unpack_dir, ec);
    return tl::unexpected(unpacked.error());
  }
  return pkg;
}

CloudResult<std::string> read_unpacked(const Unpacked& entry) {
  auto bytes = read_file(entry.file);
  if (!bytes) return tl::unexpected(io(bytes.error()));
  return std::move(*bytes);
}

}  // namespace vernaco::cloud::exchange
