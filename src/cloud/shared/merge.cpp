/*
 * Merges two versions of a scene, a book or its comments, ours and theirs, against the base they
 * share, which may be absent. A scene's blocks go through open_columns, lcs_pairs, hunks, diff3
 * and close_columns; where these cannot decide, merge_scene returns ours with the conflict flag
 * set. Lists of items with ids go through merge_by_id, which calls an item merge for ids on both
 * sides, so chapters, scene entries, layouts and threads nest. Those merges report no conflict: a
 * title, layout value or comment body changed on both sides stays as ours has it.
 */
#include "cloud/shared/merge.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "commands/manifest.hpp"
#include "core/utf8.hpp"

namespace vernaco::cloud::shared {

namespace {

using json::strict_equal;

// Lives as long as the program, so text_of can hand out a reference even when there is no text to
// refer to.
const std::string kEmpty;

bool holds(const Json& v, const std::string& key) { return v.is_object() && v.contains(key); }

using json::member;
// Passes a null through, so lookups can be chained without a test at each level.
const Json* member(const Json* v, const std::string& key) { return v ? member(*v, key) : nullptr; }

// A member of `v` as a list: missing or not an array reads as empty.
Blocks list_of(const Json* v, const std::string& key) {
  const Json* m = member(v, key);
  if (!m || !m->is_array()) return {};
  return Blocks(m->begin(), m->end());
}

// The reference points into `v` or at kEmpty; it must not outlive the document it was read from.
const std::string& text_of(const Json* v, const std::string& key) {
  const Json* m = member(v, key);
  return m && m->is_string() ? m->get_ref<const std::string&>() : kEmpty;
}

// Sets a member on a merged item: an item held as null becomes an object;
// an item of another kind cannot take members and stays as it is.
void set_member(Json& item, const std::string& key, Json value) {
  if (item.is_null()) item = Json::object();
  if (item.is_object()) item[key] = std::move(value);
}

// ---- block identity ----------------------------------------------------------

// A hash that agrees with strict_equal: integers by value whatever their
// signedness, floats by value (0.0 and -0.0 alike), objects in key order.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

std::uint64_t hash_json(const Json& j) {
  std::uint64_t h = static_cast<std::uint64_t>(j.type()) * 0x100000001b3ULL;
  switch (j.type()) {
    case Json::value_t::null: return mix(h, 1);
    case Json::value_t::boolean: return mix(h, j.get<bool>() ? 3 : 2);
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: {
      // One tag for both integer kinds: 5 as unsigned equals 5 as signed.
      std::uint64_t tag = 0x51;
      std::uint64_t bits = j.is_number_unsigned() ? j.get<std::uint64_t>()
                                                  : static_cast<std::uint64_t>(j.get<std::int64_t>());
      // -1 and 18446744073709551615 have the same 64 bits but are not equal, so negative values
      // get a tag of their own. The library's is_number_integer also accepts unsigned numbers,
      // hence the second test.
      if (j.is_number_integer() && !j.is_number_unsigned() && j.get<std::int64_t>() < 0) tag = 0x52;
      // Starts from a constant and not from `h`, because `h` already holds the type and would set
      // equal signed and unsigned values apart.
      return mix(mix(0x77, tag), bits);
    }
    case Json::value_t::number_float: {
      double d = j.get<double>();
      if (d == 0) d = 0;  // -0.0 == 0.0
      return mix(h, std::bit_cast<std::uint64_t>(d));
    }
    case Json::value_t::string: return mix(h, std::hash<std::string>{}(j.get_ref<const std::string&>()));
    case Json::value_t::array:
      for (const auto& e : j) h = mix(h, hash_json(e));
      return mix(h, j.size());
    case Json::value_t::object:
      for (auto it = j.begin(); it != j.end(); ++it) {
        h = mix(h, std::hash<std::string>{}(it.key()));
        h = mix(h, hash_json(*it));
      }
      return mix(h, j.size());
    default: return h;
  }
}

// Gives every distinct block (by strict equality) one small number, so the
// subsequence table compares integers instead of whole documents.
class Interner {
 public:
  std::uint32_t id(const Json& block) {
    const std::uint64_t h = hash_json(block);
    auto& bucket = by_hash_[h];
    // Different blocks can share a hash, so only strict equality decides; the hash just narrows
    // the search.
    for (auto [i, ref] : bucket)
      if (strict_equal(*ref, block)) return i;
    const auto next = static_cast<std::uint32_t>(count_++);
    bucket.emplace_back(next, &block);
    return next;
  }

