#pragma once
// The interface files built into the program: Brotli streams in one blob,
// found through a table sorted by path.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vernaco::shell {

struct AssetEntry {
  const char* path;  // "/index.html"
  std::size_t offset;
  std::size_t size;
};

struct AssetTable {
  const AssetEntry* entries;
  std::size_t count;
  const unsigned char* blob;
  std::size_t blob_size;
  const char* const* script_hashes;  // "'sha256-…'", sorted
  std::size_t script_hash_count;
};

// Generated at build time.
AssetTable embedded_assets();

struct Asset {
  std::string key;  // the table path that was served
  std::string bytes;
  std::string mime;
};

// The plain bytes of one table path (exact, byte-wise); none when missing or
// when its stream does not decode.
std::optional<std::string> asset_bytes(const AssetTable& table, std::string_view key);

// What a request for `path` (as it appears in the address) serves: the file,
// else the same name with ".html", else its "index.html", else the page
// itself. None only when the table has no page at all.
std::optional<Asset> resolve_asset(const AssetTable& table, std::string_view path);

std::string mime_for(std::string_view key, std::string_view bytes);

}  // namespace vernaco::shell
