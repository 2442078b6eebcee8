#include "core/zip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "core/fs_util.hpp"
#include "core/utf8.hpp"

namespace vernaco {

// ---- entry names ----------------------------------------------------------

std::string zip_name(const fs::path& rel) {
  std::string out;
  for (const auto& part : rel) {
    const std::string& raw = part.native();
    if (raw.empty() || raw == "/" || raw == "." || raw == "..") continue;
    if (!out.empty()) out += '/';
    out += lossy_utf8(raw, Lossy::MaximalSubpart);
  }
  return out;
}

// ---- zip writing ----------------------------------------------------------

std::time_t dos_epoch() {
  std::tm tm{};
  tm.tm_year = 80;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

ZipWriter::ZipWriter(int fd) : fd_(fd), a_(archive_write_new()), epoch_(dos_epoch()) {}

ZipWriter::~ZipWriter() {
  if (a_) archive_write_free(a_);
}

Status ZipWriter::open() {
  if (!a_) return fail(os_error_text(ENOMEM));
  // ZIP64 is left to the writer's own choice, which uses it only where a
  // classic field cannot hold the value: an entry over 4 GiB (or so close
  // to it that deflate could push it over), an entry starting past 4 GiB,
  // more than 65,535 entries, a central directory past 4 GiB. Every other
  // archive comes out byte for byte as a classic zip. (Refusing ZIP64
  // outright would fail every backup of a book that large.)
  if (archive_write_set_format_zip(a_) != ARCHIVE_OK ||
      archive_write_set_options(a_, "zip:compression=deflate,zip:compression-level=6,zip:hdrcharset=UTF-8") !=
          ARCHIVE_OK ||
      archive_write_set_bytes_per_block(a_, 64 * 1024) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a_, 1) != ARCHIVE_OK)
    return error();
  if (archive_write_open2(a_, this, nullptr, &ZipWriter::on_write, nullptr, nullptr) != ARCHIVE_OK) return error();
  return {};
}

Status ZipWriter::begin(const std::string& name, std::int64_t size) {
  archive_entry* e = archive_entry_new();
  if (!e) return fail(os_error_text(ENOMEM));
  archive_entry_set_pathname_utf8(e, name.c_str());
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_mtime(e, epoch_, 0);
  archive_entry_set_size(e, size);
  const int r = archive_write_header(a_, e);
  archive_entry_free(e);
  if (r < ARCHIVE_WARN) return error();
  return {};
}

Status ZipWriter::data(const char* p, std::size_t n) {
  while (n > 0) {
    la_ssize_t w = archive_write_data(a_, p, n);
    if (w < 0) return error();
    if (w == 0) break;  // the entry's declared size is reached
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

Status ZipWriter::close() {
  if (archive_write_close(a_) != ARCHIVE_OK) return error();
  return {};
}

ssize_t ZipWriter::on_write(struct archive* a, void* self, const void* buf, std::size_t n) {
  auto* w = static_cast<ZipWriter*>(self);
  if (auto r = write_all(w->fd_, std::string_view(static_cast<const char*>(buf), n)); !r) {
    archive_set_error(a, r.error().value(), "%s", os_error_text(r.error()).c_str());
    return -1;
  }
  w->written_ += static_cast<off_t>(n);
  // Starts the disk writes of what is complete while compression goes on,
  // so the closing fsync waits only for the tail and a large archive
  // never piles up in the page cache. Only a hint: fsync still decides.
  if (w->written_ - w->flushed_ >= kWritebackStep) {
    (void)::sync_file_range(w->fd_, w->flushed_, w->written_ - w->flushed_, SYNC_FILE_RANGE_WRITE);
    w->flushed_ = w->written_;
  }
  return static_cast<ssize_t>(n);
}

tl::unexpected<Error> ZipWriter::error() const {
  const char* s = archive_error_string(a_);
  return fail(s ? s : "zip writer error");
}

// ---- zip reading ----------------------------------------------------------

// One entry as the central directory places it, and its stored name when
// that holds a NUL byte (which the zip reader's C string cuts short).
// Outside the anonymous namespace: ZipReader::Impl, a class of the header's,
// holds a list of them.
struct StoredEntry {
  std::uint64_t offset = 0;
  std::optional<std::string> nul_name;
};

namespace {

// libarchive converts entry names to the locale's character set; a UTF-8
// locale on the reading thread keeps every name intact.
locale_t utf8_locale() {
  static locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

class LocaleScope {
 public:
  LocaleScope() {
    if (locale_t l = utf8_locale()) old_ = ::uselocale(l);
  }
  ~LocaleScope() {
    if (old_) ::uselocale(old_);
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  locale_t old_ = static_cast<locale_t>(0);
};

Error reader_error(struct archive* a) {
  const char* s = archive_error_string(a);
  std::string t = s ? s : "zip reader error";
  if (t.starts_with("ZIP bad CRC")) return Error("Invalid checksum", ErrorKind::Corrupt);
  return t;
}

bool read_at(int fd, std::uint64_t at, std::size_t n, std::string& out) {
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::uint64_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

// The entries in the order the zip reader gives them (by the place of their
// local header), each with the name stored in the central directory or the
// local header when either holds a NUL. Empty when the directory can't be
// read here; the zip reader then reports the damage itself.
std::vector<StoredEntry> stored_entries(int fd) {
  std::vector<StoredEntry> out;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 22) return out;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t tail_at = size > 22 + 65535 ? size - 22 - 65535 : 0;
  std::string tail;
  if (!read_at(fd, tail_at, static_cast<std::size_t>(size - tail_at), tail)) return out;
  const std::size_t eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > tail.size()) return out;
  std::uint64_t count = le(tail, eocd + 10, 2), cd_size = le(tail, eocd + 12, 4), cd_at = le(tail, eocd + 16, 4);
  if (eocd >= 20 && le(tail, eocd - 20, 4) == 0x07064b50) {
    std::string end64;
    if (read_at(fd, le(tail, eocd - 20 + 8, 8), 56, end64) && le(end64, 0, 4) == 0x06064b50) {
      count = le(end64, 32, 8);
      cd_size = le(end64, 40, 8);
      cd_at = le(end64, 48, 8);
    }
  }
  std::string cd;
  if (cd_size > size || !read_at(fd, cd_at, static_cast<std::size_t>(cd_size), cd)) return out;
  std::size_t p = 0;
  for (std::uint64_t k = 0; k < count && p + 46 <= cd.size() && le(cd, p, 4) == 0x02014b50; ++k) {
    const std::size_t nlen = le(cd, p + 28, 2), elen = le(cd, p + 30, 2), clen = le(cd, p + 32, 2);
    if (p + 46 + nlen + elen > cd.size()) break;
    StoredEntry e;
    e.offset = le(cd, p + 42, 4);
    const bool big_size = le(cd, p + 24, 4) == 0xFFFFFFFFu, big_csize = le(cd, p + 20, 4) == 0xFFFFFFFFu;
    for (std::size_t x = p + 46 + nlen; x + 4 <= p + 46 + nlen + elen;) {
      const std::size_t id = le(cd, x, 2), len = le(cd, x + 2, 2);
      if (id == 0x0001 && e.offset == 0xFFFFFFFFu) {
        const std::size_t f = x + 4 + (big_size ? 8 : 0) + (big_csize ? 8 : 0);
        if (f + 8 <= x + 4 + len && f + 8 <= cd.size()) e.offset = le(cd, f, 8);
      }
      x += 4 + len;
    }
    const std::string central(cd, p + 46, nlen);
    if (central.find('\0') != std::string::npos) e.nul_name = central;
    std::string local;
    if (!e.nul_name && read_at(fd, e.offset, 30, local) && le(local, 0, 4) == 0x04034b50) {
      std::string local_name;
      if (read_at(fd, e.offset + 30, le(local, 26, 2), local_name) && local_name.find('\0') != std::string::npos)
        e.nul_name = local_name;
    }
    out.push_back(std::move(e));
    p += 46 + nlen + elen + clen;
  }
  std::stable_sort(out.begin(), out.end(), [](const StoredEntry& a, const StoredEntry& b) { return a.offset < b.offset; });
  return out;
}

}  // namespace

struct ZipReader::Impl {
  int fd = -1;
  struct archive* a = nullptr;
  struct archive_entry* entry = nullptr;
  std::string name;
  std::vector<StoredEntry> stored;
  std::size_t index = 0;  // of the next entry in `stored`
  bool any_nul = false;

  // The whole stored name of the entry the zip reader calls `cut`: a name
  // with a NUL byte is kept whole, so no rule can take it for a shorter one.
  std::string stored_name(const std::string& cut) {
    const std::size_t k = index++;
    if (!any_nul) return cut;
    auto cut_of = [](const std::string& n) { return n.substr(0, n.find('\0')); };
    if (k < stored.size()) {
      const auto& e = stored[k];
      if (e.nul_name && cut_of(*e.nul_name) == cut) return *e.nul_name;
      if (!e.nul_name) return cut;
    }
    // Out of step with the directory: any such name that cuts to this one
    // is taken as it.
    for (const auto& e : stored)
      if (e.nul_name && cut_of(*e.nul_name) == cut) return *e.nul_name;
    return cut;
  }
  ~Impl() {
    LocaleScope ls;
    if (a) archive_read_free(a);
    if (fd >= 0) ::close(fd);
  }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader, ZipReader::OpenError> ZipReader::open(const fs::path& path) {
  LocaleScope ls;
  auto impl = std::make_unique<Impl>();
  impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (impl->fd < 0) return tl::unexpected(OpenError{true, os_error_text(errno)});
  impl->a = archive_read_new();
  if (!impl->a) return tl::unexpected(OpenError{true, os_error_text(ENOMEM)});
  impl->stored = stored_entries(impl->fd);
  impl->any_nul = std::any_of(impl->stored.begin(), impl->stored.end(), [](const StoredEntry& e) { return e.nul_name.has_value(); });
  archive_read_support_format_zip_seekable(impl->a);
  if (archive_read_open_fd(impl->a, impl->fd, 64 * 1024) != ARCHIVE_OK)
    return tl::unexpected(OpenError{false, reader_error(impl->a)});
  return ZipReader(std::move(impl));
}

Result<bool> ZipReader::next() {
  LocaleScope ls;
  const int r = archive_read_next_header(impl_->a, &impl_->entry);
  if (r == ARCHIVE_EOF) return false;
  if (r < ARCHIVE_WARN) return fail(reader_error(impl_->a));
  const char* n = archive_entry_pathname_utf8(impl_->entry);
  if (!n) n = archive_entry_pathname(impl_->entry);
  if (!n) return fail(reader_error(impl_->a));
  impl_->name = impl_->stored_name(n);
  return true;
}

const std::string& ZipReader::name() const { return impl_->name; }

bool ZipReader::is_regular() const { return archive_entry_filetype(impl_->entry) == AE_IFREG; }

std::int64_t ZipReader::size() const { return archive_entry_size(impl_->entry); }

Result<std::size_t> ZipReader::read(char* buf, std::size_t n) {
  LocaleScope ls;
  la_ssize_t r = archive_read_data(impl_->a, buf, n);
  if (r < 0) return fail(reader_error(impl_->a));
  return static_cast<std::size_t>(r);
}

}  // namespace vernaco
