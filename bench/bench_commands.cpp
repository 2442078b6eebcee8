// Times the back end's heavy local commands on synthetic books in a
// temporary HOME, through the same functions (or the same dispatcher, with
// the request text parsed as the window does) the interface reaches.
//
//   bench_commands [filter]      runs the cases whose name contains filter
//
// Command functions are timed together with the encoding of their reply, so
// the figures are what a caller waits for.
// Each case prints its median and minimum over a few runs; setup is not
// timed. The library fixtures are written once per case and removed at exit.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/image_codec.hpp"
#include "commands/images.hpp"
#include "commands/manifest.hpp"
#include "commands/merge.hpp"
#include "commands/projects.hpp"
#include "commands/scenes.hpp"
#include "bench_app.hpp"
#include "core/app_handle.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "ipc/dispatcher.hpp"

namespace fs = std::filesystem;
using namespace vernaco;
using json::Json;

using vernaco::bench::BenchApp;

namespace {

// A HOME of its own; Documents is named directly instead of through XDG.
// ---- synthetic text --------------------------------------------------------

const char* const kWords[] = {"the",    "river",  "lantern", "whispered", "across",  "a",      "silent", "harbour",
                              "Mira",   "never",  "forgot",  "how",       "cold",    "morning", "light", "fell",
                              "upon",   "quiet",  "stones",  "and",       "gulls",   "turned",  "over",  "water",
                              "before", "anyone", "spoke",   "of",        "storms",  "long",    "gone",  "home"};

std::mt19937_64& rng() {
  static std::mt19937_64 r(7);
  return r;
}

// An editor document of `words` words in paragraphs of about 100.
Json make_doc(unsigned words) {
  Json content = Json::array();
  while (words > 0) {
    unsigned n = std::min(words, 100u);
    std::string text;
    for (unsigned i = 0; i < n; ++i) {
      if (i) text += ' ';
      text += kWords[rng()() % std::size(kWords)];
    }
    text += '.';
    content.push_back(Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}});
    words -= n;
  }
  return Json{{"type", "doc"}, {"content", content}};
}

commands::SceneFile make_scene(const std::string& id, unsigned words) {
  commands::SceneFile s;
  s.schemaVersion = 1;
  s.id = id;
  s.wordCount = words;
  s.updatedAt = now_rfc3339();
  s.doc = make_doc(words);
  return s;
}

void put(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", p.c_str());
    std::exit(1);
  }
}

// A book folder "<name>.tamsuproj" with chapters x scenes of `words` words
// each, written plainly (the fixture is not what is measured). Returns the
// folder name and adds the bytes written to *bytes.
std::string write_book(const fs::path& library, const std::string& name, unsigned chapters, unsigned scenes,
                       unsigned words, std::uintmax_t* bytes = nullptr) {
  const std::string folder = name + ".tamsuproj";
  const fs::path dir = library / folder;
  fs::create_directories(dir / "scenes");
  fs::create_directories(dir / "characters");
  commands::BookManifest m;
  m.schemaVersion = 1;
  m.id = uuid_v4();
  m.title = name;
  m.revaro = "Bench";
  m.coverImage.kind = "generated";
  m.coverImage.generatedSeed = commands::GeneratedSeed{"#0f172a", "#38bdf8"};
  m.createdAt = now_rfc3339();
  m.updatedAt = m.createdAt;
  for (unsigned c = 0; c < chapters; ++c) {
    commands::ChapterNode ch{uuid_v4(), "Chapter " + std::to_string(c + 1), {}};
    for (unsigned s = 0; s < scenes; ++s) {
      commands::SceneNode node{uuid_v4(), "Scene " + std::to_string(s + 1)};
      std::string text = commands::scene_to_pretty(make_scene(node.id, words));
      if (bytes) *bytes += text.size();
      put(dir / "scenes" / (node.id + ".json"), text);
      ch.scenes.push_back(node);
    }
    m.structure.push_back(std::move(ch));
  }
  m.lastEditPosition.chapterId = m.structure.front().id;
  m.lastEditPosition.sceneId = m.structure.front().scenes.front().id;
  put(dir / "manifest.json", commands::manifest_to_pretty(m));
  return folder;
}

// ---- timing ----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Stats {
  double median = 0, min = 0;
};

// Runs `once` n times (each returning its own measured milliseconds).
Stats repeat(int n, const std::function<double()>& once) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(once());
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t.front()};
}

