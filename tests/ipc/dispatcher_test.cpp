/*
 * Runs a Dispatcher over a small table of made-up commands and checks its replies word for word,
 * then holds the real command table against the interface's TypeScript sources. The dispatcher
 * tests go through a Probe, which turns a call into a promise and a future, so a blocking and an
 * asynchronous command read alike as plain function calls. The reply carries either the result or
 * the error in the same `value` field, and `ok` tells the two apart. The last test needs no
 * dispatcher: it collects command names by regular expression and compares the two sets in both
 * directions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "ipc/dispatcher.hpp"
#include "test_app.hpp"

namespace dispatcher_test {

using namespace vernaco;
using namespace vernaco::ipc;
using namespace vernaco::testing;
namespace fs = std::filesystem;

namespace {

// Commands shaped like real ones, so decoding is tested apart from modules.
std::vector<Command> probe_table() {
  std::vector<Command> t;
  // Arguments are decoded in the order of the descriptors, so with both keys absent the error
  // names folderName. App{} fills the handle parameter and reads no key: a payload that carries
  // its own "app" is still accepted.
  t.push_back(command(
      "read_scene", Mode::Blocking,
      [](AppHandle&, std::string folder, std::string scene) -> Result<Json> {
        return Json{{"folder", folder}, {"scene", scene}};
      },
      App{}, Arg<std::string>("folderName"), Arg<std::string>("sceneId")));
  // Hands the number straight back, so a test sees exactly what the decoder made of it.
  t.push_back(command(
      "audiobook_add_silence", Mode::Blocking, [](std::uint32_t ms) -> Result<std::uint32_t> { return ms; },
      Arg<std::uint32_t>("ms")));
  // The reply type is Bytes, so the result reaches the sink through ok_bytes and not as JSON text.
  t.push_back(command(
      "import_cover_bytes", Mode::Async,
      [](std::vector<std::uint8_t> b) -> Result<Bytes> { return Bytes{std::string(b.begin(), b.end())}; },
      Arg<std::vector<std::uint8_t>>("bytes")));
  // The success type carries no value, so a decoded name is sent back as an error text. That lets
  // a test tell an absent name (success, null) from a present one ("got b").
  t.push_back(command(
      "set_city_download_target", Mode::Blocking,
      [](std::optional<std::string> f) -> Result<void> {
        if (f) return fail("got " + *f);
        return {};
      },
      Arg<std::optional<std::string>>("folderName")));
  t.push_back(command(
      "collab_info", Mode::Blocking,
      [](std::string) -> Result<Json, CloudError> { return tl::unexpected(CloudError::make(CloudCode::SignedOut, "Sign in.")); },
      Arg<std::string>("folderName")));
  // Raw{} passes the request on whichever kind of body it has, so the handler itself must turn a
  // JSON body away.
  t.push_back(command(
      "write_export_chunk", Mode::Blocking,
      [](RawRequest r) -> Result<Json> {
        if (!r.payload.is_raw) return fail("expected raw body");
        return Json{{"len", r.payload.bytes.size()}, {"path", r.header("X-Path").value_or("")}};
      },
      Raw{}));
  return t;
}

// `app` must stay declared before `d`: members are built in that order and destroyed in reverse,
// and the dispatcher is constructed from the app.
struct Probe {
  TestApp app;
  Dispatcher d{app, probe_table()};
  // Sends one request and waits for its reply. A handled request must answer through its sink
  // exactly once: with no answer the wait has no time limit, and a second set_value on the same
  // promise would throw.
  Reply send(const std::string& name, Payload p, Headers h = {}) {
    struct Sink : ReplySink {
      std::shared_ptr<std::promise<Reply>> pr;
      void ok_json(std::string s) override {
        Reply r;
        r.ok = true;
        r.value = *json::parse(s);
        pr->set_value(r);
      }
      void ok_bytes(std::string b) override {
        Reply r;
        r.ok = true;
        r.is_bytes = true;
        r.bytes = b;
        pr->set_value(r);
      }
      // Errors arrive as JSON text too: a plain message is a JSON string and a cloud error an
      // object, so one parse serves both.
      void fail(std::string s) override {
        Reply r;
        r.value = *json::parse(s);
        pr->set_value(r);
      }
    };
    // The promise is shared because the sink is moved away with the request and may be used on
    // another thread, while this function still holds the future.
    auto pr = std::make_shared<std::promise<Reply>>();
    auto fut = pr->get_future();
    auto sink = std::make_unique<Sink>();
    sink->pr = pr;
    Request r{name, std::move(p), std::move(h), std::move(sink)};
    // An unknown name yields no reply to wait for, so this must return before fut.get(), which
    // would block for good.
    if (!d.handle(std::move(r))) {
      Reply rep;
      rep.handled = false;
      return rep;
    }
    return fut.get();
  }
  // The parse result is dereferenced unchecked, so `text` must be valid JSON.
  Reply json(const std::string& name, const char* text) { return send(name, Payload::from_json(*json::parse(text))); }
};

}  // namespace

// `handled` speaks of the name alone. The last call passes no arguments and fails to decode, yet
// it counts as handled because the name was found.
TEST(Dispatcher, ExactNameMatchOnly) {
  Probe p;
  for (const char* n : {"Read_scene", "read_scene ", "read_scen", "", "x"}) EXPECT_FALSE(p.json(n, "{}").handled) << n;
  EXPECT_TRUE(p.json("read_scene", "{}").handled);
}

TEST(Dispatcher, DecodeFailuresNameTheFirstBadKey) {
  Probe p;
  // An array has no keys, so [1,2] gives the same message as {}. A key that is present but null is
  // a type error and not a missing key.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "invalid args `folderName` for command `read_scene`: command read_scene missing required key folderName"},
      {"{\"folderName\":\"a\"}",
       "invalid args `sceneId` for command `read_scene`: command read_scene missing required key sceneId"},
      {"[1,2]", "invalid args `folderName` for command `read_scene`: command read_scene missing required key folderName"},
      {"{\"folderName\":null,\"sceneId\":\"s\"}",
       "invalid args `folderName` for command `read_scene`: invalid type: null, expected a string"},
  };
  for (auto [payload, want] : cases) {
    Reply r = p.json("read_scene", payload);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, want) << payload;
  }
  Reply raw = p.send("read_scene", Payload::from_bytes("abc"));
  EXPECT_EQ(raw.value,
            "invalid args `folderName` for command `read_scene`: command read_scene expected a value for key "
            "folderName but the IPC call used a bytes payload");
  // The surplus "app" key does no harm.
  Reply ok = p.json("read_scene", "{\"folderName\":\"a\",\"sceneId\":\"s\",\"app\":1}");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.value["scene"], "s");
}

TEST(Dispatcher, NumberAndByteArguments) {
  Probe p;
  // Whole numbers outside 0 … 4294967295 are an "invalid value", while a fraction or a string is
  // an "invalid type".
  const std::pair<const char*, const char*> ms[] = {
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"1.5", "invalid type: floating point `1.5`, expected u32"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"\"5\"", "invalid type: string \"5\", expected u32"},
  };
  for (auto [v, detail] : ms) {
    Reply r = p.json("audiobook_add_silence", (std::string("{\"ms\":") + v + "}").c_str());
    EXPECT_EQ(r.value, std::string("invalid args `ms` for command `audiobook_add_silence`: ") + detail);
  }
  // The largest u32 still passes; one more is refused above.
  EXPECT_EQ(p.json("audiobook_add_silence", "{\"ms\":4294967295}").value, 4294967295u);

  // The message names the argument and the bad number, but not its place in the list.
  Reply bad = p.json("import_cover_bytes", "{\"bytes\":[1,256]}");
  EXPECT_EQ(bad.value, "invalid args `bytes` for command `import_cover_bytes`: invalid value: integer `256`, expected u8");
  Reply good = p.json("import_cover_bytes", "{\"bytes\":[104,105]}");
  ASSERT_TRUE(good.is_bytes);
  EXPECT_EQ(good.bytes, "hi");
}

TEST(Dispatcher, OptionalsRawBodiesAndCloudErrors) {
  Probe p;
  // For an optional argument, a missing key and an explicit null both decode to no value. Another
  // type is still refused, as the integer below shows.
  EXPECT_EQ(p.json("set_city_download_target", "{}").value, nullptr);
  EXPECT_EQ(p.json("set_city_download_target", "{\"folderName\":null}").value, nullptr);
  EXPECT_EQ(p.json("set_city_download_target", "{\"folderName\":\"b\"}").value, "got b");
  EXPECT_EQ(p.json("set_city_download_target", "{\"folderName\":3}").value,
            "invalid args `folderName` for command `set_city_download_target`: invalid type: integer `3`, expected a "
            "string");

  Reply ce = p.json("collab_info", "{\"folderName\":\"a\"}");
  EXPECT_FALSE(ce.ok);
  // Comparing the written text also pins the order of the keys and the presence of a null "extra".
  EXPECT_EQ(json::write_compact(ce.value), R"({"code":"signed_out","extra":null,"message":"Sign in."})");

  // The header is sent as "x-path" and looked up as "X-Path", so this also shows that lookup
  // ignores case.
  Reply chunk = p.send("write_export_chunk", Payload::from_bytes("12345"), {{"x-path", "/tmp/a"}});
  EXPECT_EQ(chunk.value["len"], 5);
  EXPECT_EQ(chunk.value["path"], "/tmp/a");
  EXPECT_EQ(p.json("write_export_chunk", "{}").value, "expected raw body");
}

TEST(CommandTable, HoldsExactlyTheCommandsTheInterfaceCallsAndRunsLongJobsOffThread) {
  // The names the interface's bridge calls the back end by: invoke("name",
  // invokeCloud("name" or a job's call("name" (window.ts's call names the
  // shell's window plugin, not a command of the library).
  std::set<std::string> called;
  // Allows type arguments between the function and its parenthesis, as in
  // invoke<Scene>("read_scene"). The name must be in double quotes and hold at least one
  // underscore, so invoke("ping") would not be collected.
  const std::regex call_re(R"re(\b(?:invoke|invokeCloud|call)\s*(?:<[^()]*>)?\(\s*"([a-z0-9]+(?:_[a-z0-9]+)+)")re");
  const fs::path bridge = fs::path(VERNACO_SOURCE_DIR) / "interface/src/bridge";
  // Looks at this folder's own files and does not go down into subfolders.
  for (const auto& f : fs::directory_iterator(bridge)) {
    if (f.path().extension() != ".ts" || f.path().filename() == "window.ts") continue;
    std::ifstream in(f.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator m(text.begin(), text.end(), call_re), end; m != end; ++m) called.insert((*m)[1]);
  }
  // Without this floor, a moved folder or a regex that stopped matching would leave `called`
  // nearly empty, and the loop over it below would pass having checked next to nothing.
  ASSERT_GT(called.size(), 150u);

  std::map<std::string, Mode> have;
  // emplace reports false for a name already in the map, so a command registered twice fails here.
  for (const auto& c : build_command_table()) EXPECT_TRUE(have.emplace(std::string(c.name), c.mode).second) << c.name;
  for (const auto& name : called) EXPECT_TRUE(have.count(name)) << name << " is called by the interface but not registered";
  // Commands only the tools and tests call.
  const std::set<std::string> outside_interface = {"collab_accept", "verify_backup"};
  for (const auto& [name, mode] : have)
    EXPECT_TRUE(called.count(name) || outside_interface.count(name)) << name << " is registered but nothing calls it";
  // Long jobs run off the dispatching thread; quick reads on it.
  for (const char* name : {"run_backup", "audiobook_add_speech", "tts_synthesize", "collab_sync"})
    EXPECT_EQ(have[name], Mode::Async) << name;
  // Indexing a map inserts a missing name, so these lookups come after the loops that compare the
  // two sets.
  EXPECT_EQ(have["read_manifest"], Mode::Blocking);
}

}  // namespace dispatcher_test