 private:
  // Holds pointers to the blocks, not copies: the lists given to id() must stay alive and unmoved
  // while the interner is in use.
  std::unordered_map<std::uint64_t, std::vector<std::pair<std::uint32_t, const Json*>>> by_hash_;
  std::size_t count_ = 0;
};

// NaN equals nothing, itself included: such a block never pairs.
bool has_nan(const Json& j) {
  switch (j.type()) {
    case Json::value_t::number_float: return j.get<double>() != j.get<double>();
    case Json::value_t::array:
    case Json::value_t::object:
      for (const auto& e : j)
        if (has_nan(e)) return true;
      return false;
    default: return false;
  }
}

// Finds a longest common subsequence of two id lists and appends its index pairs, shifted by the
// `p` entries cut off in front. L[i * w + j] is the longest match between a from i on and b from j
// on, filled from the end backwards. The walk then goes forwards: equal heads pair up, otherwise
// it steps to the side with the longer rest, and on a tie it skips in `a`. For a = [1, 2] and b =
// [2, 1] both rests are 1, so 1 is skipped and the pair (1, 0) comes out.
template <class Cell>
void walk_table(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::size_t p,
                std::vector<std::pair<std::size_t, std::size_t>>& out) {
  const std::size_t m = a.size(), n = b.size();
  const std::size_t w = n + 1;
  // One extra row and column of zeros stand for the empty rests, so below[j + 1] and row[j + 1]
  // need no bounds test.
  std::vector<Cell> L((m + 1) * w, 0);
  for (std::size_t i = m; i-- > 0;) {
    Cell* row = &L[i * w];
    const Cell* below = &L[(i + 1) * w];
    const std::uint32_t ai = a[i];
    for (std::size_t j = n; j-- > 0;) {
      if (ai == b[j]) row[j] = static_cast<Cell>(below[j + 1] + 1);
      else row[j] = std::max(below[j], row[j + 1]);
    }
  }
  std::size_t i = 0, j = 0;
  while (i < m && j < n) {
    if (a[i] == b[j]) {
      out.emplace_back(p + i, p + j);
      ++i;
      ++j;
    } else if (L[(i + 1) * w + j] < L[i * w + j + 1]) {
      ++j;
    } else {
      ++i;
    }
  }
}

// ---- containers ------------------------------------------------------------------

constexpr std::string_view kStart = "q:columnsStart";
// These two types exist only between open_columns and close_columns, as the edges of a container
// in a flat block list.
constexpr std::string_view kEnd = "q:columnsEnd";

bool type_is(const Json& block, std::string_view t) {
  const Json* ty = member(block, "type");
  return ty && ty->is_string() && ty->get_ref<const std::string&>() == t;
}

bool is_container(const Json& block) {
  const Json* ty = member(block, "type");
  const Json* content = member(block, "content");
  // A container type without a content array is treated as a plain block, so open_columns can read
  // "type" and "content" without further tests.
  if (!ty || !ty->is_string() || !content || !content->is_array()) return false;
  const auto& t = ty->get_ref<const std::string&>();
  return t == "verse" || t == "columns" || t == "passage";
}

bool has_delete_mark(const Json& node) {
  const Json* marks = member(node, "marks");
  if (!marks || !marks->is_array()) return false;
  for (const auto& m : *marks)
    if (type_is(m, "suggestionDelete")) return true;
  return false;
}

// A block's text pieces join as they read, so a word split across marks is one
// word; any other node parts words with a space on each side.
void walk_words(const Json& node, std::string& text) {
  // Adds not even a space; the blocks around it bring their own.
  if (type_is(node, "sceneBreak")) return;
  if (type_is(node, "text")) {
    const Json* t = member(node, "text");
    // Text that is suggested for deletion does not count as words.
    if (t && t->is_string() && !has_delete_mark(node)) text += t->get_ref<const std::string&>();
    return;
  }
  text += ' ';
  const Json* content = member(node, "content");
  if (content && content->is_array())
    for (const auto& child : *content) walk_words(child, text);
  text += ' ';
}

Blocks blocks_of(const Json& scene) { return list_of(member(scene, "doc"), "content"); }

bool identical(const Hunk& a, const Hunk& b) {
  if (a.start != b.start || a.end != b.end || a.lines.size() != b.lines.size()) return false;
  for (std::size_t i = 0; i < a.lines.size(); ++i)
    if (!strict_equal(a.lines[i], b.lines[i])) return false;
  return true;
}

// Ranges are half open in base, and start == end is a pure insertion. Two different insertions
// clash at the same point, an insertion clashes with a replacement only strictly inside it, and
// two replacements clash when they overlap. Against a replacement of [2, 5), an insertion at 2 or
// 5 is fine and one at 3 conflicts; [1, 3) and [3, 4) only touch and pass.
bool hunks_conflict(const Hunk& a, const Hunk& b) {
  if (identical(a, b)) return false;
  const bool ai = a.start == a.end, bi = b.start == b.end;
  if (ai && bi) return a.start == b.start;
  if (ai) return b.start < a.start && a.start < b.end;
  if (bi) return a.start < b.start && b.start < a.end;
  return a.start < b.end && b.start < a.end;
}

// ---- id-keyed lists ---------------------------------------------------------------

const std::string& id_of(const Json& item) { return text_of(&item, "id"); }

std::vector<std::string> ids_of(const Blocks& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& item : list) out.push_back(id_of(item));
  return out;
}

// The pointers lead into `list`, which must outlive the map. When an id occurs twice, the later
// item wins.
std::unordered_map<std::string, const Json*> by_id(const Blocks& list) {
  std::unordered_map<std::string, const Json*> out;
  for (const auto& item : list) out[id_of(item)] = &item;
  return out;
}

// Orders the surviving ids. Ours leads if it reordered the ids it shares with base, otherwise
// theirs does; ids that only the other side has go right after their predecessor there. With base
// [a, b, c], ours [a, x, b, c] and theirs [c, a, b], ours only added x, so theirs leads and x
// follows a: [c, a, x, b].
std::vector<std::string> merge_order(const std::vector<std::string>& base, const std::vector<std::string>& ours,
                                     const std::vector<std::string>& theirs,
                                     const std::unordered_set<std::string>& survive) {
  const std::unordered_set<std::string> in_ours(ours.begin(), ours.end());
  const std::unordered_set<std::string> in_base(base.begin(), base.end());
  std::vector<std::string> base_r, ours_r;
  for (const auto& id : base)
    if (in_ours.count(id)) base_r.push_back(id);
  for (const auto& id : ours)
    if (in_base.count(id)) ours_r.push_back(id);
  const bool ours_reordered = base_r != ours_r;
  const auto& lead = ours_reordered ? ours : theirs;
  const auto& follow = ours_reordered ? theirs : ours;

  std::vector<std::string> order;
  std::unordered_set<std::string> placed;
  for (const auto& id : lead)
    if (survive.count(id)) {
      order.push_back(id);
      placed.insert(id);
    }
  const std::string* last = nullptr;
  for (const auto& id : follow) {
    if (!survive.count(id)) continue;
    if (!placed.count(id)) {
      auto at = order.begin();
      // The find cannot miss: `last` is set only to ids that are already in `order`. Without a
      // predecessor the id goes to the front.
      if (last) at = std::find(order.begin(), order.end(), *last) + 1;
      order.insert(at, id);
      placed.insert(id);
    }
    last = &id;
  }
  return order;
}

// Whether ours left a member alone since base: both lack it or both hold
// equal values (no base: ours lacks it).
bool left_alone(const Json* base, const Json& ours, const std::string& key) {
  if (!base) return !holds(ours, key);
  const Json* o = member(ours, key);
  const Json* b = member(*base, key);
  if (!o && !b) return true;
  return o && b && strict_equal(*o, *b);
}

// The title rule shared by scene entries and chapters.
Json merged_title(const Json* base, const Json& ours, const Json& theirs) {
  // Everything but the title comes from ours.
  Json out = ours;
  if (left_alone(base, ours, "title")) {
    const Json* t = member(theirs, "title");
    // A title that theirs removed becomes null here, while one that ours changed is never touched:
    // base A, ours A, theirs B gives B, but ours C stays C.
    set_member(out, "title", t ? *t : Json(nullptr));
  }
  return out;
}

}  // namespace

