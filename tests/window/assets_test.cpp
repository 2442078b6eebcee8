// The embedded file table: look-up, fall-back order and content types, over
// a small table built here the way the pack tool builds it.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/asset_table.hpp"

namespace assets_test {

using namespace vernaco::shell;

namespace {

// Builds small tables of Brotli-compressed files in memory and checks how a path is turned into a
// key, bytes and a content type. Table packs the files end to end into one blob and hands out a
// view of it; the tests pass that view to resolve_asset and asset_bytes. The content type rules
// are tested on their own, without a table.
std::string brotli(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 64, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, in.size(), reinterpret_cast<const uint8_t*>(in.data()),
                                    &size, reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Owns the blob, entries and keys that the view from table() points into, so it must outlive that
// view.
struct Table {
  std::string blob;
  std::vector<AssetEntry> entries;
  std::vector<std::string> keys;
  Table(std::vector<std::pair<std::string, std::string>> files, bool corrupt_last = false) {
    // All keys are stored before any entry takes a c_str(), because a growing vector could move
    // the strings and leave earlier pointers dangling.
    for (auto& [k, v] : files) keys.push_back(k);
    for (size_t i = 0; i < files.size(); ++i) {
      std::string packed = brotli(files[i].second);
      // Half a stream can't be decompressed, yet its entry still gives the shortened size and
      // stays within the blob.
      if (corrupt_last && i + 1 == files.size()) packed.resize(packed.size() / 2);
      // The offset is the blob's size before this file is appended: 0 for the first, the first
      // one's packed size for the second.
      entries.push_back({keys[i].c_str(), blob.size(), packed.size()});
      blob += packed;
    }
  }
  AssetTable table() const {
    return AssetTable{entries.data(), entries.size(), reinterpret_cast<const unsigned char*>(blob.data()), blob.size(),
                      nullptr, 0};
  }
};

}  // namespace

TEST(Assets, StreamsStartWithTheWindowMarker) {
  std::string s = brotli(std::string(100000, 'x'));
  // In Brotli's format a window of 22 bits is written as the low four bits 1011, which is 0x0b.
  EXPECT_EQ(static_cast<unsigned char>(s[0]) & 0x0f, 0x0b);
}

TEST(Assets, FallBackOrderAndExactKeys) {
  // Sorted by path, as the pack tool writes them.
  Table t({{"/a b.txt", "space"},
           {"/assets/app-1.js", "js"},
           {"/docs.html", "docs"},
           {"/guide/index.html", "guide"},
           {"/index.html", "<!doctype html>page"}});
  auto tab = t.table();
  // %20 is decoded before the look-up, a trailing slash is ignored and case matters. /docs finds
  // /docs.html, /guide finds its index.html, and what matches nothing gets the root page.
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/settings", "/index.html"},
      {"/assets/app-1.js", "/assets/app-1.js"},
      {"/assets/app-1.js/", "/assets/app-1.js"},
      {"/ASSETS/app-1.js", "/index.html"},
      {"/a%20b.txt", "/a b.txt"},
      {"/docs", "/docs.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/%ff", "/index.html"},
      {"/../index.html", "/index.html"},
  };
  for (const auto& c : cases) {
    auto a = resolve_asset(tab, c.path);
    ASSERT_TRUE(a) << c.path;
    EXPECT_EQ(a->key, c.key) << c.path;
  }
  EXPECT_EQ(resolve_asset(tab, "/a%20b.txt")->bytes, "space");
  EXPECT_EQ(resolve_asset(tab, "/x")->mime, "text/html");
  EXPECT_EQ(resolve_asset(tab, "/assets/app-1.js")->mime, "text/javascript");
}

TEST(Assets, BrokenStreamCountsAsMissing) {
  Table t({{"/index.html", "page"}, {"/z.css", std::string(5000, 'c')}}, true);
  auto tab = t.table();
  EXPECT_FALSE(asset_bytes(tab, "/z.css"));
  EXPECT_EQ(resolve_asset(tab, "/z.css")->key, "/index.html");
  // Without a root page there is nothing to fall back on, so the result is empty.
  Table none(std::vector<std::pair<std::string, std::string>>{{"/other.js", "x"}});
  EXPECT_FALSE(resolve_asset(none.table(), "/"));
}

TEST(Assets, ContentTypes) {
  struct Case {
    const char* key;
    const char* bytes;
    const char* mime;
  } cases[] = {
      {"/a.woff2", "", "font/woff2"}, {"/a.webp", "", "image/webp"},  {"/a.mjs", "", "text/javascript"},
      {"/a.svg", "", "image/svg+xml"}, {"/a.JSON", "", "application/json"}, {"/a.dic", "", "text/plain"},
      {"/noext", "\x89PNG....", "image/png"}, {"/dir.d/noext", "{}", "application/json"},
      {"/a.unknown", "zz", "application/octet-stream"},
  };
  // Extensions match in either case. Without one the bytes decide, and the dot in /dir.d/noext
  // doesn't count as one.
  for (const auto& c : cases) EXPECT_EQ(mime_for(c.key, c.bytes), c.mime) << c.key;
}

}  // namespace assets_test
