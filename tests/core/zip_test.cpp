/*
 * Holds the zip writing code to the exact bytes libarchive gives and checks that its archives read
 * back. Archives are built in temporary files by ZipWriter, by libarchive and from the single
 * records, then compared or opened with ZipReader. Further tests join separately deflated pieces,
 * write entries shorter than declared, and damage archives to compare the two ways of checking an
 * entry.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/zip.hpp"
#include "core/zip_check.hpp"

namespace zip_test {

namespace fs = std::filesystem;
using namespace vernaco;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Item {
  std::string name;
  std::string data;
};

// The process id keeps test programs running side by side apart. Within one process the same name
// gives the same path, so each user removes its file before the name is used again.
fs::path temp_file(const std::string& name) {
  return fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".zip");
}

std::string with_zip_writer(const std::vector<Item>& items) {
  const fs::path p = temp_file("zipwriter");
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  ZipWriter zip(fd);
  EXPECT_TRUE(zip.open());
  for (const auto& it : items) {
    EXPECT_TRUE(zip.begin(it.name, static_cast<std::int64_t>(it.data.size())));
    EXPECT_TRUE(zip.data(it.data.data(), it.data.size()));
  }
  // The writer finishes the archive while the descriptor is still open; the descriptor belongs to
  // this function, which closes it before reading the file.
  EXPECT_TRUE(zip.close());
  ::close(fd);
  std::string bytes = slurp(p);
  fs::remove(p);
  return bytes;
}

// What libarchive's zip writer gives with the settings ZipWriter kept when
// it wrote through it: the form of every backup and package made so far.
std::string with_libarchive(const std::vector<Item>& items) {
  const fs::path p = temp_file("libarchive");
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_options(a, "zip:compression=deflate,zip:compression-level=6,zip:hdrcharset=UTF-8");
  archive_write_set_bytes_per_block(a, 64 * 1024);
  // A last block of one byte means the end is not padded to a full 64 KiB block, which would spoil
  // the comparison of bytes.
  archive_write_set_bytes_in_last_block(a, 1);
  EXPECT_EQ(archive_write_open_filename(a, p.c_str()), ARCHIVE_OK);
  for (const auto& it : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, it.name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // Zip headers store the modification time, so a fixed one is needed for equal bytes on every
    // run.
    archive_entry_set_mtime(e, dos_epoch(), 0);
    archive_entry_set_size(e, static_cast<la_int64_t>(it.data.size()));
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    EXPECT_EQ(archive_write_data(a, it.data.data(), it.data.size()), static_cast<la_ssize_t>(it.data.size()));
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  std::string bytes = slurp(p);
  fs::remove(p);
  return bytes;
}

std::string with_records(const std::vector<Item>& items) {
  const fs::path p = temp_file("records");
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  ZipOutput out(fd);
  ZipDeflater deflate;
  std::vector<ZipEntryRecord> central;
  for (const auto& it : items) {
    ZipEntryRecord e;
    e.name = it.name;
    // The offset is taken before the local header is written, because the central directory must
    // point at the start of that header.
    e.offset = out.offset();
    EXPECT_TRUE(out.put(zip_local_header(it.name, kZipDeflate, it.data.size())));
    // One deflater serves all entries, so it has to start afresh for each or an entry would depend
    // on the one before.
    deflate.reset();
    // The record enters with only its name and offset set. The data descriptor and the directory
    // are made from it afterwards, so feeding has to come first.
    EXPECT_TRUE(deflate.feed(it.data.data(), it.data.size(), true, [&](const char* p, std::size_t n) { return out.put(p, n); }, e));
    EXPECT_TRUE(out.put(zip_data_descriptor(e)));
    central.push_back(e);
  }
  // The directory comes after the last entry, and the current offset is its own start. Draining
  // must precede closing the descriptor, or bytes still held back would miss the file.
  const auto directory = zip_central_directory(central, out.offset());
  EXPECT_TRUE(directory.has_value());
  EXPECT_TRUE(out.put(*directory));
  EXPECT_TRUE(out.drain());
  ::close(fd);
  std::string bytes = slurp(p);
  fs::remove(p);
  return bytes;
}

}  // namespace

// A classic archive comes out byte for byte as before, from ZipWriter and
// from the records the writer that compresses on several threads lays out.
TEST(Zip, WriterAndRecordsGiveTheBytesArchivesAlwaysHad) {
  // A fixed seed gives the same noise on each run. Random bytes hardly compress while the numbered
  // lines compress well, so both kinds of deflate output are compared.
  std::mt19937 rng(7);
  std::string noise(300 * 1024, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  std::string text;
  for (int k = 0; k < 20000; ++k) text += "line " + std::to_string(k) + " of the chapter\n";
  const std::vector<Item> items = {
      {"backup.json", "{\"format\": 1}"},
      {"book/empty.json", ""},
      {"book/scenes/a.json", text},
      {"book/Caf\xC3\xA9 \xE2\x80\x94 notes.json", "{}"},
      {"book/cover/picture.bin", noise},
  };
  const std::string before = with_libarchive(items);
  const std::string a = with_zip_writer(items);
  const std::string b = with_records(items);
  ASSERT_GT(before.size(), noise.size());
  // Sizes are compared first for a readable message; the contents are compared as a plain truth
  // value so that a failure does not print hundreds of kilobytes.
  EXPECT_EQ(a.size(), before.size());
  EXPECT_TRUE(a == before);
  EXPECT_TRUE(b == before);

  // And the one read loop gives every entry back whole.
  const fs::path p = temp_file("readback");
  // The unnamed stream closes at the end of this statement, so the file is complete before it is
  // opened for reading.
  std::ofstream(p, std::ios::binary) << b;
  auto zip = ZipReader::open(p);
  ASSERT_TRUE(zip);
  std::vector<char> buf(4096);
  for (const auto& it : items) {
    // An error and an early end both become false here and fail the test.
    ASSERT_TRUE(zip->next().value_or(false));
    EXPECT_EQ(zip->name(), it.name);
    std::string got;
    ASSERT_TRUE(zip->read_entry(buf, [&](std::string_view chunk) {
      got.append(chunk);
      return Status{};
    }));
    EXPECT_TRUE(got == it.data) << it.name;
  }
  // The default is turned round: an error counts as true and fails, so only a proper end of the
  // archive passes.
  EXPECT_FALSE(zip->next().value_or(true));
  fs::remove(p);
}

// Pieces deflated apart, each primed with the 32 KiB before it, join into
// one raw deflate stream that inflates to the whole and costs next to
// nothing over deflating it in one go; cut where a match would cross.
TEST(Zip, PiecesDeflatedApartJoinIntoOneStream) {
  std::mt19937 rng(5);
  std::string data;
  for (int k = 0; data.size() < 600'000; ++k) data += "the tide came in " + std::to_string(rng() % 500) + ", slowly\n";
  std::string noise(100'000, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  // The repeated 200,000 bytes lie far more than 32 KiB behind their first appearance, out of
  // reach of a deflate match. The noise between them adds a stretch that hardly compresses.
  data += noise + data.substr(0, 200'000);
  auto append_to = [](std::string& s) {
    return [&s](const char* p, std::size_t k) {
      s.append(p, k);
      return Status{};
    };
  };
  ZipDeflater one(6);
  std::string whole;
  ZipEntryRecord rec;
  ASSERT_TRUE(one.feed(data.data(), data.size(), true, append_to(whole), rec));
  // The total is a little over 900,000 bytes, so these sizes give 14 pieces, 4 pieces and a single
  // one.
  for (std::size_t piece : {std::size_t{65'536}, std::size_t{250'001}, data.size()}) {
    ZipDeflater d(6);
    std::string joined;
    std::uint64_t packed = 0;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      const std::size_t n = std::min(piece, data.size() - at);
      // The first piece has nothing before it and gets an empty window. With pieces of 65,536 the
      // second starts at 65,536 and is primed with the bytes from 32,768 up to there.
      const std::size_t w = std::min<std::size_t>(at, 32 * 1024);
      ASSERT_TRUE(d.piece(data.data() + at, n, std::string_view(data).substr(at - w, w), at + n == data.size(),
                          append_to(joined), packed));
    }
    // The count runs on over all pieces, so it must equal the length of the joined stream.
    EXPECT_EQ(packed, joined.size());
    EXPECT_LT(joined.size(), whole.size() + whole.size() / 100) << piece;
    z_stream z{};
    // Negative window bits select raw deflate without a zlib header, with the full 32 KiB window.
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    // The 16 spare bytes let a result that is too long show itself as a difference.
    std::string back(data.size() + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(joined.data());
    z.avail_in = static_cast<uInt>(joined.size());
    z.next_out = reinterpret_cast<Bytef*>(back.data());
    z.avail_out = static_cast<uInt>(back.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << piece;
    // Nothing may be left after the end of the stream; a piece that ended it too early would leave
    // the later ones unread.
    EXPECT_EQ(z.avail_in, 0u) << piece;
    // The unused room is cut off: with 16 bytes left over, the length is exactly data.size().
    back.resize(back.size() - z.avail_out);
    inflateEnd(&z);
    EXPECT_TRUE(back == data) << piece;
  }
}

// A file that shrinks while it is read gives fewer bytes than its entry
// declared: the entry is as long as what came, and the archive reads back
// clean (deflated or stored alike).
TEST(Zip, AnEntryShorterThanDeclaredReadsBackClean) {
  std::mt19937 rng(11);
  std::string noise(200 * 1024, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  std::string text;
  for (int k = 0; k < 20000; ++k) text += "line " + std::to_string(k) + "\n";
  const fs::path p = temp_file("short");
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ZipWriter zip(fd);
  ASSERT_TRUE(zip.open());
  ASSERT_TRUE(zip.begin("text.txt", static_cast<std::int64_t>(text.size() * 2)));
  ASSERT_TRUE(zip.data(text.data(), text.size()));
  // No call ends an entry. The next begin, or close for the last one, has to settle the entry
  // before it at its real length.
  ASSERT_TRUE(zip.begin("noise.bin", static_cast<std::int64_t>(noise.size() * 3), kZipStored));
  ASSERT_TRUE(zip.data(noise.data(), noise.size()));
  // An entry of the right length after two short ones shows that the reader still finds its place.
  ASSERT_TRUE(zip.begin("after.txt", 5));
  ASSERT_TRUE(zip.data("after", 5));
  ASSERT_TRUE(zip.close());
  ::close(fd);

  auto r = ZipReader::open(p);
  ASSERT_TRUE(r);
  std::vector<char> buf(4096);
  for (const std::string* want : {&text, &noise}) {
    ASSERT_TRUE(r->next().value_or(false));
    std::string got;
    auto read = r->read_entry(buf, [&](std::string_view chunk) {
      got.append(chunk);
      return Status{};
    });
    ASSERT_TRUE(read) << r->name() << ": " << read.error();
    EXPECT_TRUE(got == *want) << r->name();
  }
  ASSERT_TRUE(r->next().value_or(false));
  EXPECT_EQ(r->name(), "after.txt");
  // A second opinion from unzip is asked for only where that program is installed; exit status 0
  // means its test passed.
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("unzip -tq '" + p.string() + "' >/dev/null 2>&1").c_str()), 0);
  }
  fs::remove(p);
}

// Checking entries gives one answer whether an entry is inflated at once or
// streamed (no budget left for the buffers), for archives of this writer
// and of another, whole or damaged.
TEST(Zip, EntryCheckGivesOneAnswerInflatedAtOnceOrStreamed) {
  // The multiplication scatters the numbers, 0, 7919, 5831 and so on, so the lines do not simply
  // count up and a.txt keeps plenty of deflated data to damage.
  std::string text;
  for (int k = 0; k < 60000; ++k) text += "line " + std::to_string(k * 7919 % 10007) + "\n";
  const std::vector<Item> items = {{"a.txt", text}, {"empty.txt", ""}, {"b.txt", "short"}};
  auto checked = [](const std::string& bytes, std::uint64_t budget_bytes) {
    const fs::path p = temp_file("check");
    std::ofstream(p, std::ios::binary) << bytes;
    std::string answer;
    {
      // The inner block ends the reader's life before the file is removed.
      auto r = ZipReader::open(p);
      EXPECT_TRUE(r);
      // The two budgets used below are 64 MiB, which leaves room to inflate at once, and 0, which
      // forces streaming.
      ZipCheckBudget budget(budget_bytes);
      ZipEntryCheck check(budget);
      while (r && r->next().value_or(false)) {
        EXPECT_TRUE(r->raw().has_value()) << r->name();
        auto c = check.check(*r);
        answer += r->name() + ": " + (c ? std::string("ok") : c.error()) + "\n";
      }
    }
    fs::remove(p);
    return answer;
  };
  const std::string all_ok = "a.txt: ok\nempty.txt: ok\nb.txt: ok\n";
  for (const std::string& whole : {with_zip_writer(items), with_libarchive(items)}) {
    EXPECT_EQ(checked(whole, 64 << 20), all_ok);
    EXPECT_EQ(checked(whole, 0), all_ok);
    // A byte of a.txt's deflated data flipped; then its CRC in the directory.
    const auto u16 = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(whole[i]) | static_cast<unsigned char>(whole[i + 1]) << 8); };
    std::string flipped = whole;
    // The first local header is 30 bytes, with the name length at 26 and the extra length at 28.
    // With the 5-byte name and no extra field this hits byte 30 + 5 + 0 + 2000 = 2035.
    flipped[30 + u16(26) + u16(28) + 2000] ^= 0x04;
    const std::string a = checked(flipped, 64 << 20);
    EXPECT_TRUE(a.starts_with("a.txt: ") && !a.starts_with("a.txt: ok")) << a;
    // The message itself is left open, since a flipped bit may break the stream or only its
    // checksum; both ways must still report the same.
    EXPECT_EQ(checked(flipped, 0), a);
    std::string crc = whole;
    const std::size_t eocd = whole.rfind(std::string("PK\x05\x06", 4));
    // The end record holds the directory offset at byte 16, read as two halves: 0x1234 and 0x0001
    // give 0x11234. The CRC sits 16 bytes into the first directory record, which is a.txt's. Its
    // data is intact, so only the checksum fails and the later entries still pass.
    crc[u16(eocd + 16) + (u16(eocd + 18) << 16) + 16] ^= 1;
    for (std::uint64_t budget : {0ull, 64ull << 20})
      EXPECT_EQ(checked(crc, budget), "a.txt: Invalid checksum\nempty.txt: ok\nb.txt: ok\n") << budget;
  }
}

}  // namespace zip_test