// ---- scenes ----------------------------------------------------------------------

Blocks open_columns(const Blocks& blocks) {
  // Flattens each container into a start marker, its children and an end marker, so that changes
  // to different children can merge instead of clashing as one big block. Only the outer level is
  // opened; a container inside another stays a single block.
  Blocks out;
  out.reserve(blocks.size());
  for (const auto& b : blocks) {
    if (!is_container(b)) {
      out.push_back(b);
      continue;
    }
    Json start = b;
    // The marker keeps the container's other members, so a change to them shows up as a change of
    // this one block and comes back in close_columns.
    start.erase("content");
    const Json of = b["type"];
    start["type"] = std::string(kStart);
    start["q:of"] = of;
    out.push_back(std::move(start));
    for (const auto& child : b["content"]) out.push_back(child);
    out.push_back(Json{{"type", std::string(kEnd)}, {"q:of", of}});
  }
  return out;
}

// Undoes open_columns on a merged list. Since the merge may have moved or removed markers one by
// one, it gives nothing when a start comes inside an open container, an end has no start, the two
// differ in "q:of", or a container is still open at the end of the list.
std::optional<Blocks> close_columns(const Blocks& blocks) {
  Blocks out;
  std::optional<Json> open;
  Blocks children;
  for (const auto& b : blocks) {
    if (type_is(b, kStart)) {
      if (open) return std::nullopt;
      open = b;
      children.clear();
    } else if (type_is(b, kEnd)) {
      if (!open) return std::nullopt;
      const Json* so = member(*open, "q:of");
      const Json* eo = member(b, "q:of");
      if (!strict_equal(so ? *so : Json(nullptr), eo ? *eo : Json(nullptr))) return std::nullopt;
      // A container left without children is dropped together with its markers.
      if (!children.empty()) {
        // Two markers that both lack "q:of" compare as equal above, yet there is no type to
        // restore.
        if (!so) return std::nullopt;
        Json block = std::move(*open);
        Json of = block["q:of"];
        block.erase("q:of");
        block["type"] = std::move(of);
        block["content"] = Json(std::move(children));
        out.push_back(std::move(block));
      }
      open.reset();
      // The list may have been moved from, and clear() brings it back to a known empty state.
      children.clear();
    } else if (open) {
      children.push_back(b);
    } else {
      out.push_back(b);
    }
  }
  if (open) return std::nullopt;
  return out;
}

