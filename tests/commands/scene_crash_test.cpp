// A writer killed at any moment must leave the scene file either absent (no
// write finished yet) or one complete version it wrote: never truncated,
// never a mix of two versions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "commands/scenes.hpp"
#include "test_app.hpp"

namespace scene_crash_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

// A large document whose paragraphs all carry the same word, so that a file
// stitched from two versions could never equal either of them.
Json big_doc(const std::string& word, int paragraphs) {
  Json content = Json::array();
  for (int i = 0; i < paragraphs; ++i) {
    std::string text;
    for (int w = 0; w < 40; ++w) text += word + " ";
    content.push_back(Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}});
  }
  return Json{{"type", "doc"}, {"content", content}};
}

commands::SceneFile scene_with(const Json& doc, std::uint32_t words) {
  commands::SceneFile s;
  s.schemaVersion = 1;
  s.id = "crash";
  s.wordCount = words;
  s.updatedAt = "";
  s.doc = doc;
  return s;
}

}  // namespace

TEST(SceneCrash, KilledWriterLeavesAbsentOrOneCompleteVersion) {
  TestApp app;
  fs::path scenes = app.library() / "Book" / "scenes";
  fs::create_directories(scenes);
  fs::path file = scenes / "crash.json";

  // Different sizes, so a torn replacement would also show as a length.
  const std::vector<commands::SceneFile> versions = {scene_with(big_doc("alpha", 1500), 60000),
                                                     scene_with(big_doc("betagamma", 2600), 104000)};

  std::random_device rd;
  const unsigned seed = rd();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_ms(5, 50);
  SCOPED_TRACE("seed " + std::to_string(seed));

  bool existed = false;
  unsigned long total_writes = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child only writes until it is killed; it reports each finished
      // write with one byte so the parent knows the loop really ran.
      ::close(fds[0]);
      for (unsigned long i = round;; ++i) {
        auto r = commands::write_scene(app, "Book", versions[i % 2]);
        char c = r ? '.' : 'E';
        (void)!::write(fds[1], &c, 1);
        if (!r) ::_exit(3);
      }
    }
    ::close(fds[1]);
    // The random kill comes only after the first finished write, so a busy
    // machine that is slow to start the child still has every round kill a
    // writer in the middle of its work.
    std::string reports;
    char first = 0;
    ssize_t got;
    while ((got = ::read(fds[0], &first, 1)) < 0 && errno == EINTR) {
    }
    if (got == 1) reports.push_back(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped on its own: " << status;

    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) reports.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ASSERT_EQ(reports.find('E'), std::string::npos) << "a write failed in the child";
    ASSERT_FALSE(reports.empty()) << "the writer was killed before it finished a write";
    total_writes += reports.size();

    if (!fs::exists(file)) {
      EXPECT_FALSE(existed) << "the scene file vanished after a completed write";
      EXPECT_EQ(total_writes, 0u) << "a write was reported finished but left no file";
      continue;
    }
    existed = true;
    auto parsed = commands::scene_from_bytes(slurp(file));
    ASSERT_TRUE(parsed) << "unreadable scene after a kill: " << parsed.error();
    EXPECT_EQ(parsed->id, "crash");
    bool matches = false;
    for (const auto& v : versions)
      matches = matches || (parsed->wordCount == v.wordCount && parsed->doc == v.doc && parsed->schemaVersion == 1);
    EXPECT_TRUE(matches) << "the scene is not one of the written versions";

    // Only the scene itself and abandoned temporary files may be there.
    for (const auto& entry : fs::directory_iterator(scenes)) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "crash.json" || name.rfind(".crash.json.tmp-", 0) == 0) << name;
    }
  }
  EXPECT_TRUE(existed);
  EXPECT_GT(total_writes, 0u);
}

}  // namespace scene_crash_test
