/*
 * Runs library commands against a throwaway home folder and hands their replies to the test as
 * plain values. A call builds a request whose sink writes into a shared slot, passes it to the
 * dispatcher and blocks until the slot is filled, so asynchronous commands read like ordinary
 * functions. Emitted events are gathered under a lock and copied out on request. The remaining
 * helpers read and write files, build JSON, and run the separate invoke program over the same
 * home.
 */
#include "test_app.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <fstream>
#include <sstream>

#include "ipc/startup.hpp"

namespace vernaco::testing {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vernaco-test-XXXXXX").string();
  // mkdtemp writes the final name into tmpl, so the buffer must be writable, and path_ copies it
  // before tmpl goes.
  char* p = mkdtemp(tmpl.data());
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() {
  // Errors are collected here and ignored, since a destructor must not throw.
  std::error_code ec;
  // Tests may leave read-only folders behind.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

TestApp::TestApp(bool with_documents) : with_documents_(with_documents) {
  fs::create_directories(home() / ".config");
  fs::create_directories(documents());
  // The Documents folder exists in both cases; only its entry in the settings differs.
  std::ofstream(home() / ".config/user-dirs.dirs")
      << (with_documents ? "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n" : "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
}

Result<fs::path> TestApp::documents_dir() {
  if (!with_documents_) return fail("unknown path");
  return documents();
}

void TestApp::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mu_);
  events_.emplace_back(std::string(event), payload);
}

std::vector<std::pair<std::string, Json>> TestApp::events() {
  std::lock_guard lock(mu_);
  return events_;
}

namespace {

// Shared by the waiting caller and the sink, so it lives until both have let go.
struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Reply reply;
};

class SlotSink : public ipc::ReplySink {
 public:
  explicit SlotSink(std::shared_ptr<Slot> s) : s_(std::move(s)) {}
  void ok_json(std::string compact) override {
    Reply r;
    r.ok = true;
    auto v = json::parse(compact);
    // A success that doesn't parse still counts as one, but its value carries the raw text for the
    // test to show.
    r.value = v ? *v : Json("<unparsable reply: " + compact + ">");
    set(std::move(r));
  }
  void ok_bytes(std::string bytes) override {
    Reply r;
    r.ok = true;
    r.is_bytes = true;
    r.bytes = std::move(bytes);
    set(std::move(r));
  }
  void fail(std::string json_text) override {
    Reply r;
    auto v = json::parse(json_text);
    r.value = v ? *v : Json(json_text);
    set(std::move(r));
  }

 private:
  void set(Reply r) {
    std::lock_guard lock(s_->mu);
    s_->reply = std::move(r);
    s_->done = true;
    s_->cv.notify_all();
  }
  std::shared_ptr<Slot> s_;
};

}  // namespace

Harness::Harness() : Harness(true) {}

// The comma expression registers the managed states before the dispatcher is built. It needs app_
// to be declared ahead of dispatcher_.
Harness::Harness(bool with_documents)
    : app_(with_documents), dispatcher_((register_managed_states(app_), app_), ipc::build_command_table()) {}

Reply Harness::send(ipc::Request r) {
  auto slot = std::make_shared<Slot>();
  r.reply = std::make_unique<SlotSink>(slot);
  // An unhandled request is returned at once, as waiting for its reply could block forever.
  if (!dispatcher_.handle(std::move(r))) {
    Reply rep;
    rep.handled = false;
    return rep;
  }
  std::unique_lock lock(slot->mu);
  // The predicate covers a reply that arrived before the wait began.
  slot->cv.wait(lock, [&] { return slot->done; });
  return slot->reply;
}

Reply Harness::call(const std::string& name, const Json& args) {
  ipc::Request r;
  r.name = name;
  r.payload = ipc::Payload::from_json(args);
  return send(std::move(r));
}

Reply Harness::call_raw(const std::string& name, std::string body, ipc::Headers headers) {
  ipc::Request r;
  r.name = name;
  r.payload = ipc::Payload::from_bytes(std::move(body));
  r.headers = std::move(headers);
  return send(std::move(r));
}

Json Harness::ok(const std::string& name, const Json& args) {
  Reply r = call(name, args);
  EXPECT_TRUE(r.handled) << name;
  EXPECT_TRUE(r.ok) << name << " failed: " << r.err_text();
  return r.value;
}

std::string Harness::err(const std::string& name, const Json& args) {
  Reply r = call(name, args);
  EXPECT_TRUE(r.handled) << name;
  EXPECT_FALSE(r.ok) << name << " unexpectedly succeeded: " << json::write_compact(r.value);
  return r.err_text();
}

// A missing file reads as empty text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Json J(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error());
  return v ? *v : Json();
}

Json byte_list(std::string_view bytes) {
  Json a = Json::array();
  // Unsigned, so that byte 0xFF becomes 255 and not -1.
  for (unsigned char c : bytes) a.push_back(c);
  return a;
}

std::vector<std::string> run_invoke(const TestApp& app, const std::string& input) {
  auto in_path = app.home() / "input.jsonl";
  spit(in_path, input);
  // Unsetting the XDG variables makes HOME alone decide the folders.
  std::string cmd = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='" + app.home().string() + "' '" VERNACO_INVOKE
                    "' < '" + in_path.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  fs::remove(in_path);
  std::vector<std::string> lines;
  std::istringstream ss(out);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  return lines;
}

}  // namespace vernaco::testing