// Pairs equal blocks of the two lists. The pairs rise strictly on both sides, which hunks relies
// on.
std::vector<std::pair<std::size_t, std::size_t>> lcs_pairs(const Blocks& a, const Blocks& b) {
  Interner interner;
  std::vector<std::uint32_t> ia(a.size()), ib(b.size());
  // A block holding NaN gets an id of its own on each side: it pairs with
  // nothing, as strict equality demands.
  std::uint32_t lonely = 0x80000000u;
  // Interned ids count up from 0, so they stay apart from the lonely ones as long as there are
  // fewer than 0x80000000 of them.
  for (std::size_t i = 0; i < a.size(); ++i) ia[i] = has_nan(a[i]) ? lonely++ : interner.id(a[i]);
  for (std::size_t j = 0; j < b.size(); ++j) ib[j] = has_nan(b[j]) ? lonely++ : interner.id(b[j]);

  // Equal blocks at the head and tail are paired directly, and only the middle needs the quadratic
  // table. For [A, B, C, D] and [A, X, C, D], p is 1 and s is 2, leaving [B] against [X].
  std::size_t p = 0;
  while (p < ia.size() && p < ib.size() && ia[p] == ib[p]) ++p;
  std::size_t s = 0;
  // The tail is measured only in what the head left over, so no block is paired twice.
  if (p < ia.size() && p < ib.size())
    while (s < ia.size() - p && s < ib.size() - p && ia[ia.size() - 1 - s] == ib[ib.size() - 1 - s]) ++s;

  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t k = 0; k < p; ++k) out.emplace_back(k, k);
  std::vector<std::uint32_t> ma(ia.begin() + static_cast<std::ptrdiff_t>(p), ia.end() - static_cast<std::ptrdiff_t>(s));
  std::vector<std::uint32_t> mb(ib.begin() + static_cast<std::ptrdiff_t>(p), ib.end() - static_cast<std::ptrdiff_t>(s));
  if (!ma.empty() && !mb.empty()) {
    // Counts never exceed the shorter middle, so narrow cells halve the
    // table when they can hold it.
    if (std::min(ma.size(), mb.size()) < 0xFFFF) walk_table<std::uint16_t>(ma, mb, p, out);
    else walk_table<std::uint32_t>(ma, mb, p, out);
  }
  for (std::size_t k = 0; k < s; ++k) out.emplace_back(a.size() - s + k, b.size() - s + k);
  return out;
}

