#pragma once
// Library-wide to-dos ("todos") and to-do boards ("todo_boards"), one file
// per record in the library root. A to-do names its board by id; neither side
// checks or repairs that link.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

struct Subtask {
  std::string id;
  std::string title;
  bool done = false;
  static const json::RecordDef<Subtask>& record_def();
};

struct TodoItem {
  std::uint32_t schemaVersion = 0;
  std::string id;
  std::string title;
  std::string summary;
  std::optional<std::string> dueDate;
  bool done = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> boardId;
  std::optional<std::string> priority;
  std::vector<Subtask> subtasks;
  bool showOnHome = false;
  static const json::RecordDef<TodoItem>& record_def();
};

struct TodoBoard {
  std::string id;
  std::string name;
  std::optional<std::string> bookFolder;
  std::string createdAt;
  // The board's place among the boards; written only when the interface gave
  // one, so boards stored without it keep their four keys.
  std::optional<std::int64_t> order;
  static const json::RecordDef<TodoBoard>& record_def();
};

Result<std::vector<TodoItem>> list_todos(AppHandle& app);
// Stamps `updatedAt` and replaces the to-do's file.
Status write_todo(AppHandle& app, TodoItem item);
Status delete_todo(AppHandle& app, const std::string& todoId);

Result<std::vector<TodoBoard>> list_todo_boards(AppHandle& app);
// Stored as sent: boards carry no update time.
Status write_todo_board(AppHandle& app, const TodoBoard& board);
// Removes the board only; to-dos that name it keep their `boardId`.
Status delete_todo_board(AppHandle& app, const std::string& boardId);

}  // namespace vernaco::commands
