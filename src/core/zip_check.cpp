#include "core/zip_check.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <string>

namespace vernaco {

namespace {

constexpr std::size_t kChunk = 256 * 1024;
// The one-call inflate's output buffer is at most this large, whatever the
// packed bytes take of kZipCheckWhole.
constexpr std::uint64_t kWholeOut = 8ull << 20;

// Damage the zip reader lets pass (sizes or a CRC only the directory
// gives wrong) is reported in the reader's words where it has them.
Error damage(const char* what) { return Error(what, ErrorKind::Corrupt); }

}  // namespace

struct ZipEntryCheck::Impl {
  // A buffer that grows to the largest entry read so far, left uninitialised.
  struct Buffer {
    std::unique_ptr<char[]> p;
    std::size_t cap = 0;
    char* at_least(std::size_t n) {
      n = std::max<std::size_t>(n, 1);
      if (n > cap) {
        p.reset();
        p.reset(new char[n]);
        cap = n;
      }
      return p.get();
    }
  };

  libdeflate_decompressor* whole = libdeflate_alloc_decompressor();
  z_stream z{};
  bool z_ok = inflateInit2(&z, -15) == Z_OK;
  Buffer in, out;

  ~Impl() {
    if (whole) libdeflate_free_decompressor(whole);
    if (z_ok) inflateEnd(&z);
  }

  Status stored(const ZipReader& zip, const ZipReader::Raw& r) {
    if (r.packed != r.size) return fail(damage("Size differs from the directory's"));
    char* buf = in.at_least(kChunk);
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < r.size;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, r.size - done));
      if (!zip.read_raw(r.at + done, buf, n)) return fail(damage("Truncated entry"));
      crc = zip_crc32(crc, buf, n);
      done += n;
    }
    return crc == r.crc ? Status{} : fail(damage("Invalid checksum"));
  }

  Status deflated_whole(const ZipReader& zip, const ZipReader::Raw& r) {
    if (!whole) return fail("Out of memory");
    char* src = in.at_least(static_cast<std::size_t>(r.packed));
    char* dst = out.at_least(static_cast<std::size_t>(r.size));
    if (!zip.read_raw(r.at, src, static_cast<std::size_t>(r.packed))) return fail(damage("Truncated entry"));
    std::size_t used = 0, got = 0;
    const auto res = libdeflate_deflate_decompress_ex(whole, src, static_cast<std::size_t>(r.packed), dst,
                                                      static_cast<std::size_t>(r.size), &used, &got);
    if (res == LIBDEFLATE_INSUFFICIENT_SPACE) return fail(damage("Size differs from the directory's"));
    if (res != LIBDEFLATE_SUCCESS) return fail(damage("Damaged compressed data"));
    if (got != r.size || used != r.packed) return fail(damage("Size differs from the directory's"));
    return zip_crc32(0, dst, got) == r.crc ? Status{} : fail(damage("Invalid checksum"));
  }

  Status deflated_stream(const ZipReader& zip, const ZipReader::Raw& r) {
    if (!z_ok || inflateReset(&z) != Z_OK) return fail("Out of memory");
    char* src = in.at_least(kChunk);
    char* dst = out.at_least(kChunk);
    std::uint64_t read = 0, inflated = 0;
    std::uint32_t crc = 0;
    z.avail_in = 0;
    for (;;) {
      if (z.avail_in == 0 && read < r.packed) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, r.packed - read));
        if (!zip.read_raw(r.at + read, src, n)) return fail(damage("Truncated entry"));
        read += n;
        z.next_in = reinterpret_cast<Bytef*>(src);
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = reinterpret_cast<Bytef*>(dst);
      z.avail_out = static_cast<uInt>(kChunk);
      const int res = inflate(&z, Z_NO_FLUSH);
      const std::size_t got = kChunk - z.avail_out;
      crc = zip_crc32(crc, dst, got);
      inflated += got;
      // Never inflates past what the directory says (nor runs on through a
      // stream that does not end).
      if (inflated > r.size) return fail(damage("Size differs from the directory's"));
      if (res == Z_STREAM_END) break;
      if (res == Z_BUF_ERROR && z.avail_in == 0 && read == r.packed) return fail(damage("Truncated entry"));
      if (res != Z_OK && res != Z_BUF_ERROR) return fail(damage("Damaged compressed data"));
    }
    if (inflated != r.size || read - z.avail_in != r.packed) return fail(damage("Size differs from the directory's"));
    return crc == r.crc ? Status{} : fail(damage("Invalid checksum"));
  }

  Status check(const ZipReader& zip, const ZipReader::Raw& r) {
    if (r.method == kZipStored) return stored(zip, r);
    if (r.size <= kWholeOut && r.packed + r.size <= kZipCheckWhole) return deflated_whole(zip, r);
    return deflated_stream(zip, r);
  }
};

ZipEntryCheck::ZipEntryCheck() : impl_(std::make_unique<Impl>()) {}
ZipEntryCheck::~ZipEntryCheck() = default;

Status ZipEntryCheck::check(ZipReader& zip) {
  auto drop = [](std::string_view) { return Status{}; };
  const auto raw = zip.raw();
  if (!raw) return zip.read_entry(std::span(impl_->in.at_least(kChunk), kChunk), drop);
  Status r = impl_->check(zip, *raw);
  if (r) return r;
  // Damaged: the zip reader's words where it sees it too.
  VTRY(zip.read_entry(std::span(impl_->in.at_least(kChunk), kChunk), drop));
  return r;
}

}  // namespace vernaco
