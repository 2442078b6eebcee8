/*
 * Keeps a copy of the library's shelf next to the backups and uses it to give a restored book its
 * former place. save_into merges the current shelf with the previous copy, so the ids of departed
 * books survive from one backup to the next. restored reads that copy, moves it and the current
 * shelf to the new id, lets place work out the position and writes the three shelf files.
 */
#include "commands/layout.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include "commands/library_order.hpp"
#include "commands/manifest.hpp"
#include "core/fs_util.hpp"

namespace vernaco::commands::layout {

namespace {

// The file form of the copy: three lists, each defaulting to empty.
struct SavedLayout {
  std::vector<std::string> order;
  std::vector<std::string> archive;
  std::vector<LibraryStack> stacks;
  static const json::RecordDef<SavedLayout>& record_def() {
    using json::field;
    using json::Presence;
    static const json::RecordDef<SavedLayout> def{"ShelfLayout",
                                                  {
                                                      field("order", &SavedLayout::order, Presence::Default),
                                                      field("archive", &SavedLayout::archive, Presence::Default),
                                                      field("stacks", &SavedLayout::stacks, Presence::Default),
                                                  }};
    return def;
  }
};

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Ids of the old list that left the library, appended after the current ones.
void keep_departed(std::vector<std::string>& now, const std::vector<std::string>& old,
                   const std::set<std::string>& present) {
  // A book that is still in the library but not in the current list was taken off it, for example
  // out of the archive, so its old entry is not carried over.
  for (const auto& id : old) {
    if (present.count(id) || contains(now, id)) continue;
    now.push_back(id);
  }
}

LibraryStack* find_stack(std::vector<LibraryStack>& stacks, const std::string& id) {
  for (auto& s : stacks)
    if (s.id == id) return &s;
  return nullptr;
}

bool has_extension(const std::string& name, std::string_view ext) {
  const auto dot = name.rfind('.');
  // A name that is nothing but the extension, ".tamsuproj", has its dot at 0 and does not count.
  return dot != std::string::npos && dot > 0 && std::string_view(name).substr(dot + 1) == ext;
}

void place(ShelfLayout& cur, const ShelfLayout& saved, const std::string& id) {
  // Order: before the first book that followed it in the saved order and
  // is still on the shelf.
  auto pos = std::find(saved.order.begin(), saved.order.end(), id);
  if (pos != saved.order.end()) {
    // Removed first so that the id cannot end up in the order twice. With a saved order a, b, c, d
    // and a current order a, d, placing b skips c, which is gone, and inserts before d: a, b, d.
    // With no follower left it goes to the end.
    std::erase(cur.order, id);
    bool placed = false;
    for (auto it = std::next(pos); it != saved.order.end() && !placed; ++it) {
      auto at = std::find(cur.order.begin(), cur.order.end(), *it);
      if (at != cur.order.end()) {
        cur.order.insert(at, id);
        placed = true;
      }
    }
    if (!placed) cur.order.push_back(id);
  }
  if (contains(saved.archive, id) && !contains(cur.archive, id)) cur.archive.push_back(id);

  const LibraryStack* from = nullptr;
  for (const auto& s : saved.stacks) {
    if (contains(s.books, id)) {
      from = &s;
      break;
    }
  }
  if (!from) return;
  if (LibraryStack* target = find_stack(cur.stacks, from->id)) {
    if (!contains(target->books, id)) target->books.push_back(id);
    // Books the saved stack does not know get the largest key and, as the sort is stable, stay
    // last in their current order: saved a, b, c and current c, x, a, b give a, b, c, x.
    auto key = [&](const std::string& b) {
      auto it = std::find(from->books.begin(), from->books.end(), b);
      return it == from->books.end() ? std::numeric_limits<std::ptrdiff_t>::max() : it - from->books.begin();
    };
    std::stable_sort(target->books.begin(), target->books.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    if (from->front == id) target->front = id;
    return;
  }
  // The stack itself is gone. It comes back from the copy only if no current stack holds the book.
  for (const auto& s : cur.stacks)
    if (contains(s.books, id)) return;
  cur.stacks.push_back(*from);
}

}  // namespace

ShelfLayout read_saved(const fs::path& file) {
  auto text = read_file(file);
  if (!text) return {};
  auto saved = json::from_text<SavedLayout>(*text);
  if (!saved) return {};
  return ShelfLayout{std::move(saved->order), std::move(saved->archive), std::move(saved->stacks)};
}

Status write_saved(const fs::path& file, const ShelfLayout& layout) {
  return atomic_write_text(file, json::to_pretty(SavedLayout{layout.order, layout.archive, layout.stacks}));
}

void renamed(ShelfLayout& layout, const std::string& old_id, const std::string& new_id) {
  auto swap_in = [&](std::vector<std::string>& v) { std::replace(v.begin(), v.end(), old_id, new_id); };
  swap_in(layout.order);
  swap_in(layout.archive);
  for (auto& s : layout.stacks) {
    swap_in(s.books);
    if (s.front == old_id) s.front = new_id;
  }
}

std::set<std::string> book_ids(const fs::path& library_root) {
  std::set<std::string> ids;
  DIR* d = ::opendir(library_root.c_str());
  if (!d) return ids;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const auto& name : names) {
    if (!has_extension(name, "tamsuproj")) continue;
    auto m = read_manifest_file(library_root / name);
    if (!m) continue;
    // The manifest's id counts, not the folder name. A book whose manifest cannot be read is
    // missing from the set, so save_into treats it as departed and keeps its places.
    ids.insert(m->id);
  }
  return ids;
}

Status save_into(const fs::path& library_root, const fs::path& backups_dir) {
  const fs::path file = backups_dir / std::string(kLayoutFile);
  // Must be read before write_saved replaces the file, since the departed ids are recorded only
  // there.
  const ShelfLayout old = read_saved(file);
  ShelfLayout next = read_shelf(library_root);
  const std::set<std::string> present = book_ids(library_root);
  keep_departed(next.order, old.order, present);
  keep_departed(next.archive, old.archive, present);
  for (const auto& os : old.stacks) {
    if (LibraryStack* s = find_stack(next.stacks, os.id)) {
      for (const auto& b : os.books) {
        if (present.count(b) || contains(s->books, b)) continue;
        s->books.push_back(b);
      }
      continue;
    }
    // The stack is no longer on the shelf. If one of its books is still in the library, the stack
    // was taken apart and is dropped; if none is, it is kept for a later restore.
    const bool holds_present = std::any_of(os.books.begin(), os.books.end(), [&](const std::string& b) { return present.count(b) > 0; });
    if (!holds_present) next.stacks.push_back(os);
  }
  return write_saved(file, next);
}

Status restored(const fs::path& library_root, const fs::path& backups_dir, const std::set<std::string>& ids_before,
                const std::string& old_id, const std::string& new_id) {
  // The set has to date from before the restore: when a book returns under its old id, a later set
  // would already hold that id and end the call here.
  if (ids_before.count(old_id)) return {};
  const fs::path file = backups_dir / std::string(kLayoutFile);
  struct stat st;
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  ShelfLayout saved = read_saved(file);
  ShelfLayout cur = read_shelf(library_root);
  // Both sides must speak of the new id before place compares them. The renamed copy stays in
  // memory; the file beside the backups is not rewritten.
  renamed(saved, old_id, new_id);
  renamed(cur, old_id, new_id);
  place(cur, saved, new_id);
  VTRY(write_shelf(library_root, kLibraryOrderFile, cur.order));
  VTRY(write_shelf(library_root, kLibraryArchiveFile, cur.archive));
  return atomic_write_text(library_root / kLibraryStacksFile, stacks_to_pretty(cur.stacks));
}

}  // namespace vernaco::commands::layout
