/*
 * Writes and reads zip archives: the writing half builds the records by hand and compresses with
 * zlib, the reading half leans on libarchive. On the way out, ZipWriter passes each entry through
 * ZipDeflater into ZipOutput, keeps a ZipEntryRecord of it, and close() turns those records into
 * the central directory, so begin(), data() and close() must come in that order. On the way in,
 * ZipReader::open() also parses the directory itself, and next() walks that list in step with
 * libarchive, which gives whole names where a NUL cuts them and lets raw() find an entry's bytes.
 */
#include "core/zip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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
    // Empty, root and dot components are dropped, not resolved: "/a/../b/" gives "a/b".
    if (raw.empty() || raw == "/" || raw == "." || raw == "..") continue;
    if (!out.empty()) out += '/';
    out += lossy_utf8(raw, Lossy::MaximalSubpart);
  }
  return out;
}

// A test of the text alone, so it also refuses harmless names such as "a..b.txt". Nothing is
// normalised or looked up on disk.
bool entry_name_stays_inside(std::string_view name) {
  return name.find("..") == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find(':') == std::string_view::npos && name.find("//") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && !name.starts_with("/");
}

// ---- the records of a classic archive -------------------------------------

namespace {

constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
// MS-DOS packs the years since 1980, the month and the day into one word: 0 << 9 | 1 << 5 | 1 is
// 0x0021.
constexpr std::uint16_t kDosDate = 0x0021;
constexpr std::uint16_t kMadeBy = 0x0314;
// The Unix mode sits in the upper 16 bits: 0x81a4 is octal 100644, a regular file with rw-r--r--.
constexpr std::uint32_t kExternalAttrs = 0x81a40000u;
// The length of what extra_fields() returns: 4 + 5 bytes for the first field and 4 + 11 for the
// second. The headers write this number before the fields, and zip_declared_field counts with it,
// so the two must change together.
constexpr std::uint16_t kExtraSize = 24;
constexpr std::size_t kOutBuffer = 256 * 1024;
constexpr std::uint64_t kWritebackStep = 16 * 1024 * 1024;

// Zip numbers are little-endian whatever the machine: 0x0314 goes out as the bytes 14 03.
void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The local header and the central directory both take their flags from here, so the two agree for
// the same name.
std::uint16_t flags_for(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return kFlagDescriptor | (ascii ? 0 : kFlagUtf8);
}

// The modification time and owner fields the zip writer adds to every entry.
const std::string& extra_fields() {
  // Built once, on first use. The time zone in force at that moment therefore fixes the timestamp
  // for the rest of the process.
  static const std::string x = [] {
    std::string x;
    put16(x, 0x5455);
    put16(x, 5);
    x.push_back(1);
    put32(x, static_cast<std::uint32_t>(dos_epoch()));
    put16(x, 0x7875);
    put16(x, 11);
    x.push_back(1);
    x.push_back(4);
    put32(x, 0);
    x.push_back(4);
    put32(x, 0);
    return x;
  }();
  return x;
}

}  // namespace