void report(const char* name, int n, Stats s, const std::string& note = "", double aim_ms = 0) {
  std::printf("%-46s median %9.1f ms  min %9.1f ms  (n=%d)", name, s.median, s.min, n);
  if (aim_ms > 0) std::printf("  aim < %.0f ms: %s", aim_ms, s.median < aim_ms ? "met" : "MISSED");
  if (!note.empty()) std::printf("  [%s]", note.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

template <class R>
void must(const R& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().c_str());
    std::exit(1);
  }
}

std::string mb(std::uintmax_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return buf;
}

// ---- the dispatcher, fed request text as the window feeds it ---------------

class Sink : public ipc::ReplySink {
 public:
  Sink(bool* ok, std::string* out) : ok_(ok), out_(out) {}
  void ok_json(std::string s) override { *ok_ = true, *out_ = std::move(s); }
  void ok_bytes(std::string s) override { *ok_ = true, *out_ = std::move(s); }
  void fail(std::string s) override { *ok_ = false, *out_ = std::move(s); }

 private:
  bool* ok_;
  std::string* out_;
};

struct DispatchTimes {
  double parse_ms = 0, total_ms = 0;
};

DispatchTimes dispatch_text(ipc::Dispatcher& d, const std::string& name, const std::string& body,
                            std::string* reply = nullptr) {
  DispatchTimes t;
  auto t0 = Clock::now();
  auto v = json::parse(body);
  t.parse_ms = ms_since(t0);
  if (!v) {
    std::fprintf(stderr, "request text did not parse: %s\n", v.error().c_str());
    std::exit(1);
  }
  bool ok = false;
  std::string out;
  ipc::Request r;
  r.name = name;
  r.payload = ipc::Payload::from_json(std::move(*v));
  r.reply = std::make_unique<Sink>(&ok, &out);
  d.handle(std::move(r));
  d.drain();
  t.total_ms = ms_since(t0);
  if (!ok) {
    std::fprintf(stderr, "%s failed: %s\n", name.c_str(), out.substr(0, 300).c_str());
    std::exit(1);
  }
  if (reply) *reply = std::move(out);
  return t;
}

// The request text with the bytes as a JSON array of numbers.
std::string byte_array_request(const Json& head, const std::string& bytes) {
  std::string text = json::write_compact(head);
  text.pop_back();  // the closing brace
  text += ",\"bytes\":[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  text += "]}";
  return text;
}

// A photo-like 4000 x 3000 picture: smooth gradients with grain, so the
// JPEG is about the size a camera writes.
std::string camera_jpeg(std::uint32_t w, std::uint32_t h) {
  commands::image_codec::Image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 3);
  std::mt19937 r(3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 3];
      int grain = static_cast<int>(r() % 24) - 12;
      p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / w) + grain, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / h) + grain, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(((x ^ y) & 0xff)) + grain, 0, 255));
    }
  auto jpeg = commands::image_codec::encode_jpeg(img, 92);
  must(jpeg, "encode_jpeg");
  return *jpeg;
}

// ---- the cases -------------------------------------------------------------

void bench_write_scene() {
  BenchApp app;
  std::string folder = write_book(app.library(), "Write", 1, 1, 10);
  commands::SceneFile s = make_scene(uuid_v4(), 10000);
  const std::size_t size = commands::scene_to_pretty(s).size();
  const int n = 20;
  Stats st = repeat(n, [&] {
    auto t0 = Clock::now();
    must(commands::write_scene(app, folder, s), "write_scene");
    return ms_since(t0);
  });
  report("write_scene, 10,000 words", n, st, mb(size) + " file, fsync included");
}

// Times a command function and the encoding of its reply (the compact JSON
// text the caller receives); the reported time is the sum of the two.
template <class F>
Stats repeat_with_reply(int n, F&& call, double* encode_median) {
  std::vector<double> enc;
  Stats st = repeat(n, [&] {
    auto t0 = Clock::now();
    auto r = call();
    must(r, "command");
    const double call_ms = ms_since(t0);
    auto t1 = Clock::now();
    std::string reply = json::to_compact(*r);
    const double enc_ms = ms_since(t1);
    if (reply.empty()) std::exit(1);
    enc.push_back(enc_ms);
    return call_ms + enc_ms;
  });
  std::sort(enc.begin(), enc.end());
  *encode_median = enc[enc.size() / 2];
  return st;
}

std::string encode_note(double ms) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "reply encoding %.1f ms", ms);
  return buf;
}

