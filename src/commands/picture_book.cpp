/*
 * Loads and stores a picture book's page document as one JSON file in the book's folder, and
 * counts the words on its pages. Reading and writing resolve the folder first and pass the JSON on
 * without checking its shape, so the counter tests each level itself. The registrar offers reading
 * and writing as blocking commands.
 */
#include "commands/picture_book.hpp"

#include <algorithm>
#include <string>

#include "core/utf8.hpp"
#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

namespace {

// The author is told which file is damaged and where, and that it was kept; the
// parser's own wording means nothing to them.
Error damaged(const json::DecodeError& e) {
  std::string where = e.has_pos ? " near line " + std::to_string(e.line) + ", column " + std::to_string(e.column) : "";
  return Error("The picture book's page file \"" + std::string(kPictureBookFile) + "\" could not be read: it is damaged" +
                   where + ". It was left as it is.",
               ErrorKind::Corrupt);
}

}  // namespace

Result<json::Json> read_picture_book(AppHandle& app, const BookFolder& folderName) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  auto path = dir / kPictureBookFile;
  if (!path_exists(path)) return json::Json();
  VTRY_ASSIGN(auto bytes, read_file(path));
  json::TextDecoder d(bytes);
  json::Json v;
  // Both decoding steps must succeed before `v` is returned, so a failure in either gives a
  // Corrupt error, not a partial document.
  if (auto r = d.read_any(v); !r) return fail(damaged(r.error()));
  if (auto r = d.finish(); !r) return fail(damaged(r.error()));
  return v;
}

std::uint32_t picture_book_words(const json::Json& document) {
  std::uint64_t words = 0;
  if (!document.is_object() || !document.contains("pages") || !document["pages"].is_array()) return 0;
  for (const auto& page : document["pages"]) {
    if (!page.is_object() || !page.contains("textBoxes") || !page["textBoxes"].is_array()) continue;
    // Only the JSON boolean true leaves a page out; with the string "true" its words still count.
    if (page.contains("isMatter") && page["isMatter"] == true) continue;
    for (const auto& box : page["textBoxes"])
      if (box.is_object() && box.contains("text") && box["text"].is_string())
        words += word_count(box["text"].get_ref<const std::string&>());
  }
  // Summed in 64 bits and capped, so 4294967296 words give 4294967295 instead of wrapping to 0.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(words, UINT32_MAX));
}

Status write_picture_book(AppHandle& app, const BookFolder& folderName, const json::Json& document) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  return atomic_write_text(dir / kPictureBookFile, json::write_pretty(document));
}

namespace {

const ipc::ModuleRegistrar picture_book_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("read_picture_book", Mode::Blocking, &read_picture_book, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("write_picture_book", Mode::Blocking, &write_picture_book, App{}, Arg<BookFolder>("folderName"),
                      Arg<json::Json>("document")));
});

}  // namespace
}  // namespace vernaco::commands
