#pragma once
// Reading a zip entry back to check it, as the backup writer does with
// every archive before it takes its name.
#include <memory>

#include "core/result.hpp"
#include "core/zip.hpp"

namespace vernaco {

// Checks the current entry of a zip reader by reading all of its data:
// inflated where it is deflated, and its CRC-32 and both sizes held against
// the central directory. An entry of up to kZipCheckWhole bytes (packed and
// inflated together) is inflated in one call into buffers kept for the
// next; a larger one streams through small ones. An entry the reader can't
// place (ZipReader::raw gives none) is read through the zip reader. A
// failure gives the zip reader's text where it sees the damage too
// ("Invalid checksum" for a wrong CRC), else this check's own. One per
// thread.
inline constexpr std::uint64_t kZipCheckWhole = 12ull << 20;

class ZipEntryCheck {
 public:
  ZipEntryCheck();
  ~ZipEntryCheck();
  ZipEntryCheck(const ZipEntryCheck&) = delete;
  ZipEntryCheck& operator=(const ZipEntryCheck&) = delete;

  Status check(ZipReader& zip);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vernaco
