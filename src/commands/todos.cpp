/*
 * Stores to-dos and boards as separate records, each kind in its own folder under the library
 * root, with record_store doing the listing, writing and deleting. Commands that change something
 * check the record's id first, then resolve the folder, then touch the store, and the first
 * failing step returns its error. The record definitions tie struct members to their JSON keys. No
 * to-do or board is kept in memory between calls.
 */
#include "commands/todos.hpp"

#include "commands/record_store.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

using json::field;
using json::Presence;

const json::RecordDef<Subtask>& Subtask::record_def() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const json::RecordDef<Subtask> def{
      "Subtask",
      {field("id", &Subtask::id), field("title", &Subtask::title), field("done", &Subtask::done, Presence::Default)}};
  return def;
}

const json::RecordDef<TodoItem>& TodoItem::record_def() {
  // The strings are the keys in stored files: a struct member may be renamed freely, but a changed
  // string no longer matches to-dos already saved.
  static const json::RecordDef<TodoItem> def{
      "TodoItem",
      {
          field("schemaVersion", &TodoItem::schemaVersion),
          field("id", &TodoItem::id),
          field("title", &TodoItem::title),
          field("summary", &TodoItem::summary, Presence::Default),
          field("dueDate", &TodoItem::dueDate),
          field("done", &TodoItem::done, Presence::Default),
          field("createdAt", &TodoItem::createdAt, Presence::Default),
          field("updatedAt", &TodoItem::updatedAt, Presence::Default),
          field("boardId", &TodoItem::boardId),
          field("priority", &TodoItem::priority),
          field("subtasks", &TodoItem::subtasks, Presence::Default),
          field("showOnHome", &TodoItem::showOnHome, Presence::Default),
      }};
  return def;
}

const json::RecordDef<TodoBoard>& TodoBoard::record_def() {
  static const json::RecordDef<TodoBoard> def{
      "TodoBoard",
      {
          field("id", &TodoBoard::id),
          field("name", &TodoBoard::name),
          field("bookFolder", &TodoBoard::bookFolder),
          field("createdAt", &TodoBoard::createdAt, Presence::Default),
          json::field_omit_none("order", &TodoBoard::order),
      }};
  return def;
}

namespace {

// Only joins the name to the root and creates nothing itself. The list, write and delete of one
// kind must pass the same name, or they would work on different folders.
Result<fs::path> library_folder(AppHandle& app, const char* name) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  return root / name;
}

}  // namespace

Result<std::vector<TodoItem>> list_todos(AppHandle& app) {
  VTRY_ASSIGN(auto dir, library_folder(app, "todos"));
  return record_store::list_records<TodoItem>(dir);
}

Status write_todo(AppHandle& app, TodoItem item) {
  VTRY(record_store::check_id(item.id));
  // The item was taken by value, so the stamp goes on this call's own copy. An `updatedAt` from
  // the sender is overwritten, `createdAt` is stored as received, and the new time isn't returned
  // to the caller.
  item.updatedAt = now_rfc3339();
  VTRY_ASSIGN(auto dir, library_folder(app, "todos"));
  return record_store::write_record(dir, item);
}

Status delete_todo(AppHandle& app, const std::string& todoId) {
  VTRY(record_store::check_id(todoId));
  VTRY_ASSIGN(auto dir, library_folder(app, "todos"));
  return record_store::delete_record(dir, todoId);
}

Result<std::vector<TodoBoard>> list_todo_boards(AppHandle& app) {
  VTRY_ASSIGN(auto dir, library_folder(app, "todo_boards"));
  return record_store::list_records<TodoBoard>(dir);
}

Status write_todo_board(AppHandle& app, const TodoBoard& board) {
  VTRY(record_store::check_id(board.id));
  VTRY_ASSIGN(auto dir, library_folder(app, "todo_boards"));
  return record_store::write_record(dir, board);
}

Status delete_todo_board(AppHandle& app, const std::string& boardId) {
  VTRY(record_store::check_id(boardId));
  VTRY_ASSIGN(auto dir, library_folder(app, "todo_boards"));
  return record_store::delete_record(dir, boardId);
}

namespace {
const ipc::ModuleRegistrar todos_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  // After the name and mode, the entries follow the function's own parameter order: App for the
  // handle, then one Arg per value sent.
  t.push_back(command("list_todos", Mode::Blocking, &list_todos, App{}));
  t.push_back(command("write_todo", Mode::Blocking, &write_todo, App{}, Arg<TodoItem>("item")));
  t.push_back(command("delete_todo", Mode::Blocking, &delete_todo, App{}, Arg<std::string>("todoId")));
  t.push_back(command("list_todo_boards", Mode::Blocking, &list_todo_boards, App{}));
  t.push_back(command("write_todo_board", Mode::Blocking, &write_todo_board, App{}, Arg<TodoBoard>("board")));
  t.push_back(
      command("delete_todo_board", Mode::Blocking, &delete_todo_board, App{}, Arg<std::string>("boardId")));
});
}  // namespace

}  // namespace vernaco::commands
