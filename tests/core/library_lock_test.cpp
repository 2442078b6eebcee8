// The one-program-per-library lock: taken when free, the holder asked when
// it can be, refused plainly when it cannot, and never left behind by a
// holder that was killed.
#include "core/library_lock.hpp"

#include "as_unprivileged.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>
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

// Whatever takes the lock file's place, before the holder starts or while it
// runs, the library stays held: a second start is handed over to the
// holder, never let in beside it.
TEST(LibraryLock, TheGuardHoldsWhateverBecomesOfTheLockFile) {
  struct Row {
    const char* what;
    std::function<void(const fs::path& lock_file)> before, during;
  };
  const auto nothing = [](const fs::path&) {};
  const std::vector<Row> rows = {
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }, nothing},
      {"a link", [](const fs::path& f) { fs::create_symlink("/etc/passwd", f); }, nothing},
      {"a link to nowhere", [](const fs::path& f) { fs::create_symlink("/nonexistent/lock", f); }, nothing},
      {"a pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, nothing},
      {"deleted while held", nothing, [](const fs::path& f) { fs::remove(f); }},
      {"replaced by a copy while held", nothing,
       [](const fs::path& f) {
         fs::copy_file(f, f.string() + ".copy");
         fs::rename(f.string() + ".copy", f);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempLibrary lib;
    TempLibrary data;
    const fs::path local = data.root / "library-locks";
    const fs::path lock_file = lib.root / std::string(kLockFileName);
    row.before(lock_file);
    auto door = Door::open([](std::string_view) { return std::string("shown"); });
    ASSERT_TRUE(door);
    Claim first = claim(lib.root, "present", kQuick, local);
    ASSERT_EQ(first.kind, ClaimKind::Taken) << first.why;
    ASSERT_TRUE(first.lock.record(self((*door)->name())));
    row.during(lock_file);
    // Twice, as a second and a third start.
    for (int i = 0; i < 2; ++i) {
      Claim second = claim(lib.root, "present", kQuick, local);
      EXPECT_EQ(second.kind, ClaimKind::Reached) << second.why;
      EXPECT_EQ(second.reply, "shown");
      EXPECT_FALSE(second.lock.held());
      ASSERT_TRUE(second.holder);
      EXPECT_EQ(second.holder->pid, static_cast<long>(::getpid()));
    }
    // What stood in the lock file's place is left as it was.
    struct stat st;
    if (std::string_view(row.what) == "a pipe") {
      EXPECT_TRUE(::lstat(lock_file.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
    if (std::string_view(row.what) == "a folder") {
      EXPECT_TRUE(fs::is_directory(lock_file));
    }
  }
}

// A library root the user may not write to (the books inside writable): the
// lock file cannot be made, and the library is guarded all the same, its
// holder found through the data folder's record.
TEST(LibraryLock, AReadOnlyLibraryRootIsGuarded) {
  TempLibrary lib;
  TempLibrary data;
  fs::create_directory(lib.root / "Book.tamsuproj");
  fs::permissions(data.root, fs::perms::all);
  fs::permissions(lib.root / "Book.tamsuproj", fs::perms::all);
  fs::permissions(lib.root, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Root passes every permission check: the claims are made as another user.
  vernaco::test::AsUnprivileged as_user;
  if (!as_user.ok()) GTEST_SKIP() << "cannot leave root's rights";
  const fs::path local = data.root / "library-locks";
  auto door = Door::open([](std::string_view) { return std::string("shown"); });
  ASSERT_TRUE(door) << door.error();
  Claim first = claim(lib.root, "present", kQuick, local);
  ASSERT_EQ(first.kind, ClaimKind::Taken) << first.why;
  ASSERT_TRUE(first.lock.record(self((*door)->name())));
  EXPECT_FALSE(fs::exists(lib.root / std::string(kLockFileName)));
  Claim second = claim(lib.root, "present", kQuick, local);
  EXPECT_EQ(second.kind, ClaimKind::Reached) << second.why;
  EXPECT_EQ(second.reply, "shown");
  // Even without the data folder's record the second start is kept out.
  Claim blind = claim(lib.root, "present", kQuick);
  EXPECT_EQ(blind.kind, ClaimKind::Unreachable);
  EXPECT_FALSE(blind.lock.held());
}

// No lock at all can be had (the library folder can't be opened): said as
// such, never taken as a free library.
TEST(LibraryLock, NoGuardAtAllIsSaid) {
  TempLibrary lib;
  Claim c = claim(lib.root / "missing", "present", kQuick);
  EXPECT_EQ(c.kind, ClaimKind::Unlocked);
  EXPECT_FALSE(c.why.empty());
  EXPECT_FALSE(c.lock.held());
}

// A start waiting on a program that was closing looks again: once another
// program holds the library, that one is named and asked, not the one that
// ended.
TEST(LibraryLock, AWaitAsksTheProgramThatHoldsTheLibraryNow) {
  TempLibrary lib;
  TempLibrary data;
  const fs::path local = data.root / "library-locks";
  auto closing = Door::open([](std::string_view) { return std::string("closing"); });
  auto running = Door::open([](std::string_view) { return std::string("shown"); });
  ASSERT_TRUE(closing && running);
  auto first = std::make_unique<Claim>(claim(lib.root, "present", kQuick, local));
  ASSERT_EQ(first->kind, ClaimKind::Taken);
  Holder ending = self((*closing)->name());
  ASSERT_TRUE(first->lock.record(ending));
  Claim waiting = claim(lib.root, "present", kQuick, local);
  ASSERT_EQ(waiting.kind, ClaimKind::Reached);
  EXPECT_EQ(waiting.reply, "closing");
  // While the same program holds it, a look asks nobody.
  Claim same = look_again(waiting.lock, "present", waiting.holder, kQuick);
  EXPECT_EQ(same.kind, ClaimKind::Unreachable);
  EXPECT_TRUE(same.reply.empty());
  // The closing program ends; another start takes the library first.
  first.reset();
  Claim other = claim(lib.root, "present", kQuick, local);
  ASSERT_EQ(other.kind, ClaimKind::Taken);
  Holder now = self((*running)->name());
  now.door = (*running)->name();
  ASSERT_TRUE(other.lock.record(now));
  Claim look = look_again(waiting.lock, "present", waiting.holder, kQuick);
  EXPECT_EQ(look.kind, ClaimKind::Reached) << look.why;
  EXPECT_EQ(look.reply, "shown");
  ASSERT_TRUE(look.holder);
  EXPECT_EQ(look.holder->door, (*running)->name());
  EXPECT_FALSE(waiting.lock.held());
  // Once that one lets go too, the waiting start takes the library.
  other.lock = LibraryLock();
  Claim free = look_again(waiting.lock, "present", look.holder, kQuick);
  EXPECT_EQ(free.kind, ClaimKind::Taken);
  EXPECT_TRUE(waiting.lock.held());
}

}  // namespace

}  // namespace library_lock_test
