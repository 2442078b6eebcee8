#pragma once
// Zip archives as every area writes and reads them (backups, exchange
// packages, cloud book bundles): a streaming writer over an open file and a
// sequential reader. Books too large for the classic zip fields (entries or
// offsets past 4 GiB, more than 65,535 entries) get the ZIP64 fields and end
// records where needed; the reader follows them.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/result.hpp"

namespace vernaco {

namespace fs = std::filesystem;

// The entry name of a relative path: its components joined with "/".
std::string zip_name(const fs::path& rel);

// Whether an entry name (or a path of the same form from a listing) stays
// below the folder it is unpacked into, on any system that reads it: not
// starting with "/", and no "..", "\\", ":", "//" or NUL anywhere.
bool entry_name_stays_inside(std::string_view name);

// 1980-01-01 00:00:00 local time: the zip writer turns it into the MS-DOS
// date word 0x0021 and time word 0 of every entry, and keeps it as the
// entry's modification time in its extra field.
std::time_t dos_epoch();

// ---- the records of an archive ---------------------------------------------
// Version 2.0 (4.5 where ZIP64 fields are needed), a data descriptor after
// every entry, the UTF-8 flag on names beyond ASCII, the 1980-01-01 date,
// the modification time and owner extra fields, rw-r--r--. ZipWriter writes
// them, and so does the backup writer that compresses on several threads.

inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflate = 8;
// Past this offset or size an archive could need ZIP64 fields.
inline constexpr std::uint64_t kZipClassicLimit = 0xF0000000ull;
// How much of an entry tells whether it is worth deflating.
inline constexpr std::size_t kZipProbe = 64 * 1024;

// One written entry as the central directory lists it.
struct ZipEntryRecord {
  std::string name;
  std::uint16_t method = kZipDeflate;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;    // bytes before compression
  std::uint64_t packed = 0;  // bytes stored
  std::uint64_t offset = 0;  // where its local header starts
  bool zip64 = false;        // its local header has the ZIP64 field
};

// The local header of an entry of `declared` bytes (its CRC and sizes
// follow in the data descriptor); `zip64` gives it the ZIP64 field, for an
// entry that may pass 4 GiB.
std::string zip_local_header(std::string_view name, std::uint16_t method, std::uint64_t declared, bool zip64 = false);
// Where, from the start of such a header, the declared size lies, and its
// bytes for `size`: an entry that ended short of what it declared (a file
// that shrank while it was read) gets the size it really has.
std::pair<std::uint64_t, std::string> zip_declared_field(std::string_view name, bool zip64, std::uint64_t size);
std::string zip_data_descriptor(const ZipEntryRecord& e);
// The central directory of the entries, starting at offset `at`, and the end
// records. Without `zip64`, none when a classic one would reach
// kZipClassicLimit; with it, the ZIP64 fields and end record where a value
// passes the classic ones.
std::optional<std::string> zip_central_directory(const std::vector<ZipEntryRecord>& entries, std::uint64_t at,
                                                 bool zip64 = false);

// Raw deflate as the zip writer sets it up (window 15, memLevel 8), its
// output handed to a sink; one per thread, reset between entries.
class ZipDeflater {
 public:
  using Sink = std::function<Status(const char*, std::size_t)>;
  explicit ZipDeflater(int level = 6);
  ~ZipDeflater();
  ZipDeflater(const ZipDeflater&) = delete;
  ZipDeflater& operator=(const ZipDeflater&) = delete;

