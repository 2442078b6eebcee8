#pragma once
// The ".vernacoshare" package: a zip holding "exchange.json" (what the
// package is), "files/<path>" for every file it carries and "base/<path>"
// for the version of that file both sides last shared. Written under a
// temporary name and renamed when complete; read with every check before
// anything of it is used. Entries are unpacked to disk as they are read,
// each held to its declared size, so no package and no entry is ever held
// in memory whole.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/exchange/state.hpp"
#include "cloud/shared/shared_files.hpp"

namespace vernaco::cloud::exchange {

using shared::CloudResult;
using shared::SharedSet;

inline constexpr std::uint64_t kPackageUnpackLimit = 6'442'450'944;  // 6 GiB
inline constexpr std::size_t kEntryReserveLimit = 67'108'864;         // 64 MiB

// What one package carries.
struct Delta {
  std::vector<std::string> removed;
  std::vector<std::string> warnings;
  SharedSet files;
};

// One entry unpacked to disk: where its bytes are, how many, their hash.
struct Unpacked {
  fs::path file;
  std::uint64_t size = 0;
  std::string sha256;  // hexadecimal
};
using UnpackedSet = std::map<std::string, Unpacked>;

// A package that passed the format checks.
struct Package {
  Json meta;
  UnpackedSet files;
  UnpackedSet bases;
  // Entries dropped because no book could hold them.
  std::vector<std::string> warnings;
};

CloudError err(CloudCode code, std::string message);

Json meta_for(const ExchangeState& state, const Delta& delta, const std::string& title, const std::string& kind,
              const std::string& fromName, const std::string& toName, const std::string& senderRole,
              const std::string& recipientRole);

// The size of the written file (0 when it can't be read back).
CloudResult<std::uint64_t> write_package(const fs::path& dest, const std::map<std::string, std::string>& bases,
                                         const Delta& delta, const Json& meta);

// Reads and checks a package: the archive, its entry sizes and names,
// "exchange.json", its format and its ids, all from the directory and the
// metadata before any other entry is inflated; then unpacks what is used
// into `unpack_dir` (made here, removed again when the read fails; the
// caller removes it after use). An invite's "base/" entries are never
// inflated.
CloudResult<Package> read_package(const fs::path& path, const fs::path& unpack_dir);

// The bytes of one unpacked entry, for the members that are read whole
// (JSON that is parsed or merged).
CloudResult<std::string> read_unpacked(const Unpacked& entry);

// The metadata's text under `key`, else empty.
std::string text(const Json& meta, std::string_view key);

// Whether collecting a book's shared files could ever produce this path:
// packages naming anything else are made by hand and their entry is dropped.
bool path_collectable(std::string_view path);

// A title from a package with NUL and other control characters replaced by
// spaces.
std::string clean_title(std::string_view title);

}  // namespace vernaco::cloud::exchange