// Turns the gaps between pairs into changes: base range [start, end) is replaced by `lines`. With
// four blocks on each side and pairs (0,0), (2,2), (3,3), the one gap gives start 1, end 2 and the
// other side's block 1. An empty range is an insertion, empty lines are a deletion.
std::vector<Hunk> hunks(std::size_t base_len, const std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                        const Blocks& other) {
  std::vector<Hunk> out;
  // The first positions in base and in `other` that no earlier pair has covered.
  std::size_t e = 0, c = 0;
  auto visit = [&](std::size_t i, std::size_t j) {
    if (i > e || j > c) {
      Hunk h;
      h.start = e;
      h.end = i;
      h.lines.assign(other.begin() + static_cast<std::ptrdiff_t>(c), other.begin() + static_cast<std::ptrdiff_t>(j));
      out.push_back(std::move(h));
    }
    e = i + 1;
    c = j + 1;
  };
  for (auto [i, j] : pairs) visit(i, j);
  // A closing pair just past both ends catches changes after the last real pair.
  visit(base_len, other.size());
  return out;
}

// Applies both sides' changes to base, or gives nothing if a single pair of them conflicts; there
// is no partial result.
std::optional<Blocks> diff3(const Blocks& base, const Blocks& ours, const Blocks& theirs) {
  auto ho = hunks(base.size(), lcs_pairs(base, ours), ours);
  auto ht = hunks(base.size(), lcs_pairs(base, theirs), theirs);
  for (const auto& o : ho)
    for (const auto& t : ht)
      if (hunks_conflict(o, t)) return std::nullopt;
  std::vector<const Hunk*> changes;
  for (const auto& o : ho) changes.push_back(&o);
  for (const auto& t : ht) {
    bool dup = false;
    // The same change made on both sides must go in once, or its lines would appear twice.
    for (const auto& o : ho) dup = dup || identical(o, t);
    if (!dup) changes.push_back(&t);
  }
  // At an equal start the shorter range goes first, so an insertion lands before the replacement
  // that begins at the same place.
  std::stable_sort(changes.begin(), changes.end(), [](const Hunk* a, const Hunk* b) {
    return a->start != b->start ? a->start < b->start : a->end < b->end;
  });
  Blocks out;
  std::size_t cursor = 0;
  for (const Hunk* h : changes) {
    // The conflict test leaves no overlap; a cursor past the start would
    // only come from touching hunks and adds nothing twice.
    for (; cursor < h->start && cursor < base.size(); ++cursor) out.push_back(base[cursor]);
    for (const auto& l : h->lines) out.push_back(l);
    cursor = std::max<std::size_t>(cursor, h->end);
  }
  for (; cursor < base.size(); ++cursor) out.push_back(base[cursor]);
  return out;
}