void bench_read_all_scenes() {
  BenchApp app;
  std::uintmax_t bytes = 0;
  std::string folder = write_book(app.library(), "ReadAll", 20, 5, 1500, &bytes);
  const int n = 10;
  double enc = 0;
  Stats st = repeat_with_reply(
      n,
      [&] {
        auto r = commands::read_all_scenes(app, folder);
        if (r && r->size() != 100) std::exit(1);
        return r;
      },
      &enc);
  report("read_all_scenes, 100 scenes (function + encoding)", n, st, mb(bytes) + " of scenes, " + encode_note(enc));
  // What the window waits for: the command through the dispatcher, whose
  // reply must be the generic writer's text byte for byte.
  ipc::Dispatcher d(app, ipc::build_command_table());
  const std::string args = "{\"folderName\":" + json::write_compact(folder) + "}";
  const std::string expected = json::to_compact(*commands::read_all_scenes(app, folder));
  std::string reply;
  st = repeat(n, [&] { return dispatch_text(d, "read_all_scenes", args, &reply).total_ms; });
  if (reply != expected) {
    std::fprintf(stderr, "read_all_scenes: the reply differs from the generic writer's text\n");
    std::exit(1);
  }
  report("read_all_scenes, 100 scenes (dispatcher)", n, st, mb(reply.size()) + " reply, same bytes as before");

  // The anchor: the same work in a Python loop (read the manifest and every
  // listed scene, parse them, write the compact reply), timed inside Python.
  const fs::path script = app.home() / "read_all.py";
  put(script,
      "import json, sys, time\n"
      "book = sys.argv[1]\n"
      "def once():\n"
      "    with open(book + '/manifest.json', encoding='utf-8') as f: m = json.load(f)\n"
      "    out = []\n"
      "    for c in m['structure']:\n"
      "        for s in c['scenes']:\n"
      "            with open(book + '/scenes/' + s['id'] + '.json', encoding='utf-8') as f: scene = json.load(f)\n"
      "            out.append({'chapterId': c['id'], 'chapterTitle': c['title'], 'sceneId': s['id'],\n"
      "                        'sceneTitle': s['title'], 'scene': scene})\n"
      "    return json.dumps(out, ensure_ascii=False, separators=(',', ':')).encode('utf-8')\n"
      "times = []\n"
      "for _ in range(" + std::to_string(n) + "):\n"
      "    t0 = time.perf_counter(); r = once(); times.append((time.perf_counter() - t0) * 1000)\n"
      "times.sort()\n"
      "print(times[len(times) // 2], times[0], len(r))\n");
  const std::string cmd = "python3 '" + script.string() + "' '" + (app.library() / folder).string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  double py_median = 0, py_min = 0;
  unsigned long py_bytes = 0;
  const bool got = p && std::fscanf(p, "%lf %lf %lu", &py_median, &py_min, &py_bytes) == 3;
  if (p) ::pclose(p);
  if (!got) {
    std::printf("  anchor: python3 could not be run\n");
    return;
  }
  char note[96];
  std::snprintf(note, sizeof note, "%s reply; read_all_scenes / Python: %.2fx", mb(py_bytes).c_str(),
                st.median / py_median);
  report("  anchor: Python read, parse, dump", n, Stats{py_median, py_min}, note);
}

