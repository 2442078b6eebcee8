#pragma once
// The single door from the interface to the back end: a fixed table of named
// commands, argument decoding in parameter order, one reply per request.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "core/result.hpp"
#include "ipc/cloud_error.hpp"
#include "ipc/pool.hpp"

namespace vernaco::ipc {

using json::Json;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Payload {
  bool is_raw = false;
  std::string bytes;  // the raw body
  Json value;         // the JSON payload (normally an object)
  static Payload from_json(Json v) {
    Payload p;
    p.value = std::move(v);
    return p;
  }
  static Payload from_bytes(std::string b) {
    Payload p;
    p.is_raw = true;
    p.bytes = std::move(b);
    return p;
  }
};

// Accepts exactly one reply. A sink destroyed without a reply rejects.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void ok_json(std::string compact_json) = 0;
  virtual void ok_bytes(std::string bytes) = 0;
  // The failure as JSON text: a string, or a CloudError object.
  virtual void fail(std::string json_text) = 0;
};

struct Request {
  std::string name;
  Payload payload;
  Headers headers;
  std::unique_ptr<ReplySink> reply;
};

enum class Mode { Blocking, Async };

// Raw replies (fonts, audio, painted layers) travel as bytes, unchanged.
struct Bytes {
  std::string data;
};

// A reply its command has already written as compact JSON (one that can
// size its text better than the generic writer can).
struct CompactJson {
  std::string text;
};

// What a raw-body command receives: the payload and headers, unread.
struct RawRequest {
  Payload payload;
  Headers headers;
  std::optional<std::string> header(std::string_view name) const;
};

// Parameter descriptors, in the handler's order.
struct App {
  using value_type = AppHandle*;
};
template <class S>
struct State {
  using value_type = S*;
};
template <class T>
struct Arg {
  using value_type = T;
  std::string_view key;
  constexpr Arg(std::string_view k) : key(k) {}
};
struct Raw {
  using value_type = RawRequest;
};

class Call {
 public:
  Call(AppHandle& app, Request req) : app_(app), req_(std::move(req)) {}
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  AppHandle& app() { return app_; }
  const Request& request() const { return req_; }
  Request& request() { return req_; }

  void reply_json(std::string compact);
  void reply_bytes(std::string bytes);
  void reply_fail_message(std::string_view msg);
  void reply_fail_json(std::string json_text);
  // Hands the reply to a command that answers later (a dialog, say); the
  // call itself then sends nothing.
  std::unique_ptr<ReplySink> take_reply();

  // Decodes the named argument of type T (std::optional<T> for optional).
  template <class T>
  Result<T> arg(std::string_view key);

 private:
  AppHandle& app_;
  Request req_;
  bool replied_ = false;
};

struct Command {
  std::string_view name;
  Mode mode;
  std::function<void(Call&)> run;
  // What the reply is written as (json::shape_of), "null" for none and
  // "bytes" for raw replies; "any" where the command does not say.
  json::Json (*reply_shape)() = nullptr;
};

// ---- argument decoding ----------------------------------------------------

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view detail);

