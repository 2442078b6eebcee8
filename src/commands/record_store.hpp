#pragma once
// The per-record JSON folder store: one record per file, named after the
// record's `id` + ".json", pretty-printed. Lore entries, characters, research,
// board cards, notes, to-dos and to-do boards all keep their records this way.
//
// The store keeps no index, cache or lock; every call goes to the disk. Every
// id goes through the shared plain-name check before it is joined into a
// path, so a record can never name a file outside its folder.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands::record_store {

namespace fs = std::filesystem;

inline constexpr std::string_view kInvalidRecordId = "Invalid record id";
inline constexpr std::string_view kInvalidFileName = "Invalid file name";

// Whether `id` may name a record file (not empty, ".", "..", no separator or
// NUL).
bool valid_id(std::string_view id);
// The same as a Status: "Invalid record id" on refusal.
Status check_id(std::string_view id);
// dir / (id + ".json"), after the id check.
Result<fs::path> record_path(const fs::path& dir, std::string_view id);

// Creates `dir` with its parents and replaces dir/file_name with `bytes`
// atomically. `file_name` must be one plain name. Errors are display texts.
Status write_file(const fs::path& dir, std::string_view file_name, std::string_view bytes);
// The same with a generic value written as pretty JSON.
Status write_json(const fs::path& dir, std::string_view file_name, const json::Json& value);

// Whether a directory entry's name counts as a record file: its extension
// (after the last dot; a leading dot does not count) is exactly "json".
bool is_record_file_name(const fs::path& file_name);

// Calls `fn(file_name, bytes)` for every readable record file of `dir` in
// listing order. A missing folder (or one whose status cannot be read) calls
// nothing and succeeds; a folder that cannot be opened fails with the OS
// text; unreadable entries are skipped.
using FileFn = std::function<void(const std::string& file_name, std::string_view bytes)>;
Status for_each_file(const fs::path& dir, const FileFn& fn);

// Reads the file of one record; errors are the OS text.
Result<std::string> read_record_bytes(const fs::path& dir, std::string_view id);

// Removes dir/(id + ".json"); a missing file fails with the OS text.
Status delete_record(const fs::path& dir, std::string_view id);
// Removes one plain-named file of `dir`; a missing file fails with the OS text.
Status remove_file(const fs::path& dir, std::string_view file_name);

// ---- typed helpers --------------------------------------------------------

// Every record of `dir` that `reader(bytes)` accepts, in listing order;
// files the reader refuses are skipped silently.
template <class T, class Reader>
Result<std::vector<T>> list_records(const fs::path& dir, Reader reader) {
  std::vector<T> out;
  VTRY(for_each_file(dir, [&](const std::string&, std::string_view bytes) {
    Result<T> r = reader(bytes);
    if (r) out.push_back(std::move(*r));
  }));
  return out;
}

// Records read with their strict text reader.
template <class T>
Result<std::vector<T>> list_records(const fs::path& dir) {
  return list_records<T>(dir, [](std::string_view bytes) { return json::from_text<T>(bytes); });
}

// One record read back by id with its strict text reader (errors: the OS
// text or the reader's text with its position).
template <class T>
Result<T> read_record(const fs::path& dir, std::string_view id) {
  VTRY_ASSIGN(std::string bytes, read_record_bytes(dir, id));
  return json::from_text<T>(bytes);
}

// Writes `rec` as pretty JSON into dir/(id + ".json").
template <class T>
Status write_record(const fs::path& dir, std::string_view id, const T& rec) {
  VTRY(check_id(id));
  return write_file(dir, std::string(id) + ".json", json::to_pretty(rec));
}

// The same, named by the record's own `id` member.
template <class T>
  requires requires(const T& t) { std::string_view(t.id); }
Status write_record(const fs::path& dir, const T& rec) {
  return write_record(dir, std::string_view(rec.id), rec);
}

}  // namespace vernaco::commands::record_store
