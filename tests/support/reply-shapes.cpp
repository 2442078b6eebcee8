// Prints what each command of the library replies, as one JSON object of
// command name to shape, for the check of the interface's reply types.
#include <cstdio>
#include <string>

#include "core/json.hpp"
#include "ipc/dispatcher.hpp"

int main() {
  using vernaco::json::Json;
  Json out = Json::object();
  for (const auto& c : vernaco::ipc::build_command_table())
    out[std::string(c.name)] = c.reply_shape ? c.reply_shape() : Json("any");
  const std::string text = vernaco::json::write_compact(out);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
