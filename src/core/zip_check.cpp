/*
 * Reads an entry's data to the end and compares it with the sizes and CRC from the directory.
 * ZipEntryCheck::check asks the reader where the raw data lies, and Impl then takes one of three
 * paths: a chunked read for stored data, a one-call inflate, or a streamed one. Memory for the
 * one-call path is charged to a budget shared between checks and stays charged until the Impl is
 * destroyed. When a path fails, the entry is read again through the zip reader, whose error wins
 * if it gives one.
 */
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

// This check's own words, for damage the zip reader lets pass (a size or
// a CRC that only the directory has wrong).
Error damage(const char* what) { return Error(what, ErrorKind::Corrupt); }

}  // namespace

// A failed exchange reloads left, so the loop tests the new remainder before trying again. With 10
// left and two threads each taking 6, one succeeds; the other sees 4 and returns false with
// nothing deducted.
bool ZipCheckBudget::take(std::uint64_t n) {
  std::uint64_t left = left_.load();
  while (left >= n)
    if (left_.compare_exchange_weak(left, left - n)) return true;
  return false;
}

struct ZipEntryCheck::Impl {
  // A buffer that grows to the largest entry read so far, left uninitialised.
  struct Buffer {
    std::unique_ptr<char[]> p;
    std::size_t cap = 0;
    void grow(std::size_t n) {
      // The old block is freed before the new one is allocated, so the two are never held
      // together, and the old contents are lost. A size of 0 still allocates one byte, which keeps
      // the pointer non-null.
      p.reset();
      p.reset(new char[std::max<std::size_t>(n, 1)]);
      cap = n;
    }
  };

  explicit Impl(ZipCheckBudget& b) : budget(b) {
    in.grow(0);
    out.grow(0);
    small_in.grow(kChunk);
    small_out.grow(kChunk);
  }
  ~Impl() {
    // Returns what room_for took: both caps start at 0 and grow only there. The small buffers are
    // never charged.
    budget.give(in.cap + out.cap);
    if (whole) libdeflate_free_decompressor(whole);
    if (z_ok) inflateEnd(&z);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ZipCheckBudget& budget;
  libdeflate_decompressor* whole = libdeflate_alloc_decompressor();
  z_stream z{};
  // Negative window bits select raw deflate, the form zip uses, with no zlib header or trailer.
  bool z_ok = inflateInit2(&z, -15) == Z_OK;
  Buffer in, out;               // for one-call inflating, within the budget
  Buffer small_in, small_out;  // for streaming

  // Whether the one-call buffers hold (or may grow to hold) an entry.
  bool room_for(const ZipReader::Raw& r) {
    if (r.size > kWholeOut || r.packed + r.size > kZipCheckWhole) return false;
    const std::size_t want_in = std::max<std::size_t>(in.cap, static_cast<std::size_t>(r.packed));
    const std::size_t want_out = std::max<std::size_t>(out.cap, static_cast<std::size_t>(r.size));
    // Only growth is charged. With 3 MiB and 5 MiB held, an entry of 1 MiB packed and 8 MiB
    // inflated wants 3 and 8, so it takes 3 MiB more.
    const std::size_t more = want_in + want_out - in.cap - out.cap;
    if (more > 0 && !budget.take(more)) return false;
    if (want_in > in.cap) in.grow(want_in);
    if (want_out > out.cap) out.grow(want_out);
    return true;
  }

  Status stored(const ZipReader& zip, const ZipReader::Raw& r) {
    if (r.packed != r.size) return fail(damage("Size differs from the directory's"));
    char* buf = small_in.p.get();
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
    char* src = in.p.get();
    char* dst = out.p.get();
    if (!zip.read_raw(r.at, src, static_cast<std::size_t>(r.packed))) return fail(damage("Truncated entry"));
    std::size_t used = 0, got = 0;
    const auto res = libdeflate_deflate_decompress_ex(whole, src, static_cast<std::size_t>(r.packed), dst,
                                                      static_cast<std::size_t>(r.size), &used, &got);
    if (res == LIBDEFLATE_INSUFFICIENT_SPACE) return fail(damage("Size differs from the directory's"));
    if (res != LIBDEFLATE_SUCCESS) return fail(damage("Damaged compressed data"));
    // Because &got is passed, libdeflate reports success for output shorter than r.size, and it
    // stops at the stream's end even if packed bytes follow. Both counts therefore need comparing.
    if (got != r.size || used != r.packed) return fail(damage("Size differs from the directory's"));
    return zip_crc32(0, dst, got) == r.crc ? Status{} : fail(damage("Invalid checksum"));
  }

  Status deflated_stream(const ZipReader& zip, const ZipReader::Raw& r) {
    if (!z_ok || inflateReset(&z) != Z_OK) return fail("Out of memory");
    char* src = small_in.p.get();
    char* dst = small_out.p.get();
    std::uint64_t read = 0, inflated = 0;
    std::uint32_t crc = 0;
    // inflateReset leaves avail_in alone, and an entry that failed midway may have left unread
    // input there.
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
      // Z_BUF_ERROR only means that this call made no progress. It is final only once every packed
      // byte has been fed in; otherwise the next round refills.
      if (res == Z_BUF_ERROR && z.avail_in == 0 && read == r.packed) return fail(damage("Truncated entry"));
      if (res != Z_OK && res != Z_BUF_ERROR) return fail(damage("Damaged compressed data"));
    }
    // avail_in holds bytes read but not consumed, so 10 stray bytes after the stream's end leave
    // the difference 10 short of r.packed.
    if (inflated != r.size || read - z.avail_in != r.packed) return fail(damage("Size differs from the directory's"));
    return crc == r.crc ? Status{} : fail(damage("Invalid checksum"));
  }

  Status check(const ZipReader& zip, const ZipReader::Raw& r) {
    if (r.method == kZipStored) return stored(zip, r);
    if (room_for(r)) return deflated_whole(zip, r);
    return deflated_stream(zip, r);
  }
};

ZipEntryCheck::ZipEntryCheck(ZipCheckBudget& budget) : impl_(std::make_unique<Impl>(budget)) {}
ZipEntryCheck::~ZipEntryCheck() = default;

Status ZipEntryCheck::check(ZipReader& zip) {
  auto drop = [](std::string_view) { return Status{}; };
  const auto raw = zip.raw();
  if (!raw) return zip.read_entry(std::span(impl_->small_in.p.get(), kChunk), drop);
  Status r = impl_->check(zip, *raw);
  if (r) return r;
  // Damaged: the zip reader's words where it sees it too.
  VTRY(zip.read_entry(std::span(impl_->small_in.p.get(), kChunk), drop));
  return r;
}

}  // namespace vernaco