std::uint64_t count_words(const Json& doc) {
  std::string text;
  const Json* content = member(doc, "content");
  if (content && content->is_array())
    for (const auto& block : *content) walk_words(block, text);
  return word_count(text);
}

SceneMerge merge_scene(const std::optional<Json>& base, const Json& ours, const Json& theirs) {
  // An unexpected kind of scene (an array, a text) has no members to set:
  // it is reported as a conflict and kept as it is.
  if (!ours.is_object() && !ours.is_null()) return {ours, true};
  const Blocks ob = blocks_of(ours), tb = blocks_of(theirs);
  std::optional<Blocks> merged;
  if (!base) {
    // Without a base nobody can tell which side changed, so only equal block lists count as
    // merged.
    bool same = ob.size() == tb.size();
    for (std::size_t i = 0; same && i < ob.size(); ++i) same = strict_equal(ob[i], tb[i]);
    if (same) merged = ob;
  } else {
    const Blocks b = open_columns(blocks_of(*base));
    const Blocks o = open_columns(ob), t = open_columns(tb);
    const std::uint64_t nb = b.size(), no = std::max(o.size(), t.size());
    // Tested by division, because a wrapped product could come out small and slip under the limit.
    const bool overflow = nb != 0 && no > UINT64_MAX / nb;
    // The product bounds the size of the subsequence table; a larger scene is reported as a
    // conflict rather than compared.
    if (!overflow && nb * no <= kSceneMergeCellLimit)
      if (auto d = diff3(b, o, t)) merged = close_columns(*d);
  }
  if (!merged) return {ours, true};

  // Members other than "doc", "wordCount" and "updatedAt" are kept from ours.
  Json out = ours.is_object() ? ours : Json::object();
  Json doc = Json::object();
  doc["type"] = "doc";
  doc["content"] = Json(std::move(*merged));
  // Counted anew, as neither side's number fits the merged text, and before `doc` is moved away.
  out["wordCount"] = count_words(doc);
  out["doc"] = std::move(doc);
  const std::string& ou = text_of(&ours, "updatedAt");
  const std::string& tu = text_of(&theirs, "updatedAt");
  // Compared as plain text, so the stamps must be written in a form whose text order is their time
  // order.
  out["updatedAt"] = ou < tu ? tu : ou;
  return {std::move(out), false};
}

// ---- id-keyed lists and book.json -----------------------------------------------

Json merge_by_id(const Blocks& base, const Blocks& ours, const Blocks& theirs, const ItemMerge& item) {
  // An id on both sides goes to `item`, with a null base if base lacks it. An id on one side only
  // is kept if it is new or differs from base, and dropped if it equals base, since then the other
  // side removed it. So an edit beats a removal: if ours deleted x and theirs changed it, x
  // returns as theirs has it.
  const auto bi = by_id(base), oi = by_id(ours), ti = by_id(theirs);
  std::unordered_map<std::string, Json> merged;
  auto decide = [&](const std::string& id) {
    // An id held by both sides comes up in both loops below; it must be merged only once.
    if (merged.count(id)) return;
    auto b = bi.find(id);
    auto o = oi.find(id);
    auto t = ti.find(id);
    const Json* bp = b == bi.end() ? nullptr : b->second;
    if (o != oi.end() && t != ti.end()) {
      merged.emplace(id, item(bp, *o->second, *t->second));
    } else if (o != oi.end()) {
      if (!bp || !strict_equal(*bp, *o->second)) merged.emplace(id, *o->second);
    } else if (t != ti.end()) {
      if (!bp || !strict_equal(*bp, *t->second)) merged.emplace(id, *t->second);
    }
  };
  for (const auto& [id, _] : oi) decide(id);
  for (const auto& [id, _] : ti) decide(id);
  std::unordered_set<std::string> survive;
  for (const auto& [id, _] : merged) survive.insert(id);
  Json out = Json::array();
  std::unordered_set<std::string> emitted;
  // The order repeats an id that its leading list repeats, and the second time merged.at(id) would
  // already be moved from.
  for (const auto& id : merge_order(ids_of(base), ids_of(ours), ids_of(theirs), survive))
    if (emitted.insert(id).second) out.push_back(std::move(merged.at(id)));
  return out;
}

