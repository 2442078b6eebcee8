// Exchange figures, each measured in a child process of its own (time and
// peak memory):
//   - a scene merge of 6,000 blocks on every side, both sides changing
//     blocks at both ends (the worst case for the subsequence table), beside
//     `diff3 -m` over the same blocks written one per line;
//   - an invite of a 100,000-word book and opening it in a second library,
//     beside `zip -r -6` of the same book folder;
//   - telling that nothing changed since the invite ("nothing_new");
//   - opening a large invite (four manuscript files of 48 MB beside the
//     book), beside `unzip -q` of the same package.
//
//   bench_exchange [percent]     (default 100: the sizes above; less for a short run)
#include <sys/resource.h>
#include <sys/wait.h>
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

#include "cloud/exchange/exchange.hpp"
#include "cloud/shared/merge.hpp"
#include "core/json.hpp"
#include "bench_tools.hpp"

namespace fs = std::filesystem;
using vernaco::json::Json;
namespace cloud = vernaco::cloud;

namespace {

// What one child run cost. A status of 0 means the step did what it should, 1 or more comes from
// the step itself, and -1 means the child did not exit normally, for instance because a signal
// ended it.
struct Run {
  double seconds = 0;
  long peak_kb = 0;
  int status = 0;
};

// Runs `fn` in a child; its exit status is fn's result.
Run in_child(const std::function<int()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  // _exit skips the exit handlers and stdio flushing, so report lines still buffered from the
  // parent are not printed a second time by the child.
  if (pid == 0) _exit(fn());
  int status = 0;
  struct rusage ru {};
  // wait4 gives the usage of this one child, where getrusage with RUSAGE_CHILDREN would give the
  // largest peak of all children so far and hide the smaller steps.
  wait4(pid, &status, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peak_kb = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

Run shell(const std::string& cmd) {
  // diff3 exits with 1 when it finds conflicts, which is still a completed run, so only codes
  // above 1 count as failure.
  return in_child([&] { return WEXITSTATUS(std::system(cmd.c_str())) > 1 ? 1 : 0; });
}

void report(const char* what, const Run& r) {
  std::printf("%-44s %8.3f s %9.1f MB%s\n", what, r.seconds, r.peak_kb / 1024.0, r.status == 0 ? "" : "  (FAILED)");
}

// The text depends only on the state of rng, so a fixed seed gives the same words on each run. The
// 16 in the modulus must match the length of w.
std::string words(std::mt19937_64& rng, int n) {
  static const char* w[] = {"the", "river", "lantern", "whispered", "across", "a", "silent", "harbour",
                            "Mira", "never", "forgot", "how", "cold", "morning", "light", "fell"};
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += w[rng() % 16];
  }
  return s;
}

Json para(const std::string& text) {
  return Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
}

Json scene(const Json& blocks) {
  return Json{{"schemaVersion", 1}, {"id", "s"}, {"wordCount", 0}, {"updatedAt", "2026-01-01T00:00:00+00:00"},
              {"doc", Json{{"type", "doc"}, {"content", blocks}}}};
}

// Writes 40 scenes in paragraphs of 50 words, each scene rounded up to a whole paragraph: 100,000
// words give 2,500 per scene, or 50 paragraphs, while 1,000 words give 25 per scene and still one
// full paragraph, 2,000 words in all. The ids in the manifest must equal the scene file names.
void make_book(const fs::path& book, int total_words) {
  std::mt19937_64 rng(7);
  fs::create_directories(book / "scenes");
  Json chapters = Json::array();
  const int scenes = 40;
  Json entries = Json::array();
  for (int s = 0; s < scenes; ++s) {
    Json blocks = Json::array();
    for (int w = 0; w < total_words / scenes; w += 50) blocks.push_back(para(words(rng, 50)));
    const std::string id = "scene-" + std::to_string(s);
    std::ofstream(book / "scenes" / (id + ".json")) << vernaco::json::write_pretty(scene(blocks));
    entries.push_back(Json{{"id", id}, {"title", "Scene " + std::to_string(s)}});
  }
  chapters.push_back(Json{{"id", "c1"}, {"title", "One"}, {"scenes", entries}});
  Json m = {{"schemaVersion", 1}, {"id", "bench-book"}, {"title", "Bench"}, {"subtitle", ""}, {"revaro", ""},
            {"synopsis", ""}, {"coverImage", Json{{"kind", "generated"}, {"path", nullptr}, {"generatedSeed", nullptr}}},
            {"createdAt", "x"}, {"updatedAt", "x"}, {"lastEditPosition", Json{{"chapterId", nullptr}, {"sceneId", nullptr}}},
            {"structure", chapters}, {"characters", Json::array()}, {"lore", Json{{"hasContent", false}}},
            {"boardColumns", Json::array()}, {"argumentBoardColumns", Json::array()}, {"bookType", "fiction"}};
  std::ofstream(book / "manifest.json") << vernaco::json::write_pretty(m);
}

}  // namespace

int main(int argc, char** argv) {
  if (!vernaco::bench::need_tools("bench_exchange", {"diff3", "zip", "unzip"})) return 2;
  // Text that is not a number parses as 0 and is raised to 1 percent. An argument of 50 gives
  // 3,000 blocks, 50,000 words and 24 MiB per manuscript file.
  const long percent = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 100;
  // The four edits below use indices 0, 1, blocks - 2 and blocks - 1, which are distinct only from
  // 4 blocks up.
  const int blocks = static_cast<int>(std::max(4L, 6000 * percent / 100));
  const int book_words = static_cast<int>(std::max(100L, 100000 * percent / 100));
  const std::uint64_t part_bytes = std::max<std::uint64_t>(1, (48ull << 20) * percent / 100);
  const fs::path tmp = fs::temp_directory_path() / ("bench-exchange-" + std::to_string(getpid()));
  fs::create_directories(tmp);

  // ---- scene merge -------------------------------------------------------------
  std::mt19937_64 rng(1);
  Json base = Json::array();
  // The number at the end makes each block unique, so no two blocks of the base can match each
  // other by chance.
  for (int i = 0; i < blocks; ++i) base.push_back(para(words(rng, 12) + " #" + std::to_string(i)));
  Json ours = base, theirs = base;
  // With 6,000 blocks, ours changes 0 and 5999 and theirs 1 and 5998. No block is changed by both
  // sides, so the merge is expected to be free of conflicts, and a conflict is reported as a
  // failure.
  ours[0] = para("ours changed the first block");
  ours[blocks - 1] = para("ours changed the last block");
  theirs[1] = para("theirs changed the second block");
  theirs[blocks - 2] = para("theirs changed the last but one");
  auto merge = in_child([&] {
    auto m = cloud::shared::merge_scene(scene(base), scene(ours), scene(theirs));
    return m.conflict ? 1 : 0;
  });
  auto lines = [&](const Json& blocks, const char* name) {
    std::ofstream out(tmp / name);
    // Compact JSON escapes line breaks inside strings, so each block stays on exactly one line and
    // diff3 compares whole blocks.
    for (const auto& b : blocks) out << vernaco::json::write_compact(b) << '\n';
  };
  lines(ours, "ours.txt");
  lines(base, "base.txt");
  lines(theirs, "theirs.txt");
  auto d3 = shell("diff3 -m '" + (tmp / "ours.txt").string() + "' '" + (tmp / "base.txt").string() + "' '" +
                  (tmp / "theirs.txt").string() + "' > /dev/null");
  report(("scene merge, " + std::to_string(blocks) + " blocks, both ends").c_str(), merge);
  report("  diff3 -m, same blocks as lines", d3);

  // ---- invite and open ------------------------------------------------------------
  const fs::path lib1 = tmp / "lib1", lib2 = tmp / "lib2", data1 = tmp / "data1", data2 = tmp / "data2";
  // The second library starts empty and has its own data folder, so opening the invite can draw
  // only on the package.
  fs::create_directories(lib2);
  make_book(lib1 / "Bench.tamsuproj", book_words);
  const fs::path pkg = tmp / "invite.vernacoshare";
  std::string exchange_id;
  auto invite = in_child([&] {
    auto made = cloud::exchange::create_invite(lib1, data1, "Bench.tamsuproj", "A", "B", cloud::shared::MemberRole::of("cowriter"), pkg);
    return made ? 0 : 1;
  });
  // Changing into the library first keeps the paths in the archive relative to it.
  auto zip = shell("cd '" + lib1.string() + "' && zip -q -r -6 '" + (tmp / "plain.zip").string() + "' Bench.tamsuproj");
  auto open = in_child([&] { return cloud::exchange::open_file(lib2, data2, pkg) ? 0 : 1; });
  // The invite ran in a child, so its exchange id has to be read back from disk: it is the file
  // name without extension in the sender's exchange folder. data1 is new and has had one invite,
  // so this must run after that invite and before any other.
  for (const auto& e : fs::directory_iterator(data1 / "exchange")) exchange_id = e.path().stem().string();
  // Here the refusal is the success: only the NothingNew error gives 0, while a written update or
  // another error gives 1. The book in lib1 must stay untouched between the invite and this step.
  auto nothing = in_child([&] {
    auto r = cloud::exchange::export_update(lib1, data1, "Bench.tamsuproj", exchange_id, "A", tmp / "u.vernacoshare");
    return !r && r.error().is(vernaco::CloudCode::NothingNew) ? 0 : 1;
  });
  report(("invite of a " + std::to_string(book_words) + "-word book").c_str(), invite);
  report("  zip -r -6 of the same book folder", zip);
  report("open of that invite in a second library", open);
  report("\"nothing new\" detection", nothing);
  std::printf("package size: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(pkg)));

  // ---- a large package -----------------------------------------------------------------
  const fs::path lib3 = tmp / "lib3", lib4 = tmp / "lib4", data3 = tmp / "data3", data4 = tmp / "data4";
  fs::create_directories(lib4);
  make_book(lib3 / "Large.tamsuproj", book_words);
  fs::create_directories(lib3 / "Large.tamsuproj" / "manuscript");
  for (int i = 0; i < 4; ++i) {
    std::ofstream out(lib3 / "Large.tamsuproj" / "manuscript" / ("part-" + std::to_string(i) + ".md"));
    // A seed per file gives the four parts different text.
    std::mt19937_64 text_rng(100 + i);
    std::uint64_t written = 0;
    // Whole lines are written until the size is reached, so a file may exceed part_bytes by less
    // than one line.
    while (written < part_bytes) {
      const std::string line = words(text_rng, 60) + "\n";
      out << line;
      written += line.size();
    }
  }
  const fs::path large = tmp / "large.vernacoshare";
  auto large_invite = in_child([&] {
    auto made = cloud::exchange::create_invite(lib3, data3, "Large.tamsuproj", "A", "B", cloud::shared::MemberRole::of("cowriter"), large);
    return made ? 0 : 1;
  });
  auto large_open = in_child([&] { return cloud::exchange::open_file(lib4, data4, large) ? 0 : 1; });
  fs::create_directories(tmp / "unzipped");
  // With -o unzip overwrites without asking, so it cannot stop to wait for an answer.
  auto unzip = shell("unzip -q -o '" + large.string() + "' -d '" + (tmp / "unzipped").string() + "'");
  // The shift rounds down to whole MiB: the full size shows 48, but at 1 percent the 503,316 bytes
  // per file show as 0.
  report(("invite with 4 x " + std::to_string(part_bytes >> 20) + " MB manuscript files").c_str(), large_invite);
  report("open of that large invite", large_open);
  report("  unzip -q of the same package", unzip);
  std::printf("large package size: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(large)));

  // The libraries and packages are needed up to the last size printed above, so the folder goes
  // only now.
  fs::remove_all(tmp);
  return 0;
}
