// The updater's commands: check, download, install, download and install,
// and dropping an update handle. The work runs beside the window's thread;
// progress reaches the page's channel from the main loop. Whatever fails,
// the running version stays as it is.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/shell.hpp"
#include "update/install.hpp"
#include "update/updater.hpp"

namespace vernaco::shell {

namespace {

using Reply = std::unique_ptr<ipc::ReplySink>;

// The map and a running job share each handle through shared_ptr, so dropping its rid mid-job
// leaves the object alive until the job ends. The busy flag is read and written under g_mu. The
// package is touched without the lock, which works because busy lets one job at a time reach it.
struct Handle {
  update::Release release;
  std::optional<update::Package> package;  // downloaded and verified
  bool busy = false;
};

// Guards the map, the next rid and every handle's busy flag. It is let go before the slow work
// starts, so a long download does not block other commands.
std::mutex g_mu;
std::map<std::uint64_t, std::shared_ptr<Handle>> g_handles;
// Counts upwards and is not wound back when a handle is dropped, so an old rid the page still
// keeps cannot come to mean a newer update.
std::uint64_t g_next_rid = 1;

// Hands back a counted reference taken under the lock, which stays valid if the rid is erased
// right afterwards. A rid that is absent, of another type or not in the map gives null.
std::shared_ptr<Handle> find_handle(const Json& args) {
  if (!args.is_object()) return nullptr;
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned()) return nullptr;
  std::lock_guard lock(g_mu);
  auto h = g_handles.find(it->get<std::uint64_t>());
  return h == g_handles.end() ? nullptr : h->second;
}

// The page's channel: a callback id, as a number or as "__CHANNEL__:<id>".
std::optional<std::int64_t> channel_of(const Json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("onEvent");
  if (it == args.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) {
    std::string s = it->get<std::string>();
    // "__CHANNEL__:42" is cut after its last colon to "42"; text without a colon is tried whole.
    auto colon = s.rfind(':');
    std::string digits = colon == std::string::npos ? s : s.substr(colon + 1);
    // std::stoll throws on text without digits and on overflow. Digits alone, at most 15 of them,
    // rule out both.
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 16)
      return std::stoll(digits);
  }
  return std::nullopt;
}

struct ChannelMessage {
  std::int64_t id;
  Json message;
};