// The item merge for a chapter's scene entries.
Json merge_titled(const Json* base, const Json& ours, const Json& theirs) { return merged_title(base, ours, theirs); }

Json merge_chapter(const Json* base, const Json& ours, const Json& theirs) {
  Json out = merged_title(base, ours, theirs);
  // The three temporary lists live until merge_by_id returns, which its pointers into them need.
  set_member(out, "scenes",
             merge_by_id(list_of(base, "scenes"), list_of(&ours, "scenes"), list_of(&theirs, "scenes"), &merge_titled));
  return out;
}

Json merge_book(const std::optional<Json>& base_in, const Json& ours, const Json& theirs) {
  const Json* base = base_in ? &*base_in : nullptr;
  Json out = ours.is_object() ? ours : Json::object();
  for (const std::string key : {"title", "subtitle", "revaro", "synopsis"}) {
    const Json* o = member(ours, key);
    const Json* b = member(base, key);
    const bool alone = (!o && !b) || (o && b && strict_equal(*o, *b));
    const Json* t = member(theirs, key);
    // Theirs is taken only where ours left the value alone. Unlike in merged_title, a member that
    // theirs lacks stays as ours has it.
    if (alone && t) out[key] = *t;
  }
  for (const std::string key : {"document", "page"}) {
    const Json* o = member(ours, key);
    const Json* t = member(theirs, key);
    const Json* b = member(base, key);
    // A member on both sides is merged piece by piece. If only theirs has it, it is added unless
    // it equals base, which means that ours removed it; if only ours has it, it is already in
    // `out`.
    if (o && t) out[key] = merge_layout(b, *o, *t);
    else if (t && !(b && strict_equal(*b, *t))) out[key] = *t;
  }
  out["structure"] =
      merge_by_id(list_of(base, "structure"), list_of(&ours, "structure"), list_of(&theirs, "structure"), &merge_chapter);
  return out;
}

bool same_but_for_page(const Json& a, const Json& b) {
  // Copies, so that erasing "page" leaves the callers' books whole.
  Json ca = a, cb = b;
  if (ca.is_object()) ca.erase("page");
  if (cb.is_object()) cb.erase("page");
  return strict_equal(ca, cb);
}

namespace {

Json gaps_filled(const Json& book) {
  if (!book.is_object()) return book;
  Json out = book;
  auto fill = [&](const char* key, const std::string& value) {
    // Missing and null are filled with the same default, so a book without "subtitle" equals one
    // that holds it as null.
    if (auto it = out.find(key); it == out.end() || it->is_null()) out[key] = value;
  };
  fill("bookType", commands::default_book_type());
  for (const char* key : {"subtitle", "revaro", "synopsis"}) fill(key, "");
  return out;
}

}  // namespace

bool same_book(const Json& a, const Json& b) { return strict_equal(gaps_filled(a), gaps_filled(b)); }

// ---- layouts and comments ------------------------------------------------------

bool has_ids(const Blocks& items) {
  // Items without a text id would all fall under one key in by_id and replace each other, so
  // merge_layout asks this before it merges a list by id. An empty list passes.
  for (const auto& item : items) {
    const Json* id = member(item, "id");
    if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) return false;
  }
  return true;
}

