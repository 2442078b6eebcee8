#pragma once
// Zip archives as every area writes and reads them (backups, exchange
// packages, cloud book bundles): a streaming writer over an open file and a
// sequential reader. Books too large for the classic zip fields (entries or
// offsets past 4 GiB, more than 65,535 entries) get the ZIP64 fields and end
// records where needed; the reader follows them.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/types.h>

#include "core/result.hpp"

struct archive;

namespace vernaco {

namespace fs = std::filesystem;

// The entry name of a relative path: its components joined with "/".
std::string zip_name(const fs::path& rel);

// 1980-01-01 00:00:00 local time: the zip writer turns it into the MS-DOS
// date word 0x0021 and time word 0 of every entry, and keeps it as the
// entry's modification time in its extra field.
std::time_t dos_epoch();

// Streams entries into a zip archive written to an open file descriptor:
// deflate at the default level, the date 1980-01-01 00:00:00 and the mode
// rw-r--r-- on every entry, no folder entries. The caller owns the file.
class ZipWriter {
 public:
  explicit ZipWriter(int fd);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  Status open();
  // Starts an entry of exactly `size` bytes; data() then supplies them.
  Status begin(const std::string& name, std::int64_t size);
  Status data(const char* p, std::size_t n);
  // Writes the central directory.
  Status close();

 private:
  static ssize_t on_write(struct archive* a, void* self, const void* buf, std::size_t n);
  tl::unexpected<Error> error() const;

  static constexpr off_t kWritebackStep = 16 * 1024 * 1024;

  int fd_;
  off_t written_ = 0;
  off_t flushed_ = 0;
  struct archive* a_;
  std::time_t epoch_;
};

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

 private:
  explicit ZipReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vernaco