gboolean post_cb(gpointer p) {
  // Takes ownership before anything else, so the message is freed on the early return as well.
  std::unique_ptr<ChannelMessage> m(static_cast<ChannelMessage*>(p));
  Shell& s = Shell::get();
  // The window may have closed between the posting and this turn of the main loop; the message is
  // then dropped.
  if (!s.view || s.destroyed) return G_SOURCE_REMOVE;
  // The && makes the script do nothing on a page where the IPC object is not defined.
  std::string js = "window.__VERNACO_IPC__&&window.__VERNACO_IPC__.runCallback(" + std::to_string(m->id) + "," +
                   json::write_compact(m->message) + ");";
  webkit_web_view_evaluate_javascript(s.view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

// Called from worker threads: g_idle_add_full may be used from any thread, while the web view is
// touched in post_cb, on the main loop. Without a channel nothing is queued.
void post(std::optional<std::int64_t> channel, Json message) {
  if (!channel) return;
  // In order: every message goes through the one main loop queue.
  g_idle_add_full(G_PRIORITY_DEFAULT, post_cb, new ChannelMessage{*channel, std::move(message)}, nullptr);
}

update::Progress progress_to(std::optional<std::int64_t> channel) {
  update::Progress p;
  p.started = [channel](std::uint64_t length) {
    Json data = Json::object();
    // A length of 0 stands for unknown and reaches the page as null; 2048 arrives as
    // {"contentLength":2048}.
    data["contentLength"] = length ? Json(length) : Json();
    post(channel, Json{{"event", "Started"}, {"data", data}});
  };
  p.chunk = [channel](std::uint64_t n) {
    post(channel, Json{{"event", "Progress"}, {"data", Json{{"chunkLength", n}}}});
  };
  return p;
}

void fail_text(Reply& r, const std::string& msg) { r->fail(json_text(msg)); }

// Runs `work` on a thread of its own with the handle marked busy.
template <class Work>
void run_on_handle(std::shared_ptr<Handle> h, Reply r, Work work) {
  {
    std::lock_guard lock(g_mu);
    // Test and set happen under one lock, so of two commands arriving together one gets the handle
    // and the other is refused.
    if (h->busy) {
      fail_text(r, "The update is already being fetched or installed.");
      return;
    }
    h->busy = true;
  }
  std::thread([h, r = std::move(r), work]() mutable {
    Status st = work(*h);
    {
      std::lock_guard lock(g_mu);
      // Cleared before the reply goes out, so a page that sends its next command on receiving the
      // answer is not told the handle is busy.
      h->busy = false;
    }
    if (st) r->ok_json("null");
    else r->fail(json_text(st.error()));
  }).detach();
}

Status fetch_package(Handle& h, const update::Config& cfg, std::optional<std::int64_t> channel,
                     const std::string& program_path) {
  auto progress = progress_to(channel);
  // An earlier download goes before its working folder is made afresh.
  h.package.reset();
  auto package = update::download(cfg, h.release, std::filesystem::path(program_path).parent_path(), &progress);
  if (!package) return tl::unexpected(package.error());
  // Set on success alone: after a failed download the handle holds no package, and an install is
  // refused.
  h.package = std::move(*package);
  post(channel, Json{{"event", "Finished"}});
  return {};
}

Status install_fetched(Handle& h, const std::string& program_path) {
  // Also the answer to a second install, since the first one drops the package whether it worked
  // or not.
  if (!h.package) return fail(ErrorKind::Invalid, "The update has not been downloaded yet.");
  std::filesystem::path exe(program_path);
  // For a program at /opt/app/prog the folder replaced is /opt/app, and the new version must hold
  // an executable named prog.
  Status st = update::install_package(h.package->bytes(), exe.parent_path(), exe.filename().string());
  // Installed or not, the download's working folder goes.
  h.package.reset();
  return st;
}

}  // namespace

void updater_command(Shell& s, const std::string& cmd, const Json& args, Reply r) {
  update::Config cfg = update::config_from(s.ctx.updater);
  if (cmd == "check") {
    std::string current = s.ctx.version_text;
    std::thread([cfg, current, r = std::move(r)]() mutable {
      auto found = update::check(cfg, current);
      if (!found) return fail_text(r, found.error());
      if (!*found) return r->ok_json("null");
      auto h = std::make_shared<Handle>();
      h->release = std::move(**found);
      std::uint64_t rid;
      {
        std::lock_guard lock(g_mu);
        // The handle is in the map before the reply is sent, so the page can use the rid as soon
        // as it has it.
        rid = g_next_rid++;
        g_handles[rid] = h;
      }
      Json j = Json::object();
      j["rid"] = rid;
      j["available"] = true;
      j["currentVersion"] = h->release.current_version;
      j["version"] = h->release.version;
      j["date"] = h->release.date.empty() ? Json() : Json(h->release.date);
      j["body"] = h->release.body.empty() ? Json() : Json(h->release.body);
      j["rawJson"] = h->release.raw;
      r->ok_json(json::write_compact(j));
    }).detach();
    return;
  }
  auto h = find_handle(args);
  if (!h) return fail_text(r, "There is no such update.");
  auto channel = channel_of(args);
  const std::string program = s.program_path;
  if (cmd == "download") {
    run_on_handle(h, std::move(r),
                  [cfg, channel, program](Handle& x) { return fetch_package(x, cfg, channel, program); });
  } else if (cmd == "install") {
    run_on_handle(h, std::move(r), [program](Handle& x) { return install_fetched(x, program); });
  } else if (cmd == "download_and_install") {
    // Both steps run in one busy period, so no other command gets between them. A failed fetch
    // returns from VTRY before the install.
    run_on_handle(h, std::move(r), [cfg, channel, program](Handle& x) -> Status {
      VTRY(fetch_package(x, cfg, channel, program));
      return install_fetched(x, program);
    });
  } else {
    // Reached with a known rid, as the handle is looked up first; an unknown command without one
    // is answered "There is no such update."
    fail_text(r, "unknown updater command " + cmd);
  }
}

// Answers null even when there was nothing to drop, so dropping twice does no harm.
void resources_command(Shell&, const std::string&, const Json& args, Reply r) {
  if (args.is_object()) {
    auto it = args.find("rid");
    if (it != args.end() && it->is_number_unsigned()) {
      std::lock_guard lock(g_mu);
      g_handles.erase(it->get<std::uint64_t>());
    }
  }
  r->ok_json("null");
}

}  // namespace vernaco::shell