namespace {

constexpr std::uint16_t kVersion64 = 45;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFFu;
constexpr std::uint16_t kSaturated16 = 0xFFFFu;

void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

// The CRC and packed size aren't known yet and stay 0 (or saturated with `zip64`). The declared
// size is written already, and end_entry() patches it when the data turns out shorter.
std::string zip_local_header(std::string_view name, std::uint16_t method, std::uint64_t declared, bool zip64) {
  std::string h;
  put32(h, 0x04034b50);
  put16(h, zip64 ? kVersion64 : kVersion);
  put16(h, flags_for(name));
  put16(h, method);
  put16(h, 0);
  put16(h, kDosDate);
  put32(h, 0);
  put32(h, zip64 ? kSaturated32 : 0);
  put32(h, zip64 ? kSaturated32 : static_cast<std::uint32_t>(declared));
  put16(h, static_cast<std::uint16_t>(name.size()));
  // The ZIP64 field takes 20 bytes: 4 for its id and length, 16 for the two sizes.
  put16(h, static_cast<std::uint16_t>(kExtraSize + (zip64 ? 20 : 0)));
  h += name;
  h += extra_fields();
  if (zip64) {
    // The sizes come in the data descriptor; these only say where to look.
    put16(h, 0x0001);
    put16(h, 16);
    put64(h, declared);
    put64(h, 0);
  }
  return h;
}

// Must follow the layout of zip_local_header. With the ZIP64 field and the name "a.txt" the size
// lies at 30 + 5 + 24 + 4 = 63: fixed part, name, extra fields, then the id and length of the
// ZIP64 field. Without it, the size is at byte 22 of the fixed part.
std::pair<std::uint64_t, std::string> zip_declared_field(std::string_view name, bool zip64, std::uint64_t size) {
  std::string v;
  if (zip64) {
    put64(v, size);
    return {30 + name.size() + kExtraSize + 4, v};
  }
  put32(v, static_cast<std::uint32_t>(size));
  return {22, v};
}

// The width of the sizes follows the flag the local header was made with, not the sizes
// themselves, because a reader tells the width from that header. The packed size comes first here,
// the reverse of the ZIP64 extra field.
std::string zip_data_descriptor(const ZipEntryRecord& e) {
  std::string d;
  put32(d, 0x08074b50);
  put32(d, e.crc);
  if (e.zip64) {
    put64(d, e.packed);
    put64(d, e.size);
  } else {
    put32(d, static_cast<std::uint32_t>(e.packed));
    put32(d, static_cast<std::uint32_t>(e.size));
  }
  return d;
}

std::optional<std::string> zip_central_directory(const std::vector<ZipEntryRecord>& entries, std::uint64_t at,
                                                 bool zip64) {
  std::string h;
  for (const auto& r : entries) {
    // Only the values a classic field cannot hold go to the ZIP64 field, in
    // the order the format gives them.
    const bool big_size = r.size >= kSaturated32, big_packed = r.packed >= kSaturated32,
               big_offset = r.offset >= kSaturated32;
    // Eight bytes for each value that overflows: an entry that only starts past 4 GiB gives 8, and
    // its extra length below becomes 24 + 4 + 8 = 36.
    const std::uint16_t extra64 = static_cast<std::uint16_t>(8 * (big_size + big_packed + big_offset));
    // An entry whose local header has the ZIP64 field keeps the higher version here even when its
    // real sizes fit the classic fields.
    const bool wide = r.zip64 || extra64 > 0;
    put32(h, 0x02014b50);
    put16(h, wide ? static_cast<std::uint16_t>(0x0300 | kVersion64) : kMadeBy);
    put16(h, wide ? kVersion64 : kVersion);
    put16(h, flags_for(r.name));
    put16(h, r.method);
    put16(h, 0);
    put16(h, kDosDate);
    put32(h, r.crc);
    put32(h, big_packed ? kSaturated32 : static_cast<std::uint32_t>(r.packed));
    put32(h, big_size ? kSaturated32 : static_cast<std::uint32_t>(r.size));
    put16(h, static_cast<std::uint16_t>(r.name.size()));
    put16(h, static_cast<std::uint16_t>(kExtraSize + (extra64 ? 4 + extra64 : 0)));
    put16(h, 0);
    put16(h, 0);
    put16(h, 0);
    put32(h, kExternalAttrs);
    put32(h, big_offset ? kSaturated32 : static_cast<std::uint32_t>(r.offset));
    h += r.name;
    h += extra_fields();
    if (extra64) {
      put16(h, 0x0001);
      put16(h, extra64);
      if (big_size) put64(h, r.size);
      if (big_packed) put64(h, r.packed);
      if (big_offset) put64(h, r.offset);
    }
  }
  // Taken before the end records are appended to the same string, since they must not count as
  // part of the directory.
  const std::uint64_t cd_size = h.size();
  const std::uint64_t count = entries.size();
  // The largest value of a classic field is itself the mark for "see ZIP64", so exactly 65,535
  // entries already need the ZIP64 end record.
  const bool end64 = count >= kSaturated16 || cd_size >= kSaturated32 || at >= kSaturated32;
  if (!zip64 && (at + cd_size >= kZipClassicLimit || end64)) return std::nullopt;
  if (end64) {
    // The ZIP64 end record starts right after the directory. The locator written below it points
    // back here.
    const std::uint64_t end64_at = at + cd_size;
    put32(h, 0x06064b50);
    // The record's length without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44, so 56
    // bytes in all, which is what stored_entries reads back.
    put64(h, 44);
    put16(h, 0x0300 | kVersion64);
    put16(h, kVersion64);
    put32(h, 0);
    put32(h, 0);
    put64(h, count);
    put64(h, count);
    put64(h, cd_size);
    put64(h, at);
    put32(h, 0x07064b50);
    put32(h, 0);
    put64(h, end64_at);
    put32(h, 1);
  }
  // The classic end record comes last in every case, because readers search for it from the end of
  // the file. Saturated values in it send them to the ZIP64 one.
  put32(h, 0x06054b50);
  put16(h, 0);
  put16(h, 0);
  put16(h, count >= kSaturated16 ? kSaturated16 : static_cast<std::uint16_t>(count));
  put16(h, count >= kSaturated16 ? kSaturated16 : static_cast<std::uint16_t>(count));
  put32(h, cd_size >= kSaturated32 ? kSaturated32 : static_cast<std::uint32_t>(cd_size));
  put32(h, at >= kSaturated32 ? kSaturated32 : static_cast<std::uint32_t>(at));
  put16(h, 0);
  return h;
}

// ---- deflate ----------------------------------------------------------------

struct ZipDeflater::Impl {
  z_stream z{};
  bool ok = false;
  char buf[64 * 1024];
};

ZipDeflater::ZipDeflater(int level) : impl_(std::make_unique<Impl>()) {
  // Negative window bits ask for raw deflate, without the zlib header and trailer, as zip entries
  // need it. A failure is only noted in `ok`, and feed() and piece() report it.
  impl_->ok = deflateInit2(&impl_->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

ZipDeflater::~ZipDeflater() {
  if (impl_->ok) deflateEnd(&impl_->z);
}

// Once `ok` is false it stays false: a stream that failed to start or reset is not tried again.
void ZipDeflater::reset() {
  if (impl_->ok) impl_->ok = deflateReset(&impl_->z) == Z_OK;
}

namespace {

// Deflates n bytes with the given flush, handing out each full or final buffer; with Z_FINISH it
// runs to the stream's end, else until the input is taken and the output no longer fills.
Status drain(z_stream& z, char* buf, std::size_t cap, const char* p, std::size_t n, int flush,
             const ZipDeflater::Sink& out, std::uint64_t& packed) {
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
  z.avail_in = static_cast<uInt>(n);
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = static_cast<uInt>(cap);
    const int r = deflate(&z, flush);
    // Z_BUF_ERROR is not a failure here: it comes when the last round filled the buffer exactly
    // and nothing is left to do. That round yields no bytes and ends the loop below.
    if (r == Z_STREAM_ERROR) return fail("zip writer error");
    const std::size_t got = cap - z.avail_out;
    if (got > 0) {
      VTRY(out(buf, got));
      packed += got;
    }
    // A full output buffer may mean zlib still holds more, so without Z_FINISH used-up input alone
    // is not enough to stop.
    if (flush == Z_FINISH ? r == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
  }
  return {};
}

}  // namespace

// The CRC and size count the plain bytes, while `packed` grows only by what reached the sink. zlib
// may hold output back, so `packed` is final only after a call with `finish`.
Status ZipDeflater::feed(const char* p, std::size_t n, bool finish, const Sink& out, ZipEntryRecord& e) {
  Impl& d = *impl_;
  if (!d.ok) return fail("zip writer error");
  e.crc = zip_crc32(e.crc, p, n);
  e.size += n;
  return drain(d.z, d.buf, sizeof d.buf, p, n, finish ? Z_FINISH : Z_NO_FLUSH, out, e.packed);
}

Status ZipDeflater::piece(const char* p, std::size_t n, std::string_view window, bool last, const Sink& out,
                          std::uint64_t& packed) {
  Impl& d = *impl_;
  // Each piece starts from a fresh stream, so nothing carries over from the one before. The
  // history comes only from `window`, which has to be set after the reset and before any input.
  reset();
  if (!d.ok) return fail("zip writer error");
  if (!window.empty() &&
      deflateSetDictionary(&d.z, reinterpret_cast<const Bytef*>(window.data()), static_cast<uInt>(window.size())) != Z_OK)
    return fail("zip writer error");
  return drain(d.z, d.buf, sizeof d.buf, p, n, last ? Z_FINISH : Z_SYNC_FLUSH, out, packed);
}

// Compresses the sample, counts the output and throws it away. The resets on both sides keep the
// probe apart from any other use of this deflater, so it must not be called in the middle of an
// entry.
bool ZipDeflater::shrinks(const char* p, std::size_t n) {
  reset();
  ZipEntryRecord e;
  std::uint64_t packed = 0;
  const Status r = feed(p, n, true, [&](const char*, std::size_t k) {
    packed += k;
    return Status{};
  }, e);
  reset();
  // For a 64 KiB sample the result must be under 65536 * 31 / 32 = 63488 bytes. A failed probe
  // counts as shrinking, so the entry is deflated.
  return !r || packed * 32 < static_cast<std::uint64_t>(n) * 31;
}

// Entries under kZipProbe are deflated without a probe. `first` should hold the first kZipProbe
// bytes of a larger one, or the choice rests on fewer.
std::uint16_t ZipDeflater::method_for(std::uint64_t declared, const char* first, std::size_t n) {
  return declared >= kZipProbe && !shrinks(first, std::min(n, kZipProbe)) ? kZipStored : kZipDeflate;
}

// ---- output -------------------------------------------------------------------

ZipOutput::ZipOutput(int fd) : fd_(fd) { buf_.reserve(kOutBuffer); }

// Each call's bytes land either wholly in the buffer or wholly in the file, never split between
// them; patch() relies on that.
Status ZipOutput::put(const char* p, std::size_t n) {
  if (buf_.size() + n > kOutBuffer) VTRY(drain());
  // The buffer is empty by now, as anything in it plus n would have passed the limit and been
  // drained, so writing directly keeps the bytes in order.
  if (n >= kOutBuffer) return write_through(p, n);
  buf_.append(p, n);
  return {};
}

Status ZipOutput::drain() {
  if (buf_.empty()) return {};
  Status r = write_through(buf_.data(), buf_.size());
  buf_.clear();
  return r;
}

// `bytes` must lie within what a single put() wrote, such as one local header, so the range is on
// one side of `written_` only. With 1000 bytes written, offset 1022 is byte 22 of the buffer.
Status ZipOutput::patch(std::uint64_t at, std::string_view bytes) {
  // Still in the buffer: changed there; already written: rewritten in place.
  if (at >= written_) {
    buf_.replace(static_cast<std::size_t>(at - written_), bytes.size(), bytes);
    return {};
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite leaves the file position alone, so later writes still go to the end. Offsets count
    // from the start of the file, so the archive must begin at offset 0 and the descriptor must
    // not be in append mode, where Linux ignores the offset.
    const ssize_t k = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return fail(os_error_text(errno));
    done += static_cast<std::size_t>(k);
  }
  return {};
}

Status ZipOutput::write_through(const char* p, std::size_t n) {
  VTRY(write_all_text(fd_, std::string_view(p, n)));
  written_ += n;
  // Only a hint: fsync still decides.
  if (written_ - flushed_ >= kWritebackStep) {
    (void)::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_),
                            SYNC_FILE_RANGE_WRITE);
    // Moves on whatever the call returned, so each range is asked for once.
    flushed_ = written_;
  }
  return {};
}

// ---- zip writing ----------------------------------------------------------

std::time_t dos_epoch() {
  std::tm tm{};
  tm.tm_year = 80;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  // Lets mktime work out whether daylight saving applied on that date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

namespace {

// An entry this large may pass 4 GiB once deflated (stored deflate blocks
// add a few bytes per 16 KiB).
constexpr std::uint64_t kZip64Entry = 0xFF000000ull;

}  // namespace

ZipWriter::ZipWriter(int fd) : out_(fd) {}

// Nothing goes to the file before the first begin() or close(), so there is nothing to fail here.
Status ZipWriter::open() { return {}; }

Status ZipWriter::begin(const std::string& name, std::int64_t size, std::uint16_t method) {
  // Finishes the entry before this one, so callers need no call of their own between entries. It
  // must come before the offset is taken, since it still writes deflated bytes and the descriptor.
  VTRY(end_entry());
  // A negative size counts as 0, and data() then drops everything it is given.
  const auto declared = static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
  ZipEntryRecord e;
  e.name = name;
  e.method = method;
  e.offset = out_.offset();
  e.zip64 = declared >= kZip64Entry;
  VTRY(out_.put(zip_local_header(name, method, declared, e.zip64)));
  entries_.push_back(std::move(e));
  deflate_.reset();
  in_entry_ = true;
  left_ = declared;
  declared_ = declared;
  return {};
}

// Surplus bytes are dropped without an error: with 100 declared, two chunks of 60 give 60 and then
// 40 bytes, and later calls do nothing.
Status ZipWriter::data(const char* p, std::size_t n) {
  if (!in_entry_) return fail("zip writer error");
  // The entry's declared size is where it ends.
  const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
  if (take == 0) return {};
  left_ -= take;
  ZipEntryRecord& e = entries_.back();
  if (e.method == kZipStored) {
    e.crc = zip_crc32(e.crc, p, take);
    e.size += take;
    e.packed += take;
    return out_.put(p, take);
  }
  return deflate_.feed(p, take, false, [&](const char* q, std::size_t k) { return out_.put(q, k); }, e);
}

Status ZipWriter::end_entry() {
  if (!in_entry_) return {};
  in_entry_ = false;
  ZipEntryRecord& e = entries_.back();
  if (e.method != kZipStored)
    VTRY(deflate_.feed(nullptr, 0, true, [&](const char* q, std::size_t k) { return out_.put(q, k); }, e));
  // The header went out with the declared size. Surplus is cut off in data(), so a difference here
  // means that fewer bytes came.
  if (e.size != declared_) {
    const auto [at, bytes] = zip_declared_field(e.name, e.zip64, e.size);
    VTRY(out_.patch(e.offset + at, bytes));
  }
  return out_.put(zip_data_descriptor(e));
}

Status ZipWriter::close() {
  VTRY(end_entry());
  // With `zip64` true the directory always comes back, and the ZIP64 records appear in it only
  // where a value needs them.
  auto directory = zip_central_directory(entries_, out_.offset(), true);
  if (!directory) return fail("zip writer error");
  VTRY(out_.put(*directory));
  // The directory may still sit in the buffer, so without this the archive would lack its end.
  // Syncing and closing the file are left to the caller.
  return out_.drain();
}

// ---- zip reading ----------------------------------------------------------

std::uint32_t zip_crc32(std::uint32_t crc, const char* p, std::size_t n) {
  // libdeflate's, the same values as zlib's in a fraction of the time.
  return n == 0 ? crc : static_cast<std::uint32_t>(libdeflate_crc32(crc, p, n));
}

// One entry as the central directory places it, and its stored name when
// that holds a NUL byte (which the zip reader's C string cuts short).
// Outside the anonymous namespace: ZipReader::Impl, a class of the header's,
// holds a list of them.
struct StoredEntry {
  std::uint64_t offset = 0;
  std::optional<std::string> nul_name;
  // What the directory says of the entry's data.
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t packed = 0;
};

namespace {

// libarchive converts entry names to the locale's character set; a UTF-8
// locale on the reading thread keeps every name intact.
locale_t utf8_locale() {
  // Made once and kept for the life of the process. It is null when the system has neither locale,
  // and LocaleScope then changes nothing.
  static locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

// Switches only the calling thread's locale and puts the old one back at the end of the scope, so
// other threads and the caller don't notice.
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

// Fills all n bytes or returns false, also at the end of the file; `p` may then be partly filled.
// pread doesn't move the file position, which libarchive depends on while it reads through the
// same descriptor.
bool read_at(int fd, std::uint64_t at, char* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool read_at(int fd, std::uint64_t at, std::size_t n, std::string& out) {
  out.resize(n);
  return read_at(fd, at, out.data(), n);
}

// Reads a little-endian number: the bytes 01 02 give 0x0201. There is no bounds check, so callers
// make sure that `at` + `bytes` lies inside `b`.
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
  // The end record is 22 bytes and a comment of up to 65,535 may follow it, so it starts within
  // the last 65,557 bytes. In a file of 100,000 bytes the search begins at 34,443.
  const std::uint64_t tail_at = size > 22 + 65535 ? size - 22 - 65535 : 0;
  std::string tail;
  if (!read_at(fd, tail_at, static_cast<std::size_t>(size - tail_at), tail)) return out;
  const std::size_t eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > tail.size()) return out;
  std::uint64_t count = le(tail, eocd + 10, 2), cd_size = le(tail, eocd + 12, 4), cd_at = le(tail, eocd + 16, 4);
  // The ZIP64 locator is the 20 bytes just before the classic end record and holds the offset of
  // the ZIP64 one at byte 8. If that can't be read, the classic values stand.
  if (eocd >= 20 && le(tail, eocd - 20, 4) == 0x07064b50) {
    std::string end64;
    if (read_at(fd, le(tail, eocd - 20 + 8, 8), 56, end64) && le(end64, 0, 4) == 0x06064b50) {
      count = le(end64, 32, 8);
      cd_size = le(end64, 40, 8);
      cd_at = le(end64, 48, 8);
    }
  }
  std::string cd;
  // Checked against the file size before the read, so a damaged length can't ask for a huge
  // buffer.
  if (cd_size > size || !read_at(fd, cd_at, static_cast<std::size_t>(cd_size), cd)) return out;
  std::size_t p = 0;
  // Stops at the first record that is cut short or lacks its signature, keeping the entries read
  // so far.
  for (std::uint64_t k = 0; k < count && p + 46 <= cd.size() && le(cd, p, 4) == 0x02014b50; ++k) {
    const std::size_t nlen = le(cd, p + 28, 2), elen = le(cd, p + 30, 2), clen = le(cd, p + 32, 2);
    if (p + 46 + nlen + elen > cd.size()) break;
    StoredEntry e;
    e.offset = le(cd, p + 42, 4);
    e.flags = static_cast<std::uint16_t>(le(cd, p + 8, 2));
    e.method = static_cast<std::uint16_t>(le(cd, p + 10, 2));
    e.crc = static_cast<std::uint32_t>(le(cd, p + 16, 4));
    e.packed = le(cd, p + 20, 4);
    e.size = le(cd, p + 24, 4);
    for (std::size_t x = p + 46 + nlen; x + 4 <= p + 46 + nlen + elen;) {
      const std::size_t id = le(cd, x, 2), len = le(cd, x + 2, 2);
      if (id == 0x0001) {
        // The saturated fields, in their order, as far as the field holds them.
        std::size_t f = x + 4;
        const std::size_t end = std::min(x + 4 + len, cd.size());
        // The field holds only the saturated values, packed together. If size and offset are
        // saturated but packed isn't, the first 8 bytes are the size and the next 8 the offset.
        for (std::uint64_t* v : {&e.size, &e.packed, &e.offset}) {
          if (*v != 0xFFFFFFFFu) continue;
          if (f + 8 > end) break;
          *v = le(cd, f, 8);
          f += 8;
        }
      }
      x += 4 + len;
    }
    const std::string central(cd, p + 46, nlen);
    e.name = central;
    if (central.find('\0') != std::string::npos) e.nul_name = central;
    std::string local;
    // The local header is looked at only when the directory's name has no NUL. `name` keeps the
    // directory's form either way, so raw() turns down an entry whose NUL is in the local name
    // alone.
    if (!e.nul_name && read_at(fd, e.offset, 30, local) && le(local, 0, 4) == 0x04034b50) {
      std::string local_name;
      if (read_at(fd, e.offset + 30, le(local, 26, 2), local_name) && local_name.find('\0') != std::string::npos)
        e.nul_name = local_name;
    }
    out.push_back(std::move(e));
    p += 46 + nlen + elen + clen;
  }
  // Entries with the same offset stay in the directory's order.
  std::stable_sort(out.begin(), out.end(), [](const StoredEntry& a, const StoredEntry& b) { return a.offset < b.offset; });
  return out;
}

}  // namespace

// Owns the descriptor and the archive handle. The destructor copes with either missing, so open()
// can return early at any step without leaking.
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
    // Counts on even when no name holds a NUL, because raw() finds the current entry at `index` -
    // 1.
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
    // Before the descriptor is closed: libarchive uses it but does not close it.
    if (a) archive_read_free(a);
    if (fd >= 0) ::close(fd);
  }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

// `open_failed` separates a file that can't be opened, or a lack of memory, from one that opened
// but isn't a readable zip.
Result<ZipReader, ZipReader::OpenError> ZipReader::open(const fs::path& path) {
  LocaleScope ls;
  auto impl = std::make_unique<Impl>();
  impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (impl->fd < 0) return tl::unexpected(OpenError{true, os_error_text(errno)});
  impl->a = archive_read_new();
  if (!impl->a) return tl::unexpected(OpenError{true, os_error_text(ENOMEM)});
  impl->stored = stored_entries(impl->fd);
  impl->any_nul = std::any_of(impl->stored.begin(), impl->stored.end(), [](const StoredEntry& e) { return e.nul_name.has_value(); });
  // Only the seekable reader is enabled, so a file without a central directory is refused and not
  // read as a stream.
  archive_read_support_format_zip_seekable(impl->a);
  if (archive_read_open_fd(impl->a, impl->fd, 64 * 1024) != ARCHIVE_OK)
    return tl::unexpected(OpenError{false, reader_error(impl->a)});
  return ZipReader(std::move(impl));
}

Result<bool> ZipReader::next() {
  LocaleScope ls;
  const int r = archive_read_next_header(impl_->a, &impl_->entry);
  if (r == ARCHIVE_EOF) return false;
  // Warnings sit between success and ARCHIVE_WARN and let the entry through; only codes below that
  // are errors.
  if (r < ARCHIVE_WARN) return fail(reader_error(impl_->a));
  const char* n = archive_entry_pathname_utf8(impl_->entry);
  if (!n) n = archive_entry_pathname(impl_->entry);
  if (!n) return fail(reader_error(impl_->a));
  // Once for each header read, as the call moves the place in the stored list forward.
  impl_->name = impl_->stored_name(n);
  return true;
}

const std::string& ZipReader::name() const { return impl_->name; }

// Like size(), needs a next() that returned true, as there is no entry before that.
bool ZipReader::is_regular() const { return archive_entry_filetype(impl_->entry) == AE_IFREG; }

std::int64_t ZipReader::size() const { return archive_entry_size(impl_->entry); }

Result<std::size_t> ZipReader::read(char* buf, std::size_t n) {
  LocaleScope ls;
  la_ssize_t r = archive_read_data(impl_->a, buf, n);
  if (r < 0) return fail(reader_error(impl_->a));
  return static_cast<std::size_t>(r);
}

std::optional<ZipReader::Raw> ZipReader::raw() const {
  const Impl& d = *impl_;
  // No answer before the first next(), or when the directory list is shorter than what libarchive
  // has given.
  if (!d.entry || d.index == 0 || d.index > d.stored.size() || !is_regular()) return std::nullopt;
  const StoredEntry& e = d.stored[d.index - 1];
  constexpr std::uint16_t kEncrypted = 0x0001;
  if (e.name != d.name || (e.flags & kEncrypted) || (e.method != kZipStored && e.method != kZipDeflate))
    return std::nullopt;
  std::string local;
  if (!read_at(d.fd, e.offset, 30, local) || le(local, 0, 4) != 0x04034b50 || le(local, 8, 2) != e.method)
    return std::nullopt;
  // The CRC and sizes come from the directory, since a local header may leave them to the
  // descriptor. The lengths of name and extra field come from the local header, whose extra field
  // may differ: offset 1000, a 5-byte name and 24 extra bytes put the data at 1059.
  return Raw{e.method, e.crc, e.size, e.packed, e.offset + 30 + le(local, 26, 2) + le(local, 28, 2)};
}

bool ZipReader::read_raw(std::uint64_t at, char* p, std::size_t n) const { return read_at(impl_->fd, at, p, n); }

// `buf` must not be empty, since a read of 0 bytes is taken as the entry's end. Each chunk is
// overwritten by the next read, so the sink must copy what it wants to keep.
Status ZipReader::read_entry(std::span<char> buf, const std::function<Status(std::string_view)>& sink) {
  for (;;) {
    VTRY_ASSIGN(std::size_t n, read(buf.data(), buf.size()));
    if (n == 0) return {};
    VTRY(sink(std::string_view(buf.data(), n)));
  }
}

}  // namespace vernaco