void bench_list_projects(unsigned books, unsigned scenes, const char* name, double aim) {
  BenchApp app;
  std::uintmax_t bytes = 0;
  for (unsigned b = 0; b < books; ++b)
    write_book(app.library(), "Book " + std::to_string(b), 1, scenes, 1500, &bytes);
  // Scenes changed in the last two seconds are counted but not kept (a save
  // within the clock's step could leave their stamp as it was), so the
  // fixture settles first. The first listing also writes the library order;
  // it warms the cache.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  auto first = commands::list_projects(app);
  must(first, "list_projects");
  if (first->size() != books) std::exit(1);
  const int n = 5;
  double enc = 0;
  Stats st = repeat_with_reply(n, [&] { return commands::list_projects(app); }, &enc);
  report(name, n, st, mb(bytes) + " of scenes, warm cache, " + encode_note(enc), aim);
  // The anchor: a loop that only reads and parses every book's manifest.
  Stats manifests = repeat(n, [&] {
    auto t0 = Clock::now();
    std::size_t found = 0;
    for (const auto& e : fs::directory_iterator(app.library())) {
      auto text = read_file(e.path() / "manifest.json");
      if (text && commands::manifest_from_bytes(*text)) ++found;
    }
    if (found != books) std::exit(1);
    return ms_since(t0);
  });
  char note[64];
  std::snprintf(note, sizeof note, "listing / manifests: %.2fx", st.median / manifests.median);
  report("  anchor: read and parse the manifests only", n, manifests, note);
  // Python reading and parsing every manifest, timed inside Python (its
  // start-up left out): the anchor the listing's aim is given against.
  const fs::path script = app.home() / "manifests.py";
  put(script,
      "import json, os, sys, time\n"
      "root = sys.argv[1]\n"
      "times = []\n"
      "for _ in range(int(sys.argv[2])):\n"
      "    t0 = time.perf_counter()\n"
      "    found = 0\n"
      "    for name in os.listdir(root):\n"
      "        try:\n"
      "            with open(os.path.join(root, name, 'manifest.json'), 'rb') as f:\n"
      "                json.load(f)\n"
      "            found += 1\n"
      "        except (OSError, ValueError):\n"
      "            pass\n"
      "    times.append((time.perf_counter() - t0) * 1000)\n"
      "times.sort()\n"
      "print(times[len(times) // 2], times[0])\n");
  auto python = [&](int runs) -> Stats {
    const std::string cmd =
        "python3 '" + script.string() + "' '" + app.library().string() + "' " + std::to_string(runs);
    Stats py;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
      if (std::fscanf(f, "%lf %lf", &py.median, &py.min) != 2) py = {};
      ::pclose(f);
    }
    return py;
  };
  const Stats py = python(n);
  if (py.median <= 0) return;
  std::snprintf(note, sizeof note, "listing / Python: %.2fx", st.median / py.median);
  report("  anchor: Python reading the manifests", n, py, note);
  // On a busy machine the two blocks above meet different loads; rounds of
  // both side by side give the ratio as it holds at one moment.
  std::vector<double> ratios;
  for (int r = 0; r < 5; ++r) {
    double round_enc = 0;
    const Stats ours = repeat_with_reply(3, [&] { return commands::list_projects(app); }, &round_enc);
    const Stats theirs = python(3);
    if (theirs.median > 0) ratios.push_back(ours.median / theirs.median);
    if (std::getenv("VERNACO_BENCH_ROUNDS")) std::printf("    round %d: %.1f ms / %.1f ms\n", r + 1, ours.median, theirs.median);
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  std::printf("  listing / Python in %zu rounds side by side: median %.2fx (%.2f-%.2f), aim 2x\n", ratios.size(),
              ratios[ratios.size() / 2], ratios.front(), ratios.back());
}

void bench_merge() {
  BenchApp app;
  std::uintmax_t bytes = 0;
  std::string a = write_book(app.library(), "Left", 100, 2, 750, &bytes);
  std::string b = write_book(app.library(), "Right", 100, 2, 750, &bytes);
  const int n = 5;
  int k = 0;
  Stats st = repeat(n, [&] {
    auto t0 = Clock::now();
    auto r = commands::merge_projects(app, "Merged " + std::to_string(k++), {a, b}, std::nullopt);
    must(r, "merge_projects");
    return ms_since(t0);
  });
  report("merge_projects, 2 x (100 chapters, 150k words)", n, st, mb(bytes) + " of scenes in");
}

void bench_cover() {
  BenchApp app;
  std::string folder = write_book(app.library(), "Cover", 1, 1, 10);
  const std::string jpeg = camera_jpeg(4000, 3000);
  const commands::images::ByteList list(jpeg.begin(), jpeg.end());
  const int n = 5;
  Stats st = repeat(n, [&] {
    auto t0 = Clock::now();
    must(commands::images::import_cover_bytes(app, folder, "jpg", list), "import_cover_bytes");
    return ms_since(t0);
  });
  auto stored = commands::image_codec::probe(
      std::string_view(*read_file(app.library() / folder / "cover.jpg")));
  must(stored, "probe");
  report("import_cover_bytes, 4000x3000 JPEG (function)", n, st,
         mb(jpeg.size()) + " in, stored " + std::to_string(stored->width) + "x" + std::to_string(stored->height), 1000);

  ipc::Dispatcher d(app, ipc::build_command_table());
  const std::string body = byte_array_request(Json{{"folderName", folder}, {"extension", "jpg"}}, jpeg);
  std::vector<double> parse;
  Stats sd = repeat(n, [&] {
    auto t = dispatch_text(d, "import_cover_bytes", body);
    parse.push_back(t.parse_ms);
    return t.total_ms;
  });
  std::sort(parse.begin(), parse.end());
  report("import_cover_bytes, 4000x3000 JPEG (dispatcher)", n, sd,
         mb(body.size()) + " request text, parse " + std::to_string(static_cast<int>(parse[parse.size() / 2])) +
             " ms",
         1000);
}

