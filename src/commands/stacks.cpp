/*
 * Reads and writes the library's stack list and the id lists of its shelf as files directly in the
 * library root. Reading goes from file bytes through the JSON parser to records, and a failure on
 * the way ends as an empty list; writing renders the whole list and replaces the file. The two
 * commands registered at the end resolve the root from the app handle, while the shelf functions
 * are handed a root by their caller.
 */
#include "commands/stacks.hpp"

#include "commands/library_order.hpp"
#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

const json::RecordDef<LibraryStack>& LibraryStack::record_def() {
  using json::field;
  using json::Presence;
  static const json::RecordDef<LibraryStack> def{
      "LibraryStack",
      {field("id", &LibraryStack::id), field("books", &LibraryStack::books),
       field("front", &LibraryStack::front, Presence::Default), field("name", &LibraryStack::name, Presence::Default),
       field("followLast", &LibraryStack::followLast, Presence::Default)},
      nullptr};
  return def;
}

std::vector<LibraryStack> read_stacks_text(std::string_view text) {
  auto list = json::from_text<std::vector<LibraryStack>>(text);
  if (!list) return {};
  return std::move(*list);
}

std::vector<LibraryStack> read_stacks_file(const std::filesystem::path& file) {
  auto bytes = read_file(file);
  if (!bytes) return {};
  return read_stacks_text(*bytes);
}

std::string stacks_to_pretty(const std::vector<LibraryStack>& stacks) { return json::to_pretty(stacks); }

ShelfLayout read_shelf(const std::filesystem::path& root) {
  ShelfLayout s;
  s.order = read_string_list(root / kLibraryOrderFile);
  s.archive = read_string_list(root / kLibraryArchiveFile);
  s.stacks = read_stacks_file(root / kLibraryStacksFile);
  return s;
}

// The name is checked before it is joined, because joining an absolute path would discard `root`
// altogether, and a name with separators could lead out of it.
Status write_shelf(const std::filesystem::path& root, const std::string& file_name,
                   const std::vector<std::string>& list) {
  // The name comes from a backup's shelf copy: it must stay in the root.
  if (!is_plain_name(file_name)) return fail("Invalid shelf file name");
  return write_string_list(root / file_name, list);
}

// Only an unresolved root is reported as an error; a missing or damaged file gives a successful,
// empty list.
Result<std::vector<LibraryStack>> list_library_stacks(AppHandle& app) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  return read_stacks_file(root / kLibraryStacksFile);
}

Status save_library_stacks(AppHandle& app, const std::vector<LibraryStack>& stacks) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  return atomic_write_text(root / kLibraryStacksFile, stacks_to_pretty(stacks));
}

namespace {
const ipc::ModuleRegistrar stacks_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("list_library_stacks", Mode::Blocking, &list_library_stacks, App{}));
  t.push_back(command("save_library_stacks", Mode::Blocking, &save_library_stacks, App{},
                      Arg<std::vector<LibraryStack>>("stacks")));
});
}  // namespace

}  // namespace vernaco::commands