// Settles the easy cases first, equal sides or one side unchanged, and goes deeper only when both
// changed. Base {w: 1, h: 2}, ours {w: 3, h: 2} and theirs {w: 1, h: 5} give {w: 3, h: 5}: w is
// unchanged in theirs, h in ours.
Json merge_layout(const Json* base, const Json& ours, const Json& theirs) {
  if (strict_equal(ours, theirs)) return ours;
  if (base && strict_equal(*base, theirs)) return ours;
  if (base && strict_equal(*base, ours)) return theirs;
  if (ours.is_array() && theirs.is_array()) {
    const Blocks b = base && base->is_array() ? Blocks(base->begin(), base->end()) : Blocks{};
    const Blocks o(ours.begin(), ours.end()), t(theirs.begin(), theirs.end());
    if (has_ids(o) && has_ids(t) && has_ids(b))
      return merge_by_id(b, o, t, [](const Json* bi, const Json& oi, const Json& ti) { return merge_layout(bi, oi, ti); });
    // Without ids there is no way to match the items, so the whole list counts as one value and
    // ours wins.
    return ours;
  }
  if (ours.is_object() && theirs.is_object()) {
    const Json* bo = base && base->is_object() ? base : nullptr;
    Json out = Json::object();
    for (auto it = ours.begin(); it != ours.end(); ++it) {
      const Json* b = member(bo, it.key());
      const Json* t = member(theirs, it.key());
      // A member that theirs lacks is kept only if ours added or changed it; if it equals base,
      // theirs removed it.
      if (t) out[it.key()] = merge_layout(b, *it, *t);
      else if (!b || !strict_equal(*b, *it)) out[it.key()] = *it;
    }
    for (auto it = theirs.begin(); it != theirs.end(); ++it) {
      // Members on both sides were settled in the first loop.
      if (ours.contains(it.key())) continue;
      const Json* b = member(bo, it.key());
      if (!b || !strict_equal(*b, *it)) out[it.key()] = *it;
    }
    return out;
  }
  // Both sides changed and cannot be merged any deeper: ours wins.
  return ours;
}

Json merge_comments(const std::optional<Json>& base, const Json& ours, const Json& theirs) {
  // Starts empty, so only the two members set here reach the result.
  Json out = Json::object();
  out["schemaVersion"] = std::uint64_t{1};
  out["threads"] = merge_by_id(list_of(base ? &*base : nullptr, "threads"), list_of(&ours, "threads"),
                               list_of(&theirs, "threads"), &merge_thread);
  return out;
}

Json merge_thread(const Json* base, const Json& ours, const Json& theirs) {
  // A thread of an unexpected kind cannot take the merged members.
  if (!ours.is_object() && !ours.is_null()) return ours;
  Json out = ours.is_object() ? ours : Json::object();

  const Json* tb = member(theirs, "body");
  // The dereference on the right runs only after the left test has shown that base and theirs both
  // hold a body.
  const bool theirs_changed = base ? (holds(*base, "body") != (tb != nullptr)) ||
                                         (tb && !strict_equal(*member(*base, "body"), *tb))
                                   : tb != nullptr;
  // If ours changed the body it stays, whatever theirs did; a body that theirs removed becomes
  // null.
  if (left_alone(base, ours, "body") && theirs_changed) out["body"] = tb ? *tb : Json(nullptr);

  auto is_true = [](const Json* v) { return v && v->is_boolean() && v->get<bool>(); };
  // Base is not asked: resolved on either side is resolved, and a thread counts as open only when
  // both sides have it open.
  out["resolved"] = is_true(member(ours, "resolved")) || is_true(member(theirs, "resolved"));

  // Replies are a union by id. Ours wins where both have one, and a reply missing on one side is
  // taken from the other, as base plays no part.
  Blocks replies = list_of(&ours, "replies");
  for (const auto& r : list_of(&theirs, "replies")) {
    const Json* rid = member(r, "id");
    bool known = false;
    for (const auto& have : replies) {
      const Json* hid = member(have, "id");
      // Two replies without an id count as the same one.
      if ((!rid && !hid) || (rid && hid && strict_equal(*rid, *hid))) {
        known = true;
        break;
      }
    }
    if (!known) replies.push_back(r);
  }
  // Stable, so at equal times ours stay ahead of those added from theirs.
  std::stable_sort(replies.begin(), replies.end(),
                   [](const Json& a, const Json& b) { return text_of(&a, "createdAt") < text_of(&b, "createdAt"); });
  out["replies"] = Json(std::move(replies));
  return out;
}

}  // namespace vernaco::cloud::shared