template <class T>
Result<T> Call::arg(std::string_view key) {
  const std::string& cmd = req_.name;
  if (req_.payload.is_raw)
    return fail(invalid_args(key, cmd,
                             "command " + cmd + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload"));
  const Json& p = req_.payload.value;
  const Json* member = nullptr;
  if (p.is_object()) {
    auto it = p.find(std::string(key));
    if (it != p.end()) member = &*it;
  }
  if (!member) {
    if constexpr (detail::is_optional<T>::value) return T{};
    else return fail(invalid_args(key, cmd, "command " + cmd + " missing required key " + std::string(key)));
  }
  auto v = json::from_value<T>(*member);
  if (!v) return fail(invalid_args(key, cmd, v.error()));
  return std::move(*v);
}

// ---- replies --------------------------------------------------------------

// Takes the value over: raw and already written replies move on to the sink
// without a copy.
template <class T>
void send_value(Call& call, T& v) {
  if constexpr (std::is_same_v<T, Bytes>) {
    call.reply_bytes(std::move(v.data));
  } else if constexpr (std::is_same_v<T, CompactJson>) {
    call.reply_json(std::move(v.text));
  } else if constexpr (std::is_same_v<T, Json>) {
    call.reply_json(json::write_compact(v));
  } else {
    call.reply_json(json::to_compact(v));
  }
}

template <class R>
void send_result(Call& call, R&& r) {
  using T = std::decay_t<R>;
  if constexpr (std::is_void_v<typename T::value_type>) {
    if (r) call.reply_json("null");
  } else {
    if (r) send_value(call, *r);
  }
  if (!r) {
    using E = typename T::error_type;
    if constexpr (std::is_same_v<E, CloudError>) call.reply_fail_json(json::to_compact(r.error()));
    else call.reply_fail_message(r.error());
  }
}

template <class P>
Result<typename P::value_type> decode_param(Call& call, const P& p) {
  if constexpr (std::is_same_v<P, App>) {
    return &call.app();
  } else if constexpr (std::is_same_v<P, Raw>) {
    return RawRequest{std::move(call.request().payload), call.request().headers};
  } else if constexpr (requires { typename P::value_type; } && std::is_pointer_v<typename P::value_type>) {
    using S = std::remove_pointer_t<typename P::value_type>;
    return &call.app().template state<S>();
  } else {
    return call.template arg<typename P::value_type>(p.key);
  }
}

template <class V>
decltype(auto) unwrap_param(V& v) {
  if constexpr (std::is_pointer_v<V>) return (*v);
  else return std::move(v);
}

template <class R>
json::Json reply_shape_of() {
  using T = typename std::decay_t<R>::value_type;
  if constexpr (std::is_void_v<T>) return "null";
  else if constexpr (std::is_same_v<T, Bytes>) return "bytes";
  else if constexpr (std::is_same_v<T, CompactJson>) return "any";
  else return json::shape_of<T>();
}

template <class F, class... P>
Command command(std::string_view name, Mode mode, F fn, P... params) {
  using R = std::invoke_result_t<F, decltype(unwrap_param(std::declval<typename P::value_type&>()))...>;
  return Command{name, mode, [fn, params...](Call& call) {
                   std::tuple<std::optional<typename P::value_type>...> vals;
                   std::string error;
                   bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
                     auto one = [&](auto& slot, const auto& p) {
                       auto r = decode_param(call, p);
                       if (!r) {
                         error = r.error();
                         return false;
                       }
                       slot = std::move(*r);
                       return true;
                     };
                     (void)one;
                     return (true && ... && one(std::get<I>(vals), params));
                   }(std::index_sequence_for<P...>{});
                   if (!ok) {
                     // A failed decode rejects with the dispatcher's text, also
                     // for commands whose own failures are CloudError objects.
                     call.reply_fail_message(error);
                     return;
                   }
                   auto result = std::apply([&](auto&... v) { return fn(unwrap_param(*v)...); }, vals);
                   send_result(call, std::move(result));
                 },
                 &reply_shape_of<R>};
}

// ---- the dispatcher -------------------------------------------------------

class Dispatcher {
 public:
  Dispatcher(AppHandle& app, std::vector<Command> table);
  ~Dispatcher();

  // True for every name in the table (the reply follows through the sink).
  // Any other name is answered "Command <name> not found" here, the one
  // place that says so, and gives false.
  bool handle(Request req);

  const std::vector<Command>& table() const { return table_; }
  // Waits until every asynchronous task has replied.
  void drain();

 private:
  AppHandle& app_;
  std::vector<Command> table_;
  TaskPool pool_;
};

// Every module's commands, sorted by name.
std::vector<Command> build_command_table();

}  // namespace vernaco::ipc