  // Makes the state as new (the same output as a fresh one).
  void reset();
  // Compresses n more bytes into `out`, adding them to the record's CRC,
  // size and packed size; `finish` ends the stream.
  Status feed(const char* p, std::size_t n, bool finish, const Sink& out, ZipEntryRecord& e);
  // Deflates one piece of an entry apart from the rest: `window` (the up to
  // 32 KiB just before it) primes the history, and a piece that is not the
  // last ends on a byte boundary (a sync flush), so pieces deflated on
  // different threads join into one stream. Adds the piece's deflated size
  // to `packed`; the CRC is the caller's.
  Status piece(const char* p, std::size_t n, std::string_view window, bool last, const Sink& out,
               std::uint64_t& packed);
  // Whether deflating these bytes saves at least 1/32 of them.
  bool shrinks(const char* p, std::size_t n);
  // The method for an entry of `declared` bytes whose first bytes are
  // `first`: an entry of at least kZipProbe bytes whose first kZipProbe
  // don't shrink (a picture, a sound, anything already compressed) is
  // stored; every other is deflated. The same rule at every size, on this
  // deflater as the probe (level 1).
  std::uint16_t method_for(std::uint64_t declared, const char* first, std::size_t n);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Buffered output of an archive to a file descriptor, with the disk writes
// of what is complete started as it grows, so the closing fsync waits only
// for the tail and a large archive never piles up in the page cache.
class ZipOutput {
 public:
  explicit ZipOutput(int fd);
  Status put(const char* p, std::size_t n);
  Status put(std::string_view s) { return put(s.data(), s.size()); }
  Status drain();
  std::uint64_t offset() const { return written_ + buf_.size(); }
  // Writes `bytes` again at `at`, an offset already put.
  Status patch(std::uint64_t at, std::string_view bytes);

 private:
  Status write_through(const char* p, std::size_t n);

  int fd_;
  std::string buf_;
  std::uint64_t written_ = 0;
  std::uint64_t flushed_ = 0;
};

// Streams entries into a zip archive written to an open file descriptor:
// deflate at the default level, the date 1980-01-01 00:00:00 and the mode
// rw-r--r-- on every entry, no folder entries. ZIP64 fields only where a
// classic field cannot hold the value: an entry over 4 GiB (or so close to
// it that deflate could push it over), an entry starting past 4 GiB, more
// than 65,535 entries, a central directory past 4 GiB; every other archive
// is a classic zip. The caller owns the file.
class ZipWriter {
 public:
  explicit ZipWriter(int fd);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  Status open();
  // Starts an entry of `size` bytes; data() then supplies them (bytes past
  // `size` are left out, and fewer make the entry as long as they are).
  Status begin(const std::string& name, std::int64_t size, std::uint16_t method = kZipDeflate);
  Status data(const char* p, std::size_t n);
  // Ends the last entry and writes the central directory.
  Status close();

 private:
  Status end_entry();

  ZipOutput out_;
  ZipDeflater deflate_;
  std::vector<ZipEntryRecord> entries_;
  bool in_entry_ = false;
  std::uint64_t left_ = 0;
  std::uint64_t declared_ = 0;
};

// The CRC-32 of zip entries, continued from `crc` (0 to start).
std::uint32_t zip_crc32(std::uint32_t crc, const char* p, std::size_t n);

// Sequential reader over a zip archive (central-directory based). Entry
// names are given as UTF-8 whatever the process locale.
class ZipReader {
 public:
  struct Impl;
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // Opens the file: the error is the system's text, with `open_failed` set;
  // otherwise the zip reader's text (not a zip, no central directory).
  struct OpenError {
    bool open_failed = false;
    std::string text;
  };
  static Result<ZipReader, OpenError> open(const fs::path& path);

  // Moves to the next entry: false at the end; the error is the zip
  // reader's text.
  Result<bool> next();
  const std::string& name() const;
  bool is_regular() const;
  std::int64_t size() const;
  // Reads up to n bytes of the current entry's data; 0 at its end. A CRC
  // mismatch reads as "Invalid checksum".
  Result<std::size_t> read(char* buf, std::size_t n);
  // Reads the rest of the current entry through `buf`, handing each chunk
  // to `sink`; stops at the first error of either.
  Status read_entry(std::span<char> buf, const std::function<Status(std::string_view)>& sink);

  // Where the current entry's data lies in the file and what the central
  // directory says of it, for reading it past the zip reader: none unless
  // the directory, the local header and the zip reader agree on the entry
  // (its name and method), it is stored or deflated, and unencrypted.
  struct Raw {
    std::uint16_t method = kZipDeflate;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;    // bytes once inflated
    std::uint64_t packed = 0;  // bytes in the file
    std::uint64_t at = 0;      // where they start
  };
  std::optional<Raw> raw() const;
  // Reads exactly n bytes of the file at `at`: false when they aren't all
  // there.
  bool read_raw(std::uint64_t at, char* p, std::size_t n) const;

 private:
  explicit ZipReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vernaco
