/*
 * Judges a change by reducing both versions of a scene to a comparable form. path_allowed looks at
 * the path alone; scene_change_allowed looks at the content. An editor passes when both versions
 * give the same text once suggestions are rejected, a commenter when both documents are equal once
 * comment marks are gone. The reductions walk the tree through map_children, which runs tidy on
 * each list of children, so text that a removed mark had split is one node again before documents
 * are compared.
 */
#include "cloud/shared/roles.hpp"

#include <algorithm>

namespace vernaco::cloud::shared {

namespace {

bool has_text_member(const Json& node) { return node.is_object() && node.contains("text"); }

using json::member;

bool mark_is(const Json& mark, std::string_view type) {
  const Json* t = member(mark, "type");
  return t && t->is_string() && t->get_ref<const std::string&>() == type;
}

// The node with its "content" array (when it has one) replaced by the
// tidied results of `f` on each child; children giving none are dropped.
template <class F>
Json map_children(Json node, F f) {
  const Json* content = member(node, "content");
  if (!content || !content->is_array()) return node;
  std::vector<Json> kids;
  kids.reserve(content->size());
  for (const auto& child : *content)
    if (auto r = f(child)) kids.push_back(std::move(*r));
  // `f` has to run before tidy: neighbours can turn out alike, and be joined, only after their
  // marks have been taken off.
  node["content"] = Json(tidy(std::move(kids)));
  return node;
}

// Both directions read this table, to_text by role and MemberRole::of by name. A role added to the
// enum needs its row here, or to_text gives "viewer" for it.
constexpr std::pair<Role, std::string_view> kRoles[] = {
    {Role::Owner, "owner"},         {Role::Cowriter, "cowriter"}, {Role::Editor, "editor"},
    {Role::Commenter, "commenter"}, {Role::Viewer, "viewer"},
};

}  // namespace

std::string_view to_text(Role role) {
  for (const auto& [r, name] : kRoles)
    if (r == role) return name;
  return "viewer";
}

MemberRole MemberRole::of(std::string_view name) {
  // Names match by exact text: "Owner" stays a Viewer named "Owner", and known() is false for it.
  MemberRole out{Role::Viewer, std::string(name)};
  for (const auto& [r, text] : kRoles)
    if (text == name) out.role = r;
  return out;
}

bool may_change_everything(Role role) { return role == Role::Owner || role == Role::Cowriter; }

Refusal path_allowed(const MemberRole& role, std::string_view path) {
  const Role r = role.role;
  if (may_change_everything(r)) return std::nullopt;
  if ((r == Role::Editor || r == Role::Commenter) && (path == commands::kBookCommentsFile || commands::is_scene_entry(path))) return std::nullopt;
  const std::string& name = role.name;
  // The empty name is ruled out first because front() needs a character. The vowel picks the
  // article: "an editor can't change book.json", but "a viewer can't change book.json".
  const bool vowel = !name.empty() && std::string_view("aeiouAEIOU").find(name.front()) != std::string_view::npos;
  return std::string(vowel ? "an " : "a ") + name + " can't change " + std::string(path);
}

Refusal scene_change_allowed(Role r, const std::optional<Json>& base, const Json& next) {
  if (may_change_everything(r)) return std::nullopt;
  if (r == Role::Editor) {
    if (!base) return std::string("an editor can't add scenes");
    // Marking "cat" as deleted and adding "dog" as an insertion still gives "cat" on both sides
    // and passes; typing "dog" over it gives "dog" and is refused.
    if (plain_of_rejected(*base) == plain_of_rejected(next)) return std::nullopt;
    return std::string("it changed the text directly instead of suggesting the change");
  }
  if (r == Role::Commenter) {
    if (!base) return std::string("a commenter can't add scenes");
    if (json::strict_equal(comment_free(doc_of(*base)), comment_free(doc_of(next)))) return std::nullopt;
    return std::string("a commenter can only add comments");
  }
  return std::string("this role can't make changes");
}

Json doc_of(const Json& scene) {
  const Json* d = member(scene, "doc");
  return d ? *d : Json(nullptr);
}

Json without_marks(const Json& node, const std::vector<std::string>& types) {
  const Json* marks = member(node, "marks");
  if (!marks || !marks->is_array()) return node;
  Json kept = Json::array();
  for (const auto& m : *marks) {
    const Json* t = member(m, "type");
    const bool drop = t && t->is_string() &&
                      std::find(types.begin(), types.end(), t->get_ref<const std::string&>()) != types.end();
    if (!drop) kept.push_back(m);
  }
  Json out = node;
  // An emptied list is removed, not left as [], because strict_equal would tell such a node from
  // one that never had marks.
  if (kept.empty()) out.erase("marks");
  else out["marks"] = std::move(kept);
  return out;
}

std::vector<Json> tidy(std::vector<Json> nodes) {
  std::vector<Json> out;
  out.reserve(nodes.size());
  for (auto& n : nodes) {
    const Json* t = member(n, "text");
    if (t && t->is_string() && !out.empty() && has_text_member(out.back())) {
      Json& last = out.back();
      const Json* lm = member(last, "marks");
      const Json* nm = member(n, "marks");
      // Marks must be missing on both nodes or equal on both. Unmarked "Hel" and "lo" become
      // "Hello"; a bold "lo" stays a node of its own.
      if ((!lm && !nm) || (lm && nm && json::strict_equal(*lm, *nm))) {
        const Json& lt = last["text"];
        std::string joined = lt.is_string() ? lt.get<std::string>() : std::string();
        joined += t->get_ref<const std::string&>();
        last["text"] = std::move(joined);
        continue;
      }
    }
    out.push_back(std::move(n));
  }
  return out;
}

Json comment_free(const Json& node) {
  return map_children(without_marks(node, {"comment"}),
                      [](const Json& child) { return std::optional<Json>(comment_free(child)); });
}

// Inserted text vanishes, and deleted text stays but loses its mark: "The ", inserted "old ",
// deleted "cat" come out as "The cat".
std::optional<Json> rejected(const Json& node) {
  if (has_text_member(node)) {
    const Json* marks = member(node, "marks");
    if (marks && marks->is_array())
      for (const auto& m : *marks)
        if (mark_is(m, "suggestionInsert")) return std::nullopt;
    return without_marks(node, {"suggestionDelete", "comment"});
  }
  return map_children(node, [](const Json& child) { return rejected(child); });
}

void plain_text(const Json& node, std::string& out) {
  const Json* t = member(node, "text");
  if (t && t->is_string()) out += t->get_ref<const std::string&>();
  const Json* content = member(node, "content");
  if (content && content->is_array())
    for (const auto& child : *content) plain_text(child, out);
}

std::string plain_of_rejected(const Json& scene) {
  std::string out;
  auto r = rejected(doc_of(scene));
  plain_text(r ? *r : Json(nullptr), out);
  return out;
}

}  // namespace vernaco::cloud::shared
