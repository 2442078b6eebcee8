/*
 * Finds the command a request names and sees that the request is answered once. A Call owns the
 * request while its command runs: the first reply sets replied_, later ones are ignored, and the
 * destructor rejects if none came. Blocking commands run on the caller's thread, the others on the
 * pool.
 */
#include "ipc/dispatcher.hpp"

#include <algorithm>

#include "core/processors.hpp"

namespace vernaco::ipc {

// Names compare without regard to case, and the first match wins.
std::optional<std::string> RawRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(k[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return v;
  }
  return std::nullopt;
}

std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view detail) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += cmd;
  s += "`: ";
  s += detail;
  return s;
}

Call::~Call() {
  // A request dropped without an answer must not leave the caller waiting.
  if (!replied_ && req_.reply) req_.reply->fail("\"the command ended without a reply\"");
}

void Call::reply_json(std::string compact) {
  if (replied_) return;
  replied_ = true;
  req_.reply->ok_json(std::move(compact));
}

void Call::reply_bytes(std::string bytes) {
  if (replied_) return;
  replied_ = true;
  req_.reply->ok_bytes(std::move(bytes));
}

void Call::reply_fail_message(std::string_view msg) {
  std::string s;
  json::escape_string(s, msg);
  reply_fail_json(std::move(s));
}

// Setting replied_ keeps later replies and the destructor away from the sink pointer, which is
// null after the move.
std::unique_ptr<ReplySink> Call::take_reply() {
  replied_ = true;
  return std::move(req_.reply);
}

void Call::reply_fail_json(std::string json_text) {
  if (replied_) return;
  replied_ = true;
  req_.reply->fail(std::move(json_text));
}

Dispatcher::Dispatcher(AppHandle& app, std::vector<Command> table)
    : app_(app), table_(std::move(table)), pool_(std::max(2u, usable_processors())) {
  // The binary search in handle needs this order, whatever order the caller passed.
  std::sort(table_.begin(), table_.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
}

// Queued tasks use this object and point into table_, so they must finish while both exist.
Dispatcher::~Dispatcher() { pool_.drain(); }

bool Dispatcher::handle(Request req) {
  auto it = std::lower_bound(table_.begin(), table_.end(), std::string_view(req.name),
                             [](const Command& c, std::string_view n) { return c.name < n; });
  // lower_bound gives the first name not less than the one asked for, which may be a different
  // name.
  if (it == table_.end() || it->name != req.name) {
    const std::string text = "Command " + req.name + " not found";
    Call call(app_, std::move(req));
    call.reply_fail_message(text);
    return false;
  }
  const Command* cmd = &*it;
  if (cmd->mode == Mode::Blocking) {
    Call call(app_, std::move(req));
    cmd->run(call);
    return true;
  }
  // A Request can't be copied, since it owns its sink; sharing it keeps the lambda copyable.
  auto shared = std::make_shared<Request>(std::move(req));
  pool_.submit([this, cmd, shared] {
    Call call(app_, std::move(*shared));
    cmd->run(call);
  });
  return true;
}

void Dispatcher::drain() { pool_.drain(); }

}  // namespace vernaco::ipc
