#pragma once
// What each role of a shared book may change. The checks only decide: they
// give the reason for a refusal, which callers quote in their warnings, or
// nothing when the change is allowed. Pure functions of their arguments.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/book_files.hpp"
#include "core/json.hpp"
#include "core/record.hpp"

namespace vernaco::cloud::shared {

using json::Json;

// The roles a member of a shared book can have. Stored files and the
// service carry their texts; a text outside the list is a role with no
// rights here.
enum class Role { Owner, Cowriter, Editor, Commenter, Viewer };

std::string_view to_text(Role role);

// A member's role as records hold it: decoded once where the text comes in,
// with the text kept exactly as read, because that text is what goes out
// again (stored files, answers, refusals, the service). A name outside the
// list decodes to `Viewer`, which has no rights, and keeps its own name.
struct MemberRole {
  Role role = Role::Viewer;
  std::string name = std::string(to_text(Role::Viewer));

  static MemberRole of(std::string_view name);
  static MemberRole of(Role role) { return MemberRole{role, std::string(to_text(role))}; }
  // Whether the name is one of the list.
  bool known() const { return name == to_text(role); }
  bool is(Role r) const { return role == r; }
};

// The owner and a co-writer may change every file.
bool may_change_everything(Role role);

// None when allowed, else the refusal text.
using Refusal = std::optional<std::string>;

// The refusal names the role as it was given.
Refusal path_allowed(const MemberRole& role, std::string_view path);
// `base` is none for a scene that did not exist when the sides last agreed.
Refusal scene_change_allowed(Role role, const std::optional<Json>& base, const Json& next);

// The document functions the content checks rest on; each returns a new
// value and leaves its input alone.
Json doc_of(const Json& scene);
Json without_marks(const Json& node, const std::vector<std::string>& types);
std::vector<Json> tidy(std::vector<Json> nodes);
Json comment_free(const Json& node);
std::optional<Json> rejected(const Json& node);
void plain_text(const Json& node, std::string& out);
std::string plain_of_rejected(const Json& scene);

}  // namespace vernaco::cloud::shared

namespace vernaco::json {

// Every record field holding a role reads and writes it here: the text is
// decoded on reading and written back as it was read.
template <>
struct Codec<cloud::shared::MemberRole> {
  static DStatus decode(Decoder& d, cloud::shared::MemberRole& out) {
    std::string name;
    if (auto r = d.read_string(name); !r) return r;
    out = cloud::shared::MemberRole::of(name);
    return {};
  }
  static void encode(Writer& w, const cloud::shared::MemberRole& v) { w.string(v.name); }
};
template <>
struct ShapeOf<cloud::shared::MemberRole> {
  static Json get() { return "string"; }
};

}  // namespace vernaco::json
