/*
 * Builds book folders and zip files for tests, and takes both apart again so a test can compare
 * them. Folders are read back as a map from path to bytes; zips are decoded directly from their
 * bytes, which exposes header fields that an extracting library would hide. One helper writes a
 * zip through libarchive, and another rewrites a finished zip in place so that its directory
 * relies on ZIP64 records, which the raw reader then follows. The helpers share no state: they
 * work through the file system, so a zip must be completely written before it is read or
 * rewritten.
 */
#pragma once
// Books, archives and raw zip inspection for the local-backup tests.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/manifest.hpp"
#include "test_app.hpp"

namespace vernaco::testing::backup_fx {

namespace fs = std::filesystem;

// The timestamps are fixed, so two manifests with the same id and title are equal in the fields
// set here.
inline commands::BookManifest manifest(const std::string& id, const std::string& title) {
  commands::BookManifest m;
  m.schemaVersion = 1;
  m.id = id;
  m.title = title;
  m.createdAt = "2024-01-01T00:00:00+00:00";
  m.updatedAt = "2024-01-01T00:00:00+00:00";
  m.coverImage.kind = "generated";
  return m;
}

inline fs::path make_book(const fs::path& root, const std::string& folder, const commands::BookManifest& m) {
  const fs::path dir = root / folder;
  fs::create_directories(dir);
  spit(dir / "manifest.json", commands::manifest_to_pretty(m));
  return dir;
}

// Every regular file below a folder, by relative path, with its bytes.
inline std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // A missing folder gives an empty map, where the iterator's constructor would throw; a caller
  // can't tell it from a folder without files.
  if (!fs::exists(dir)) return out;
  // is_regular_file follows links, so the separate symlink test is what keeps linked files out.
  // Empty directories leave no trace in the map.
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && !e.is_symlink()) out[fs::relative(e.path(), dir).string()] = slurp(e.path());
  return out;
}

struct RawEntry {
  std::string name;
  std::uint16_t needed = 0, method = 0, time = 0, date = 0;
  std::uint32_t mode = 0;
  std::uint64_t compressed = 0, size = 0, offset = 0;
  bool zip64 = false;  // carries a ZIP64 extra field (0x0001)
};

struct RawZip {
  std::vector<RawEntry> entries;
  bool zip64_end = false;  // ZIP64 end record and locator present
  // Keeps the classic value even when the ZIP64 record supplies the real count, for example 0xFFFF
  // after move_to_zip64_fields.
  std::uint16_t classic_count = 0;  // the entry count in the classic end record
};

// Reads the central directory of a zip file byte by byte, following the
// ZIP64 end record and extra fields where the classic ones are saturated.
inline RawZip read_raw_zip(const fs::path& zip) {
  const std::string b = slurp(zip);
  // The casts to unsigned char matter where char is signed: a byte such as 0xFF would otherwise
  // widen to a negative number and spoil the combined value.
  auto u16 = [&](std::size_t i) { return static_cast<std::uint16_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8); };
  auto u32 = [&](std::size_t i) { return static_cast<std::uint32_t>(u16(i)) | static_cast<std::uint32_t>(u16(i + 2)) << 16; };
  auto u64 = [&](std::size_t i) { return static_cast<std::uint64_t>(u32(i)) | static_cast<std::uint64_t>(u32(i + 4)) << 32; };
  RawZip out;
  std::size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
  // Without an end record the result is empty, not an error.
  if (eocd == std::string::npos) return out;
  out.classic_count = u16(eocd + 10);
  std::uint64_t count = out.classic_count;
  std::uint64_t p = u32(eocd + 16);
  // The ZIP64 locator is 20 bytes long and sits directly before the classic end record. Checking
  // eocd first keeps the unsigned subtraction from wrapping.
  if (eocd >= 20 && u32(eocd - 20) == 0x07064b50) {
    const std::uint64_t z = u64(eocd - 20 + 8);
    if (z + 56 <= b.size() && u32(z) == 0x06064b50) {
      out.zip64_end = true;
      count = u64(z + 32);
      p = u64(z + 48);
    }
  }
  // A wrong signature or a header running past the end stops the walk, and the entries read so far
  // are returned. Compare the number of entries with the expected one to notice a short directory.
  for (std::uint64_t k = 0; k < count && p + 46 <= b.size(); ++k) {
    if (u32(p) != 0x02014b50) break;
    RawEntry e;
    e.needed = u16(p + 6);
    e.method = u16(p + 10);
    e.time = u16(p + 12);
    e.date = u16(p + 14);
    e.compressed = u32(p + 20);
    e.size = u32(p + 24);
    e.offset = u32(p + 42);
    const std::size_t nlen = u16(p + 28), elen = u16(p + 30), clen = u16(p + 32);
    // The upper half of the external attributes holds the Unix mode: 0x81A40000 gives 0x81A4,
    // octal 100644, a regular file with permissions 644.
    e.mode = u32(p + 38) >> 16;
    e.name = b.substr(p + 46, nlen);
    for (std::size_t x = p + 46 + nlen; x + 4 <= p + 46 + nlen + elen;) {
      const std::uint16_t id = u16(x), len = u16(x + 2);
      if (id == 0x0001) {
        e.zip64 = true;
        std::size_t f = x + 4;
        // The ZIP64 field holds values just for the saturated classic fields, in this fixed order,
        // so f advances only when one is taken. If the offset alone is saturated, it is read from
        // the field's first eight bytes.
        if (e.size == 0xFFFFFFFFu) e.size = u64(f), f += 8;
        if (e.compressed == 0xFFFFFFFFu) e.compressed = u64(f), f += 8;
        if (e.offset == 0xFFFFFFFFu) e.offset = u64(f), f += 8;
      }
      x += 4 + len;
    }
    out.entries.push_back(e);
    p += 46 + nlen + elen + clen;
  }
  return out;
}