void bench_lore_bytes() {
  BenchApp app;
  std::string folder = write_book(app.library(), "Lore", 1, 1, 10);
  fs::create_directories(app.library() / folder / "lore");
  // Stored as sent, so random bytes behind a JPEG signature stand in for a
  // large photo.
  std::string picture(8u * 1024 * 1024, '\0');
  for (auto& c : picture) c = static_cast<char>(rng()());
  picture[0] = static_cast<char>(0xff), picture[1] = static_cast<char>(0xd8), picture[2] = static_cast<char>(0xff);
  ipc::Dispatcher d(app, ipc::build_command_table());
  const std::string body =
      byte_array_request(Json{{"folderName", folder}, {"entryId", "entry-1"}, {"extension", "jpg"}}, picture);
  const int n = 5;
  std::vector<double> parse;
  Stats st = repeat(n, [&] {
    auto t = dispatch_text(d, "import_lore_image_bytes", body);
    parse.push_back(t.parse_ms);
    return t.total_ms;
  });
  std::sort(parse.begin(), parse.end());
  report("import_lore_image_bytes, 8 MiB (dispatcher)", n, st,
         mb(body.size()) + " request text, parse " + std::to_string(static_cast<int>(parse[parse.size() / 2])) +
             " ms",
         2000);
}

// The same large requests through the harness (a process of its own, the
// request lines on its standard input) and through the dispatcher in this
// process: the difference is what the harness itself adds.
void bench_harness() {
  BenchApp app;
  fs::create_directories(app.home() / ".config");
  put(app.home() / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  std::string folder = write_book(app.library(), "Harness", 1, 1, 10);
  commands::SceneFile scene = make_scene(uuid_v4(), 300000);
  const std::string write_args =
      "{\"folderName\":" + json::write_compact(folder) + ",\"scene\":" + json::to_compact(scene) + "}";
  const std::string read_args =
      "{\"folderName\":" + json::write_compact(folder) + ",\"sceneId\":" + json::write_compact(scene.id) + "}";
  const fs::path input = app.home() / "requests.jsonl";
  put(input, "{\"cmd\":\"write_scene\",\"args\":" + write_args + "}\n{\"cmd\":\"read_scene\",\"args\":" + read_args +
                 "}\n");
  const fs::path idle = app.home() / "idle.jsonl";
  put(idle, "{\"cmd\":\"list_projects\"}\n");
  auto run_harness = [&](const fs::path& in) {
    const std::string cmd = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='" + app.home().string() + "' '" +
                            VERNACO_INVOKE + "' < '" + in.string() + "' > /dev/null";
    auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "the harness failed\n");
      std::exit(1);
    }
    return ms_since(t0);
  };
  ipc::Dispatcher d(app, ipc::build_command_table());
  const int n = 7;
  (void)dispatch_text(d, "write_scene", write_args);  // the first write also starts the history
  Stats inproc = repeat(n, [&] {
    return dispatch_text(d, "write_scene", write_args).total_ms + dispatch_text(d, "read_scene", read_args).total_ms;
  });
  (void)run_harness(input);
  Stats start = repeat(n, [&] { return run_harness(idle); });
  Stats harness = repeat(n, [&] { return run_harness(input); });
  const std::string size = mb(fs::file_size(input)) + " of request lines";
  report("write_scene + read_scene, 2 MB (dispatcher)", n, inproc, size);
  report("write_scene + read_scene, 2 MB (harness)", n, harness, size);
  char note[96];
  std::snprintf(note, sizeof note, "harness less its start-up / dispatcher: %.2fx",
                (harness.median - start.median) / inproc.median);
  report("harness start-up, one small request", n, start, note);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string filter = argc > 1 ? argv[1] : "";
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"write_scene", bench_write_scene},
      {"read_all_scenes", bench_read_all_scenes},
      {"list_projects_10", [] { bench_list_projects(1000, 10, "list_projects, 1,000 books x 10 scenes", 2000); }},
      {"list_projects_1", [] { bench_list_projects(1000, 1, "list_projects, 1,000 one-scene books", 500); }},
      {"merge_projects", bench_merge},
      {"import_cover_bytes", bench_cover},
      {"import_lore_image_bytes", bench_lore_bytes},
      {"harness", bench_harness},
  };
  for (const auto& c : cases)
    if (filter.empty() || std::string(c.name).find(filter) != std::string::npos) c.run();
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  std::printf("peak resident memory of the run: %.0f MB\n", static_cast<double>(ru.ru_maxrss) / 1024.0);
  return 0;
}
