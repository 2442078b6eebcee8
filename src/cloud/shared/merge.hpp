#pragma once
// Three-way merges of the shared files of a book: scenes block by block,
// "book.json" member by member with id-keyed chapter lists, layout documents
// and comment threads. Every function is pure: it reads only its arguments,
// never fails, and settles every disagreement by a fixed rule. Where both
// sides changed the same thing, the scene merge reports a conflict and keeps
// ours; the other merges keep ours silently.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace vernaco::cloud::shared {

using json::Json;
using Blocks = std::vector<Json>;

// ---- scenes -----------------------------------------------------------------

// One side's change against the base: base blocks [start, end) give way to
// `lines`; start == end is an insertion before base block `start`.
struct Hunk {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  Blocks lines;
};

struct SceneMerge {
  Json scene;
  bool conflict = false;
};

// Above this product of the opened base block count and the larger side's
// count, the scene is not merged but reported as a conflict.
inline constexpr std::uint64_t kSceneMergeCellLimit = 36'000'000;

// `base` is none for a scene that did not exist when the sides last agreed.
SceneMerge merge_scene(const std::optional<Json>& base, const Json& ours, const Json& theirs);

// Container blocks ("verse", "columns", "passage") are opened into a start
// marker, their children and an end marker, so their children merge one by
// one; close_columns is the reverse and gives none when markers do not pair.
Blocks open_columns(const Blocks& blocks);
std::optional<Blocks> close_columns(const Blocks& blocks);

// The pairs of equal blocks of one longest common subsequence.
std::vector<std::pair<std::size_t, std::size_t>> lcs_pairs(const Blocks& a, const Blocks& b);
std::vector<Hunk> hunks(std::size_t base_len, const std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                        const Blocks& other);
// The merged list, or none when the two sides' changes touch the same blocks.
std::optional<Blocks> diff3(const Blocks& base, const Blocks& ours, const Blocks& theirs);

// Words of a document: text nodes outside scene breaks and not proposed for
// deletion, one space after each.
std::uint64_t count_words(const Json& doc);

// ---- book.json ----------------------------------------------------------------

// (base item or none, ours item, theirs item) -> merged item.
using ItemMerge = std::function<Json(const Json* base, const Json& ours, const Json& theirs)>;

Json merge_book(const std::optional<Json>& base, const Json& ours, const Json& theirs);
Json merge_by_id(const Blocks& base, const Blocks& ours, const Blocks& theirs, const ItemMerge& item);
Json merge_chapter(const Json* base, const Json& ours, const Json& theirs);
Json merge_titled(const Json* base, const Json& ours, const Json& theirs);
// Whether two versions of "book.json" are equal once "page" is ignored.
bool same_but_for_page(const Json& a, const Json& b);
// Whether two versions of "book.json" say the same: a book type or a
// subtitle, revaro or synopsis that one leaves out or null reads as the
// default type and "" (what a member's copy of such a book holds).
bool same_book(const Json& a, const Json& b);

// ---- layouts and comments -------------------------------------------------------

Json merge_layout(const Json* base, const Json& ours, const Json& theirs);
inline Json merge_layout(const std::optional<Json>& base, const Json& ours, const Json& theirs) {
  return merge_layout(base ? &*base : nullptr, ours, theirs);
}
// Every element holds a non-empty string "id" (true for an empty list).
bool has_ids(const Blocks& items);
Json merge_comments(const std::optional<Json>& base, const Json& ours, const Json& theirs);
Json merge_thread(const Json* base, const Json& ours, const Json& theirs);

}  // namespace vernaco::cloud::shared
