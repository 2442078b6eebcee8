#pragma once
// The planning outline of a non-fiction book ("outline.json"), with the
// built-in questionnaire handed out while a book has none.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

struct OutlineDocument {
  std::uint32_t schemaVersion = 0;
  json::Json doc;
  static const json::RecordDef<OutlineDocument>& record_def();
};

// The template document, built anew on every call.
json::Json default_doc();
json::Json heading(std::string_view text);
json::Json label_paragraph(std::string_view text);
json::Json prompt_paragraph(std::string_view label, std::string_view prompt);
json::Json bullet_list(const std::vector<std::string>& items);

Result<OutlineDocument> read_outline_document(AppHandle& app, const BookFolder& folderName);
Status write_outline_document(AppHandle& app, const BookFolder& folderName, const OutlineDocument& document);

}  // namespace vernaco::commands
