#pragma once
// Sharing a book with one partner by file: making invite and update
// packages from the book's shared file set, and opening them on the other
// side, where an invite creates the book and an update is merged into it
// under the role rules.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/exchange/package.hpp"
#include "cloud/exchange/state.hpp"

namespace vernaco::cloud::exchange {

using shared::CloudResult;
using shared::SharedSet;

// The reply of exchange_create and exchange_update.
struct Made {
  std::string exchangeId;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> warnings;
  static const json::RecordDef<Made>& record_def();
};

// The reply of exchange_open.
struct Opened {
  std::string kind;
  std::string folder;
  std::string title;
  std::string from;
  MemberRole role;
  std::uint64_t taken = 0;
  std::uint64_t merged = 0;
  std::vector<std::string> conflicts;
  std::vector<std::string> warnings;
  static const json::RecordDef<Opened>& record_def();
};

// What changed since the state's base and may be sent by `sender_role`.
// Paths in `left_out` are in the book but could not be collected this time:
// they are never sent as removed.
Delta delta(const SharedSet& files, const ExchangeState& state, const MemberRole& sender_role,
            const std::set<std::string>& left_out = {});
void advance_base(ExchangeState& state, const Delta& delta);

CloudResult<Made> create_invite(const fs::path& library, const fs::path& data, const commands::BookFolder& folderName,
                                const std::string& myName, const std::string& partnerName, const MemberRole& role,
                                const fs::path& dest);
CloudResult<Made> export_update(const fs::path& library, const fs::path& data, const commands::BookFolder& folderName,
                                const std::string& exchangeId, const std::string& myName, const fs::path& dest);

// The library folder holding the book with this id.
std::optional<std::string> find_book(const fs::path& library, const std::string& book_id);

CloudResult<Opened> open_file(const fs::path& library, const fs::path& data, const fs::path& path);
// `book` is where the new book is put together, in a working folder of the
// library that holds the unpacked package.
CloudResult<Opened> open_first(const fs::path& library, const fs::path& data, const Package& pkg, const fs::path& book,
                               const std::string& exchangeId, const std::string& fileId, const std::string& bookId);
CloudResult<Opened> open_update(const fs::path& library, const fs::path& data, const Package& pkg,
                                ExchangeState state, const std::string& fileId);

}  // namespace vernaco::cloud::exchange
