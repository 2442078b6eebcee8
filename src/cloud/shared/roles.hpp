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

namespace vernaco::cloud::shared {

using json::Json;

// The roles a member of a shared book can have. Stored files and the
// service carry their texts; a text outside the list is a role with no
// rights here.
enum class Role { Owner, Cowriter, Editor, Commenter, Viewer };

std::string_view to_text(Role role);
std::optional<Role> role_from_text(std::string_view text);
inline bool is_role(std::string_view text, Role role) { return role_from_text(text) == role; }
// The owner and a co-writer may change every file.
bool may_change_everything(std::string_view role);

// None when allowed, else the refusal text.
using Refusal = std::optional<std::string>;

Refusal path_allowed(std::string_view role, std::string_view path);
// `base` is none for a scene that did not exist when the sides last agreed.
Refusal scene_change_allowed(std::string_view role, const std::optional<Json>& base, const Json& next);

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
