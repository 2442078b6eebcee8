// The one-program-per-library lock: taken when free, the holder asked when
// it can be, refused plainly when it cannot, and never left behind by a
// holder that was killed.
#include "core/library_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace library_lock_test {

namespace {

namespace fs = std::filesystem;
using namespace vernaco;
using namespace vernaco::library_lock;
using namespace std::chrono_literals;

struct TempLibrary {
  fs::path root;
  TempLibrary() {
    char tmpl[] = "/tmp/vernaco-lock-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  ~TempLibrary() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string record() const {
    std::ifstream in(root / std::string(kLockFileName));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Another program holding the library: a lock of its own (a second open of
// the file conflicts with the first, as another process's would).
LibraryLock hold(const fs::path& root, const Holder& h) {
  auto lk = LibraryLock::open(root);
  EXPECT_TRUE(lk) << (lk ? "" : lk.error());
  EXPECT_EQ(lk->try_take(), Result<bool>(true));
  EXPECT_TRUE(lk->record(h));
  return std::move(*lk);
}

const Limits kQuick{200ms, 2000ms};

TEST(LibraryLock, AFreeLibraryIsTakenAndRecordsItsHolder) {
  TempLibrary lib;
  Claim c = claim(lib.root, "present");
  ASSERT_EQ(c.kind, ClaimKind::Taken) << c.why;
  EXPECT_TRUE(c.lock.held());
  ASSERT_TRUE(c.lock.record(self("door-name")));
  auto h = c.lock.holder();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->pid, static_cast<long>(::getpid()));
  EXPECT_EQ(h->door, "door-name");
  EXPECT_EQ(h->host, this_host());
}

TEST(LibraryLock, ASecondStartIsAnsweredAtTheHoldersDoor) {
  TempLibrary lib;
  std::atomic<int> asked{0};
  std::string request;
  auto door = Door::open([&](std::string_view r) {
    request = std::string(r);
    ++asked;
    return std::string("shown");
  });
  ASSERT_TRUE(door) << door.error();
  LibraryLock held = hold(lib.root, self((*door)->name()));
  const std::string before = lib.record();

  Claim c = claim(lib.root, "present launch-id", kQuick);
  ASSERT_EQ(c.kind, ClaimKind::Reached) << c.why;
  EXPECT_EQ(c.reply, "shown");
  EXPECT_EQ(request, "present launch-id");
  EXPECT_EQ(asked.load(), 1);
  EXPECT_FALSE(c.lock.held());
  // The second start wrote nothing: the holder's record stands.
  EXPECT_EQ(lib.record(), before);
}

TEST(LibraryLock, AHolderThatCannotBeAskedIsReportedWithWhoItIs) {
  TempLibrary lib;
  auto door = Door::open([](std::string_view) { return std::string("shown"); });
  ASSERT_TRUE(door);
  struct Row {
    const char* what;
    Holder holder;
  };
  Holder elsewhere = self((*door)->name());
  elsewhere.host = "another-computer";
  elsewhere.user = "sam";
  Holder other_user = self((*door)->name());
  other_user.uid += 1;
  Holder no_door = self("vernaco-door-nobody-listens");
  Holder wrong_pid = self((*door)->name());  // a door kept by someone else
  wrong_pid.pid = 1;
  for (const Row& row : {Row{"another computer", elsewhere}, Row{"another user", other_user},
                         Row{"no door", no_door}, Row{"a door of another process", wrong_pid}}) {
    SCOPED_TRACE(row.what);
    LibraryLock held = hold(lib.root, row.holder);
    Claim c = claim(lib.root, "present", kQuick);
    ASSERT_EQ(c.kind, ClaimKind::Unreachable);
    ASSERT_TRUE(c.holder);
    EXPECT_EQ(c.holder->user, row.holder.user);
    EXPECT_EQ(c.holder->host, row.holder.host);
    EXPECT_FALSE(c.why.empty());
    EXPECT_FALSE(c.lock.held());
  }
}

TEST(LibraryLock, AHolderThatNeverRecordsItselfIsUnreachableOnceSettled) {
  TempLibrary lib;
  auto lk = LibraryLock::open(lib.root);
  ASSERT_TRUE(lk);
  ASSERT_EQ(lk->try_take(), Result<bool>(true));
  Claim c = claim(lib.root, "present", kQuick);
  EXPECT_EQ(c.kind, ClaimKind::Unreachable);
  EXPECT_FALSE(c.holder);
}

TEST(LibraryLock, AKilledHoldersLockGoesWithIt) {
  TempLibrary lib;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lk = LibraryLock::open(lib.root);
    if (!lk || !lk->try_take().value_or(false) || !lk->record(self("vernaco-door-gone"))) _exit(2);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c0;
  ASSERT_EQ(::read(ready[0], &c0, 1), 1);
  ::close(ready[0]);
  EXPECT_NE(lib.record().find("pid " + std::to_string(child)), std::string::npos);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);

  // The record of the dead holder is still in the file; the lock is not.
  Claim c = claim(lib.root, "present", kQuick);
  ASSERT_EQ(c.kind, ClaimKind::Taken) << c.why;
  ASSERT_TRUE(c.lock.record(self("mine")));
  EXPECT_EQ(c.lock.holder()->pid, static_cast<long>(::getpid()));
}

TEST(LibraryLock, AWaitEndsWhenTheHolderLetsGo) {
  TempLibrary lib;
  auto first = std::make_unique<LibraryLock>(hold(lib.root, self("x")));
  Claim c = claim(lib.root, "present", kQuick);
  ASSERT_EQ(c.kind, ClaimKind::Unreachable);
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    EXPECT_TRUE(c.lock.take());
    done = true;
  });
  EXPECT_FALSE(done.load());
  first.reset();
  waiter.join();
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(c.lock.held());
}

TEST(LibraryLock, ALockFileThatIsNotAPlainFileIsRefused) {
  TempLibrary lib;
  fs::create_symlink("/etc/passwd", lib.root / std::string(kLockFileName));
  Claim c = claim(lib.root, "present", kQuick);
  EXPECT_EQ(c.kind, ClaimKind::Unlocked);
  EXPECT_FALSE(c.why.empty());
}

}  // namespace

}  // namespace library_lock_test
