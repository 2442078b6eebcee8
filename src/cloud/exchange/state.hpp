#pragma once
// One record per exchange partner on each side: who the partner is, the
// roles, how many packages went back and forth, and the base (the hash and,
// for JSON files, the text of every shared file as last exchanged). Kept as
// "<exchangeId>.json" in the "exchange" folder of the per-user data folder.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/shared/roles.hpp"
#include "cloud/shared/shared_files.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"

namespace vernaco::cloud::exchange {

namespace fs = std::filesystem;
using json::Json;
using shared::CloudResult;
using shared::MemberRole;
using shared::SharedSet;

struct ExchangeState {
  std::string exchangeId;
  std::string bookId;
  MemberRole role;
  MemberRole partnerRole;
  std::string partnerName;
  std::uint32_t round = 0;
  std::optional<std::int64_t> lastAt;
  std::map<std::string, std::string> base;
  std::map<std::string, std::string> baseText;
  std::vector<std::string> seen;
  static const json::RecordDef<ExchangeState>& record_def();
};

// The interface's view of one state.
struct Partner {
  std::string exchangeId;
  std::string name;
  MemberRole theirRole;
  std::uint32_t round = 0;
  std::optional<std::int64_t> lastAt;
  static const json::RecordDef<Partner>& record_def();
};

struct ExchangeDirs {
  fs::path library;
  fs::path data;
};

// Ids of exchanges and books: ASCII letters, digits and "-" only.
bool is_exchange_id(std::string_view id);

CloudResult<ExchangeDirs> dirs(AppHandle& app);
fs::path state_path(const fs::path& data, std::string_view exchange_id);
// Never fails: a missing, unreadable or invalid file reads as no state.
std::optional<ExchangeState> load(const fs::path& data, std::string_view exchange_id);
CloudResult<void> save(const fs::path& data, const ExchangeState& state);
// The states of one book, sorted by partner name, then exchange id.
std::vector<ExchangeState> list_for_book(const fs::path& data, std::string_view book_id);
std::vector<Partner> partners(const std::vector<ExchangeState>& states);

// Bytes as text, invalid UTF-8 replaced by U+FFFD (the form of baseText).
std::string base_text_of(std::string_view bytes);

CloudResult<std::vector<Partner>> exchange_partners(AppHandle& app, const commands::BookFolder& folderName);
CloudResult<void> exchange_remove(AppHandle& app, std::string_view exchangeId);

}  // namespace vernaco::cloud::exchange
