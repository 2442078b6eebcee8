#pragma once
// Reading a zip entry back to check it, as the backup writer does with
// every archive before it takes its name.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/result.hpp"
#include "core/zip.hpp"

namespace vernaco {

// What the one-call buffers of several checks at once may hold together:
// past it, a check streams its entry instead.
class ZipCheckBudget {
 public:
  explicit ZipCheckBudget(std::uint64_t bytes) : left_(bytes) {}
  bool take(std::uint64_t n);
  void give(std::uint64_t n) { left_ += n; }

 private:
  std::atomic<std::uint64_t> left_;
};

// Checks the current entry of a zip reader by reading all of its data:
// inflated where it is deflated, and its CRC-32 and both sizes held against
// the central directory. A deflated entry of up to kZipCheckWhole bytes
// (packed and inflated together) is inflated in one call into buffers kept
// for the next, as far as the budget lets them grow; any other streams
// through small ones. An entry the reader can't place (ZipReader::raw gives
// none) is read through the zip reader. A failure gives the zip reader's
// text where it sees the damage too ("Invalid checksum" for a wrong CRC),
// else this check's own. One per thread.
inline constexpr std::uint64_t kZipCheckWhole = 12ull << 20;

class ZipEntryCheck {
 public:
  explicit ZipEntryCheck(ZipCheckBudget& budget);
  ~ZipEntryCheck();
  ZipEntryCheck(const ZipEntryCheck&) = delete;
  ZipEntryCheck& operator=(const ZipEntryCheck&) = delete;

  Status check(ZipReader& zip);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vernaco
