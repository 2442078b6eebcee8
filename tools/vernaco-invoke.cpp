// Command harness: one JSON request per line on standard input, one reply
// line per request on standard output, through the program's own dispatcher
// and folders. A development tool; the window is not involved, and neither
// is the library lock the window holds (core/library_lock.hpp): tests run
// harnesses beside the window and beside each other.
#include <stdio.h>
#include <stdlib.h>

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/base64.hpp"
#include "core/json.hpp"
#include "ipc/dispatcher.hpp"
#include "commands/staging.hpp"
#include "ipc/startup.hpp"

using namespace vernaco;
using json::Json;

namespace {

std::mutex out_mu;

// One reply line from its pieces, written as they are: a large reply is not
// copied again into a line of its own.
void print_line(std::initializer_list<std::string_view> parts) {
  std::lock_guard lock(out_mu);
  for (std::string_view p : parts) std::fwrite(p.data(), 1, p.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

class PrintSink : public ipc::ReplySink {
 public:
  explicit PrintSink(std::shared_ptr<Waiter> w) : w_(std::move(w)) {}
  void ok_json(std::string compact) override { finish({"{\"ok\":", compact, "}"}); }
  void ok_bytes(std::string bytes) override { finish({"{\"ok_bytes\":\"", base64_encode(bytes), "\"}"}); }
  void fail(std::string json_text) override { finish({"{\"err\":", json_text, "}"}); }

 private:
  void finish(std::initializer_list<std::string_view> parts) {
    print_line(parts);
    std::lock_guard lock(w_->mu);
    w_->done = true;
    w_->cv.notify_all();
  }
  std::shared_ptr<Waiter> w_;
};

std::string err_line(std::string_view msg) {
  std::string s = "{\"err\":";
  json::escape_string(s, msg);
  return s + "}";
}

}  // namespace

int main() {
  DesktopAppHandle app([](std::string_view event, const Json& payload) {
    std::string s = "{\"event\":";
    json::escape_string(s, event);
    s += ",\"payload\":" + json::write_compact(payload) + "}";
    print_line({s});
  });
  register_managed_states(app);
  commands::clear_staging_leftovers(app);  // what a killed restore or join left
  ipc::Dispatcher dispatcher(app, ipc::build_command_table());

  // Lines are read whole from the stdio buffer, not a character at a time.
  char* buf = nullptr;
  size_t cap = 0;
  for (ssize_t n; (n = ::getline(&buf, &cap, stdin)) >= 0;) {
    std::string_view line(buf, static_cast<std::size_t>(n));
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = json::parse(line);
    if (!parsed || !parsed->is_object() || !(*parsed)["cmd"].is_string()) {
      print_line({err_line(parsed ? "a request needs a \"cmd\" text" : parsed.error())});
      continue;
    }
    Json& req = *parsed;
    ipc::Request r;
    r.name = req["cmd"].get<std::string>();
    if (req.contains("raw")) {
      auto bytes = req["raw"].is_string() ? base64_decode(req["raw"].get<std::string>()) : std::nullopt;
      if (!bytes) {
        print_line({err_line("\"raw\" must be Base64 text")});
        continue;
      }
      r.payload = ipc::Payload::from_bytes(std::move(*bytes));
    } else {
      // The arguments are moved out of the request, not copied: they can be large.
      r.payload = ipc::Payload::from_json(req.contains("args") ? std::move(req["args"]) : Json::object());
    }
    if (req.contains("headers") && req["headers"].is_object()) {
      for (auto& [k, v] : req["headers"].items())
        r.headers.emplace_back(k, v.is_string() ? v.get<std::string>() : json::write_compact(v));
    }
    auto waiter = std::make_shared<Waiter>();
    r.reply = std::make_unique<PrintSink>(waiter);
    // Unknown names are answered by the dispatcher like any other failure.
    dispatcher.handle(std::move(r));
    std::unique_lock lock(waiter->mu);
    waiter->cv.wait(lock, [&] { return waiter->done; });
  }
  std::free(buf);
  dispatcher.drain();
  return 0;
}
