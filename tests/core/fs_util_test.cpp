/*
 * Runs the file helpers against real temporary folders: whole-file replacement, renaming that
 * refuses a taken name, the library and documents folders, plain-name checks, ids and time stamps,
 * and complete writes to a descriptor. Failures are provoked through the system itself, by
 * permissions, a size limit or a closed socket, and then both the error and what is left on disk
 * are compared. Some tests change state of the whole process, such as environment variables, a
 * signal handler and a resource limit, so the order of setting and restoring matters there.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "as_unprivileged.hpp"
#include "test_app.hpp"

namespace fs_util_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {
// Directory iteration has no defined order, so the names are sorted to compare with a fixed list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporary) {
  TempDir d;
  auto target = d.path() / "a.json";
  ASSERT_TRUE(atomic_write(target, "first"));
  // Empty content is a valid write and must leave an empty file, not the earlier text.
  ASSERT_TRUE(atomic_write(target, ""));
  EXPECT_EQ(slurp(target), "");
  ASSERT_TRUE(atomic_write(target, "second"));
  EXPECT_EQ(slurp(target), "second");
  // A leftover temporary file would show up as a second name here.
  EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"a.json"});
}

TEST(AtomicWrite, MissingFolderFailsAndCreatesNothing) {
  TempDir d;
  auto r = atomic_write_text(d.path() / "nope" / "a.json", "x");
  ASSERT_FALSE(r);
  // `atomic_write_text` reports its error as text, while `atomic_write` gives an error code, as
  // used further down.
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(names_in(d.path()).empty());
}

TEST(AtomicWrite, SymlinkBecomesRegularFileAndTargetKept) {
  TempDir d;
  auto real = d.path() / "real.txt";
  spit(real, "original");
  fs::create_symlink(real, d.path() / "link.txt");
  ASSERT_TRUE(atomic_write(d.path() / "link.txt", "new"));
  // The new file takes over the name of the link itself; writing through the link would have
  // changed `real.txt`.
  EXPECT_FALSE(fs::is_symlink(d.path() / "link.txt"));
  EXPECT_EQ(slurp(d.path() / "link.txt"), "new");
  EXPECT_EQ(slurp(real), "original");
}

using vernaco::test::AsUnprivileged;

TEST(AtomicWrite, FailureKeepsOldContent) {
  TempDir d;
  auto target = d.path() / "a.json";
  spit(target, "old");
  // Readable and searchable by everyone, writable by no one.
  chmod(d.path().c_str(), 0555);
  // Declared outside the block so the result outlives `user`, whose lifetime ends before the
  // folder's mode is put back and the result is checked.
  Result<void> r;
  {
    AsUnprivileged user;
    ASSERT_TRUE(user.ok()) << "could not leave root for the write";
    r = atomic_write_text(target, "new");
  }
  chmod(d.path().c_str(), 0700);
  ASSERT_FALSE(r);
  // Replacing a file needs write permission on its folder, which mode 0555 denies.
  EXPECT_EQ(r.error(), "Permission denied (os error 13)");
  EXPECT_EQ(slurp(target), "old");
}

// Root passes every permission check, so the failures are made otherwise: a
// file-size limit stops the write, a folder in the target's place stops the
// rename.
TEST(AtomicWrite, FailedWriteOrRenameLeavesOnlyTheOldFiles) {
  TempDir d;
  auto target = d.path() / "a.json";
  spit(target, "old");

  struct rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
  // write fail with EFBIG instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges. The text below
  // has 22 bytes, well past 4.
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = atomic_write(target, "longer than four bytes");
  // Limit and handler are restored before the first assertion on the result, since a failing
  // ASSERT leaves the test at once and later tests would inherit both.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EFBIG);
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"a.json"});

  auto folder = d.path() / "taken";
  // A file cannot be renamed over a folder, so here the write itself succeeds and the last step
  // fails. The entry inside shows that the folder was not emptied on the way.
  fs::create_directories(folder / "inside");
  auto moved = atomic_write_text(folder, "x");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), os_error_text(EISDIR));
  EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"a.json", "taken"}));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"inside"});
}

TEST(AtomicWrite, ReadOnlyTargetIsReplaced) {
  TempDir d;
  auto target = d.path() / "ro.json";
  spit(target, "old");
  // Replacement depends on the rights of the folder, not on those of the old file, so a read-only
  // target is no obstacle.
  chmod(target.c_str(), 0444);
  ASSERT_TRUE(atomic_write(target, "new"));
  EXPECT_EQ(slurp(target), "new");
}

// Both forms, the kernel's flag and the emulation for file systems without
// it, move onto a free name and leave everything as it was when the name is
// taken by anything.
TEST(RenameNoReplace, MovesOntoAFreeNameAndNeverOverAnything) {
  using Rename = Result<void, std::error_code> (*)(const fs::path&, const fs::path&);
  for (Rename rename : {&rename_no_replace, &rename_no_replace_emulated}) {
    TempDir d;
    const fs::path file = d.path() / "file", dir = d.path() / "dir";
    ASSERT_TRUE(atomic_write(file, "kept"));
    fs::create_directory(dir);
    ASSERT_TRUE(atomic_write(dir / "inside", "x"));
    // An empty folder is the telling case: a plain POSIX rename of a folder would silently replace
    // it.
    fs::create_directory(d.path() / "empty");
    fs::create_directory(d.path() / "full");
    ASSERT_TRUE(atomic_write(d.path() / "full" / "a", "a"));
    ASSERT_TRUE(atomic_write(d.path() / "other", "other"));
    // The link points nowhere, so a check that follows links would wrongly find the name free.
    fs::create_symlink("nowhere", d.path() / "link");

    // Two sources against four taken names gives eight refusals for each rename function.
    for (const fs::path& from : {file, dir})
      for (const char* taken : {"empty", "full", "other", "link"}) {
        auto r = rename(from, d.path() / taken);
        ASSERT_FALSE(r) << from << " over " << taken;
        // Either code counts as a refusal because the name was taken.
        EXPECT_TRUE(r.error() == std::errc::file_exists || r.error() == std::errc::directory_not_empty);
      }
    EXPECT_EQ(slurp(file), "kept");
    EXPECT_EQ(slurp(dir / "inside"), "x");
    EXPECT_EQ(slurp(d.path() / "other"), "other");
    EXPECT_TRUE(fs::is_empty(d.path() / "empty"));

    ASSERT_TRUE(rename(file, d.path() / "moved"));
    ASSERT_TRUE(rename(dir, d.path() / "moved dir"));
    EXPECT_EQ(slurp(d.path() / "moved"), "kept");
    EXPECT_EQ(slurp(d.path() / "moved dir" / "inside"), "x");
    // The old names `file` and `dir` are gone, and the four obstacles are still there.
    EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"empty", "full", "link", "moved", "moved dir", "other"}));

    auto missing = rename(d.path() / "gone", d.path() / "new");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  }
}

TEST(LibraryRoot, CreatedOnFirstUseAndUnknownWithoutDocuments) {
  TestApp app;
  // With the documents folder removed, the call has to create the parent as well as the library
  // folder.
  fs::remove_all(app.documents());
  auto root = tamsu_root_dir(app);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, app.documents() / "Tamsu Revaro");
  EXPECT_TRUE(fs::is_directory(*root));

  TestApp none(false);
  auto r = tamsu_root_dir(none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unknown path");
}

TEST(XdgDocuments, ReadsUserDirsFile) {
  TempDir d;
  fs::create_directories(d.path() / "cfg");
  setenv("HOME", d.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (d.path() / "cfg").c_str(), 1);
  // `$HOME` in the file is expanded with the value set above, and the space inside the quotes
  // belongs to the name.
  spit(d.path() / "cfg/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs Here\"\n");
  auto docs = XdgPaths::documents();
  ASSERT_TRUE(docs);
  EXPECT_EQ(*docs, d.path() / "Docs Here");
  spit(d.path() / "cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  // A file without the documents entry gives no folder; none is guessed.
  EXPECT_FALSE(XdgPaths::documents());
  unsetenv("XDG_CONFIG_HOME");
}

TEST(PlainName, RefusesEverythingThatLeavesItsFolder) {
  // Backslashes are refused as well as slashes, so the rule is the same whatever separator a
  // platform uses.
  for (const char* bad : {"", ".", "..", "a/b", "/abs", "a\\b", "..\\x"}) EXPECT_FALSE(is_plain_name(bad)) << bad;
  // The explicit length keeps the embedded NUL; built from a plain C string, the view would end
  // after `a` and pass as a good name.
  EXPECT_FALSE(is_plain_name(std::string_view("a\0b", 3)));
  // Only the exact names `.` and `..` are special: more dots, or dots within a name, are fine.
  for (const char* good : {"Book.tamsuproj", "Wait... what.tamsuproj", "...", ".hidden", "Ünï"})
    EXPECT_TRUE(is_plain_name(good)) << good;
}

TEST(Ids, UuidAndTimestampForms) {
  // The fixed 4 marks a random UUID, and the digit from 8, 9, a or b carries the standard variant
  // bits.
  std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(uuid_v4(), uuid));
  EXPECT_NE(uuid_v4(), uuid_v4());
  using namespace std::chrono;
  sys_seconds base = sys_days{year{2024} / 3 / 5} + hours{7} + minutes{8} + seconds{9};
  EXPECT_EQ(rfc3339(base), "2024-03-05T07:08:09+00:00");
  // The fraction is written with 3, 6 or 9 digits, the shortest that is exact: 120 ms gives `.120`
  // and 1 ns gives `.000000001`. A whole second has none.
  EXPECT_EQ(rfc3339(base + milliseconds{120}), "2024-03-05T07:08:09.120+00:00");
  EXPECT_EQ(rfc3339(base + microseconds{123456}), "2024-03-05T07:08:09.123456+00:00");
  EXPECT_EQ(rfc3339(base + nanoseconds{1}), "2024-03-05T07:08:09.000000001+00:00");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

TEST(WriteAll, WritesEveryByteToAFile) {
  TempDir d;
  const fs::path file = d.path() / "out.bin";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // This makes 3,145,735 bytes. A single write call may accept fewer bytes than asked, so the
  // helper has to carry on until the rest is out.
  const std::string bytes(3 * 1024 * 1024 + 7, 'x');
  EXPECT_TRUE(write_all_text(fd, bytes));
  ::close(fd);
  EXPECT_EQ(read_file(file).value(), bytes);
}

TEST(WriteAll, AGoneReaderOfASocketIsAnErrorNotASignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ::close(pair[1]);
  // Writing to a socket whose peer is closed raises SIGPIPE by default, which would end the test
  // program. Passing `Descriptor::Socket` must turn that into an ordinary EPIPE error.
  auto r = write_all_text(pair[0], "frame", Descriptor::Socket);
  ::close(pair[0]);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), os_error_text(EPIPE));
}

}  // namespace fs_util_test
