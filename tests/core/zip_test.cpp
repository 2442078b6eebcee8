#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/zip.hpp"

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
  EXPECT_TRUE(zip.close());
  ::close(fd);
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
    e.offset = out.offset();
    EXPECT_TRUE(out.put(zip_local_header(it.name, kZipDeflate, it.data.size())));
    deflate.reset();
    EXPECT_TRUE(deflate.feed(it.data.data(), it.data.size(), true, [&](const char* p, std::size_t n) { return out.put(p, n); }, e));
    EXPECT_TRUE(out.put(zip_data_descriptor(e)));
    central.push_back(e);
  }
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

// The writer that compresses on several threads lays out its archives with
// the records; they must be the bytes the one-thread writer gives.
TEST(Zip, RecordsGiveTheBytesOfTheZipWriter) {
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
  const std::string a = with_zip_writer(items);
  const std::string b = with_records(items);
  ASSERT_GT(a.size(), noise.size());
  EXPECT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b);

  // And the one read loop gives every entry back whole.
  const fs::path p = temp_file("readback");
  std::ofstream(p, std::ios::binary) << b;
  auto zip = ZipReader::open(p);
  ASSERT_TRUE(zip);
  std::vector<char> buf(4096);
  for (const auto& it : items) {
    ASSERT_TRUE(zip->next().value_or(false));
    EXPECT_EQ(zip->name(), it.name);
    std::string got;
    ASSERT_TRUE(zip->read_entry(buf, [&](std::string_view chunk) {
      got.append(chunk);
      return Status{};
    }));
    EXPECT_TRUE(got == it.data) << it.name;
  }
  EXPECT_FALSE(zip->next().value_or(true));
  fs::remove(p);
}