inline std::vector<RawEntry> central_directory(const fs::path& zip) { return read_raw_zip(zip).entries; }

struct ZipItem {
  ZipItem(std::string n, std::string d, unsigned t = AE_IFREG, std::string l = "")
      : name(std::move(n)), data(std::move(d)), type(t), link(std::move(l)) {}
  std::string name;
  std::string data;
  unsigned type;
  std::string link;  // for symbolic-link entries
};

// Writes an arbitrary zip (also hostile ones) with libarchive.
inline void write_zip(const fs::path& path, const std::vector<ZipItem>& items) {
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_options(a, "zip:hdrcharset=UTF-8");
  archive_write_set_bytes_in_last_block(a, 1);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& it : items) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, it.name.c_str());
    archive_entry_set_filetype(e, it.type);
    archive_entry_set_perm(e, it.type == AE_IFDIR ? 0755 : 0644);
    if (it.type == AE_IFLNK) archive_entry_set_symlink(e, it.link.c_str());
    // Directories and links are declared with size 0 and their data is ignored.
    archive_entry_set_size(e, it.type == AE_IFREG ? static_cast<la_int64_t>(it.data.size()) : 0);
    archive_write_header(a, e);
    if (it.type == AE_IFREG) archive_write_data(a, it.data.data(), it.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Rewrites an archive's central directory and end records in the form an
// archive past 4 GiB takes: every entry's sizes and header offset only in
// its ZIP64 field, the directory's count, size and place only in the ZIP64
// end record (the classic fields saturated). Entries and data stay put.
inline void move_to_zip64_fields(const fs::path& zip) {
  const std::string b = slurp(zip);
  auto u16 = [&](std::size_t i) { return static_cast<std::uint16_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8); };
  auto u32 = [&](std::size_t i) { return static_cast<std::uint32_t>(u16(i)) | static_cast<std::uint32_t>(u16(i + 2)) << 16; };
  auto le = [](std::uint64_t v, int bytes) {
    std::string out;
    for (int k = 0; k < bytes; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
    return out;
  };
  auto put = [&](std::string& s, std::size_t at, std::uint64_t v, int bytes) { s.replace(at, bytes, le(v, bytes)); };
  const std::size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(eocd, std::string::npos);
  const std::uint16_t count = u16(eocd + 10);
  std::size_t p = u32(eocd + 16);
  // Everything before the directory is copied unchanged, so the local header offsets remain valid.
  std::string out = b.substr(0, p);
  std::string cd;
  for (std::uint16_t k = 0; k < count; ++k) {
    ASSERT_EQ(u32(p), 0x02014b50u);
    const std::size_t nlen = u16(p + 28), elen = u16(p + 30), clen = u16(p + 32);
    std::string head = b.substr(p, 46);
    // The explicit length 2 keeps the zero byte in the id. The payload is three 8-byte values,
    // hence 24, with the uncompressed size first although the header stores the compressed size
    // first.
    const std::string z64 = std::string("\x01\x00", 2) + le(24, 2) + le(u32(p + 24), 8) + le(u32(p + 20), 8) + le(u32(p + 42), 8);
    put(head, 6, 45, 2);
    put(head, 20, 0xFFFFFFFFu, 4);
    put(head, 24, 0xFFFFFFFFu, 4);
    put(head, 42, 0xFFFFFFFFu, 4);
    // The new field adds 28 bytes, 4 of header and 24 of payload, so an existing extra length of
    // 24 becomes 52.
    put(head, 30, elen + z64.size(), 2);
    cd += head + b.substr(p + 46, nlen + elen) + z64 + b.substr(p + 46 + nlen + elen, clen);
    p += 46 + nlen + elen + clen;
  }
  const std::size_t cd_at = out.size();
  out += cd;
  const std::size_t end64_at = out.size();
  // The record's own size leaves out its first 12 bytes, the signature and this size field: 56 -
  // 12 = 44.
  out += std::string("PK\x06\x06", 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(count, 8) +
         le(count, 8) + le(cd.size(), 8) + le(cd_at, 8);
  out += std::string("PK\x06\x07", 4) + le(0, 4) + le(end64_at, 8) + le(1, 4);
  out += std::string("PK\x05\x06", 4) + le(0, 4) + le(0xFFFF, 2) + le(0xFFFF, 2) + le(0xFFFFFFFFu, 4) +
         le(0xFFFFFFFFu, 4) + le(0, 2);
  spit(zip, out);
}

// The series argument is pasted in as raw JSON, so a string value must bring its own quotes.
// Passing false for with_history_key omits the key entirely; it doesn't write false.
inline std::string description(int format = 1, bool with_history_key = true, const std::string& series = "null") {
  std::string s = "{\"format\":" + std::to_string(format) +
                  ",\"bookId\":\"b-1\",\"title\":\"Novel\",\"folderName\":\"Novel.tamsuproj\","
                  "\"createdAt\":\"2024-03-05T09:15:00+00:00\",\"appVersion\":\"1.0.4\"";
  if (with_history_key) s += ",\"includeHistory\":true";
  return s + ",\"series\":" + series + "}";
}

}  // namespace vernaco::testing::backup_fx
