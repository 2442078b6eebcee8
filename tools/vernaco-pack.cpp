// Packs the built interface into the program: every file compressed on its
// own as a Brotli stream (22-bit window), all streams in one blob, and a
// sorted index of paths, offsets and sizes. The blob is linked with .incbin,
// so the compiler never sees the bytes.
//
//   vernaco-pack [--quality N] <dist-folder | --placeholder> <out-folder>
//
// Outputs in <out-folder>: assets.bin, assets_blob.S, assets_index.cpp. A file
// whose content did not change is left untouched, so nothing relinks.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;  // "/assets/index-abc.js"
  fs::path source;
  std::string plain;
  std::string packed;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_if_changed(const fs::path& p, const std::string& bytes) {
  std::error_code ec;
  if (fs::exists(p, ec)) {
    try {
      if (read_all(p) == bytes) return;
    } catch (...) {
    }
  }
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
}

std::string brotli(const std::string& in, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 64, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(quality, 22, BROTLI_MODE_GENERIC, in.size(), reinterpret_cast<const uint8_t*>(in.data()),
                             &size, reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string base64(const unsigned char* d, size_t n) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (size_t i = 0; i < n; i += 3) {
    unsigned v = d[i] << 16 | (i + 1 < n ? d[i + 1] << 8 : 0) | (i + 2 < n ? d[i + 2] : 0);
    s += t[v >> 18 & 63];
    s += t[v >> 12 & 63];
    s += i + 1 < n ? t[v >> 6 & 63] : '=';
    s += i + 2 < n ? t[v & 63] : '=';
  }
  return s;
}

std::string sha256_b64(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return base64(md, len);
}

std::string cxx_string(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      o += buf;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o + "\"";
}

const char* kPlaceholder =
    "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"UTF-8\" /><title>Vernaco</title></head>\n"
    "<body><div id=\"root\"><p>The interface of this build of Vernaco was not built.</p></div></body>\n</html>\n";

}  // namespace

int main(int argc, char** argv) {
  int quality = 9;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quality" && i + 1 < argc) quality = std::stoi(argv[++i]);
    else args.push_back(a);
  }
  if (args.size() != 2) {
    std::cerr << "usage: vernaco-pack [--quality N] <dist-folder | --placeholder> <out-folder>\n";
    return 2;
  }
  try {
    const fs::path out_dir = args[1];
    fs::create_directories(out_dir);
    std::vector<File> files;
    if (args[0] == "--placeholder" || !fs::is_directory(args[0])) {
      files.push_back(File{"/index.html", {}, kPlaceholder, {}});
    } else {
      const fs::path root = fs::canonical(args[0]);
      for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), root).generic_string();
        files.push_back(File{"/" + rel, it->path(), read_all(it->path()), {}});
      }
      if (files.empty()) files.push_back(File{"/index.html", {}, kPlaceholder, {}});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

    // Compress in parallel; large files first would balance better, but the
    // order of completion does not matter.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    std::string error;
    std::mutex error_mu;
    unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned w = 0; w < n; ++w)
      workers.emplace_back([&] {
        for (size_t i; (i = next++) < files.size();) {
          try {
            files[i].packed = brotli(files[i].plain, quality);
          } catch (const std::exception& e) {
            std::lock_guard lock(error_mu);
            error = e.what();
          }
        }
      });
    for (auto& t : workers) t.join();
    if (!error.empty()) throw std::runtime_error(error);

    // One copy of identical streams.
    std::string blob;
    std::map<std::string, size_t> seen;
    std::ostringstream idx;
    std::vector<std::string> hashes;
    idx << "// Generated by vernaco-pack. Do not edit.\n#include \"shell/asset_table.hpp\"\n\n"
        << "extern \"C\" const unsigned char vernaco_assets_blob[];\n\n"
        << "namespace vernaco::shell {\n\nnamespace {\nconst AssetEntry kEntries[] = {\n";
    size_t plain_total = 0;
    for (const auto& f : files) {
      size_t off;
      auto it = seen.find(f.packed);
      if (it != seen.end()) {
        off = it->second;
      } else {
        off = blob.size();
        blob += f.packed;
        seen.emplace(f.packed, off);
      }
      plain_total += f.plain.size();
      idx << "    {" << cxx_string(f.key) << ", " << off << "u, " << f.packed.size() << "u},\n";
      if (f.key.ends_with(".js") || f.key.ends_with(".mjs")) hashes.push_back("'sha256-" + sha256_b64(f.plain) + "'");
    }
    if (blob.empty()) blob.push_back('\0');
    std::sort(hashes.begin(), hashes.end());
    idx << "};\nconst char* const kScriptHashes[] = {\n";
    for (const auto& h : hashes) idx << "    " << cxx_string(h) << ",\n";
    idx << "    nullptr};\n}  // namespace\n\n"
        << "AssetTable embedded_assets() {\n"
        << "  return AssetTable{kEntries, sizeof kEntries / sizeof kEntries[0], vernaco_assets_blob, " << blob.size()
        << "u, kScriptHashes, " << hashes.size() << "u};\n}\n\n}  // namespace vernaco::shell\n";

    const fs::path bin = fs::absolute(out_dir / "assets.bin");
    write_if_changed(bin, blob);
    write_if_changed(out_dir / "assets_index.cpp", idx.str());
    std::string s;
    s += "  .section .rodata\n  .global vernaco_assets_blob\n  .type vernaco_assets_blob, @object\n"
         "  .balign 16\nvernaco_assets_blob:\n  .incbin " +
         cxx_string(bin.string()) + "\n  .byte 0\n  .section .note.GNU-stack,\"\",@progbits\n";
    write_if_changed(out_dir / "assets_blob.S", s);
    std::cout << "packed " << files.size() << " files, " << plain_total << " bytes into " << blob.size() << " bytes\n";
  } catch (const std::exception& e) {
    std::cerr << "vernaco-pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
