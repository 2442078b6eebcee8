/*
 * Serves the built-in interface files. resolve_asset turns a request path into four table keys and
 * takes the first that asset_bytes can find and decompress; mime_for then names the content type
 * from the key that matched, or failing that from the first bytes. A missing key and a broken
 * stream look the same to the caller, so both move on to the next candidate.
 */
#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <cstring>

#include "shell/asset_table.hpp"

namespace vernaco::shell {

std::optional<std::string> asset_bytes(const AssetTable& table, std::string_view key) {
  const AssetEntry* end = table.entries + table.count;
  // Binary search needs the table sorted in the same byte order as string_view's comparison; an
  // entry out of place would not be found.
  const AssetEntry* it =
      std::lower_bound(table.entries, end, key, [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  if (it == end || std::string_view(it->path) != key) return std::nullopt;
  if (it->offset + it->size > table.blob_size) return std::nullopt;

  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  const uint8_t* in = table.blob + it->offset;
  size_t avail_in = it->size;
  BrotliDecoderResult r;
  // Each pass empties up to 64 KiB of output. A truncated stream asks for more input, which ends
  // the loop with a result other than success.
  do {
    uint8_t buf[65536];
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // Trailing bytes after the stream, or a truncated stream, count as broken.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::optional<Asset> resolve_asset(const AssetTable& table, std::string_view raw_path) {
  std::string path(raw_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  // The call gives null for a bad escape such as "%zz", and the path then stays as it was sent.
  char* un = g_uri_unescape_string(path.c_str(), nullptr);
  if (un) {
    // Invalid UTF-8 becomes U+FFFD, so such a name can only fall back.
    char* valid = g_utf8_make_valid(un, -1);
    path = valid;
    g_free(valid);
    g_free(un);
  }
  // Both "" and "/" get here empty and become the page; "/a" loses its slash because the keys add
  // one back.
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  // For "/docs/" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html", tried
  // in that order.
  const std::string keys[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const auto& k : keys) {
    if (auto b = asset_bytes(table, k)) {
      std::string mime = mime_for(k, *b);
      return Asset{k, std::move(*b), std::move(mime)};
    }
  }
  return std::nullopt;
}

std::string mime_for(std::string_view key, std::string_view bytes) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".zip", "application/zip"},
      {".wasm", "application/wasm"},
      {".bin", "application/octet-stream"},
      {".txt", "text/plain"},
      {".md", "text/markdown"},
      {".ts", "text/plain"},
      {".aff", "text/plain"},
      {".dic", "text/plain"},
      {".xml", "application/xml"},
      {".csv", "text/csv"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
  };
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(key.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, m] : kTypes)
      if (ext == e) return m;
  }
  // No known extension: look at the content.
  if (bytes.starts_with("\x89PNG")) return "image/png";
  if (bytes.starts_with("<!doctype html") || bytes.starts_with("<!DOCTYPE html") || bytes.starts_with("<html"))
    return "text/html";
  if (!bytes.empty() && (bytes.front() == '{' || bytes.front() == '[')) return "application/json";
  return "application/octet-stream";
}

}  // namespace vernaco::shell
