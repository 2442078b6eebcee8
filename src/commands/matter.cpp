/*
 * Reads and replaces whole text files in a book folder, without looking into what they say. Four
 * pairs of commands share two functions, read_book_document and write_book_document; templates
 * bind the file name, so the interface passes a folder and, for a write, the text. Bytes are
 * checked for UTF-8 on the way out.
 */
#include "commands/matter.hpp"

#include "commands/export.hpp"
#include "core/fs_util.hpp"
#include "core/utf8.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  VTRY_ASSIGN(auto bytes, read_file(path));
  if (!is_valid_utf8(bytes)) return fail(std::string(kNotUtf8Text));
  return bytes;
}

Result<std::optional<std::string>> read_book_document(AppHandle& app, const BookFolder& folderName,
                                                      std::string_view fileName) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  auto path = dir / std::string(fileName);
  // Checked before reading so that a document not yet written gives none, while an empty one gives
  // an empty text.
  if (!path_exists(path)) return std::optional<std::string>{};
  VTRY_ASSIGN(auto text, read_utf8_file(path));
  return std::optional<std::string>(std::move(text));
}

Status write_book_document(AppHandle& app, const BookFolder& folderName, std::string_view fileName,
                           std::string_view text) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  return atomic_write_text(dir / std::string(fileName), text);
}

namespace {

// The file name is a template argument so that each document gets a plain function whose
// parameters match the command's arguments. File is a reference and needs a constant with static
// storage.
template <const std::string_view& File>
Result<std::optional<std::string>> read_doc(AppHandle& app, const BookFolder& folderName) {
  return read_book_document(app, folderName, File);
}

template <const std::string_view& File>
Status write_doc(AppHandle& app, const BookFolder& folderName, std::string text) {
  return write_book_document(app, folderName, File, text);
}

const ipc::ModuleRegistrar matter_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  // Registers a pair at once. The write argument is called "json", but the text is stored without
  // being parsed.
  auto add = [&t](std::string_view read_name, std::string_view write_name, auto read, auto write) {
    t.push_back(command(read_name, Mode::Blocking, read, App{}, Arg<BookFolder>("folderName")));
    t.push_back(command(write_name, Mode::Blocking, write, App{}, Arg<BookFolder>("folderName"),
                        Arg<std::string>("json")));
  };
  add("read_book_matter", "write_book_matter", &read_doc<kBookMatterFile>, &write_doc<kBookMatterFile>);
  add("read_book_notes", "write_book_notes", &read_doc<kBookNotesFile>, &write_doc<kBookNotesFile>);
  add("read_book_comments", "write_book_comments", &read_doc<kBookCommentsFile>, &write_doc<kBookCommentsFile>);
  add("read_audiobook_cast", "write_audiobook_cast", &read_doc<kAudiobookCastFile>, &write_doc<kAudiobookCastFile>);
});

}  // namespace
}  // namespace vernaco::commands
