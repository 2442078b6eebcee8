// Updates end to end against the test service: key pairs and signatures
// made by the real minisign program, packages made by tar, installed into a
// program folder whose program reports its version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

#include "cloud_service.hpp"
#include "short_stall.hpp"
#include "core/base64.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"
#include "update/updater.hpp"

namespace updater_test {

namespace {

namespace fs = std::filesystem;
using namespace vernaco;
using vernaco::testing::CloudService;
using vernaco::testing::Scripted;
using vernaco::testing::ShortStall;

// Drives the updater through check, download, verification and installation against a test service
// that runs within the test. Small shell helpers make real keys, signatures and archives, and the
// fixture puts them on offer for a program folder holding version 1.0.4. Some tests go the whole
// way through download_and_install; others script the service's reply to stall, drip, break off or
// redirect, or call the parsing and verifying functions directly. Failures are told apart by their
// message, and the folder beside the program is listed afterwards to show that no working files
// stayed behind.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes missing parent folders first. The stream is a temporary that closes at the end of its
// statement, so a command started next reads the whole file.
void spit(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// Gives back the status from std::system, which is 0 when the command succeeded.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// Quotes a path for the shell, so spaces in it are harmless; the path itself must hold no single
// quote.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// The output of a command, without the final newline.
std::string output_of(const std::string& cmd) {
  std::string out;
  // If the command can't be started the result is an empty string, which matches no version a test
  // expects.
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    ::pclose(f);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A program folder whose program prints the version it is.
void make_program(const fs::path& dir, const std::string& version) {
  // A script stands in for the program, so asking for its version runs whatever is really
  // installed at that moment.
  spit(dir / "vernaco", "#!/bin/sh\necho " + version + "\n");
  // A newly written file has no execute permission; without this neither the script nor the copy
  // packed by tar could be run.
  fs::permissions(dir / "vernaco", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // A second file lets tests see that the rest of the folder changed, or stayed, together with the
  // program.
  spit(dir / "share" / "notes.txt", "version " + version + "\n");
}

// Gives each test its own temporary root with two key pairs, an installed 1.0.4 and a service of
// its own. Tests change cfg freely, since the fixture is built anew for every one of them.
class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running and leaves root empty, which TearDown allows
    // for.
    if (sh("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/vernaco-update-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    // The program is set up to trust "good"; "other" makes signatures that are valid but come from
    // a key it doesn't know. -W leaves the secret keys without a password, so minisign never stops
    // to ask for one.
    for (const char* k : {"good", "other"})
      ASSERT_EQ(sh("minisign -G -W -p " + q(root / (std::string(k) + ".pub")) + " -s " +
                   q(root / (std::string(k) + ".sec")) + " >/dev/null"),
                0);
    // The program gets a parent folder to itself. Keys, build folders and archives lie directly
    // under root, where they can't disturb the check that nothing else is beside the program.
    app = root / "install" / "Vernaco";
    make_program(app, "1.0.4");
    // The placeholders go in unfilled; check replaces them with the platform and the running
    // version before it asks.
    cfg.endpoint = service.url() + "/v1/update/{{target}}-{{arch}}/{{current_version}}";
    // The whole key file, comment line included, is wrapped in Base64.
    cfg.pubkey = base64_encode(slurp(root / "good.pub"));
    cfg.allow_loopback_http = true;
  }
  void TearDown() override {
    std::error_code ec;
    // root is empty after a skip or a failed mkdtemp. The error code overload keeps a failed
    // clean-up from throwing out of TearDown.
    if (!root.empty()) fs::remove_all(root, ec);
  }

  // A tar.gz of a new version's folder.
  std::string package(const std::string& version) {
    fs::path dir = root / ("build-" + version);
    make_program(dir, version);
    fs::path out = root / ("pkg-" + version + ".tar.gz");
    // With -C and "." the names in the archive are relative to the version's folder, so they
    // unpack without a leading build-1.0.5.
    EXPECT_EQ(sh("tar czf " + q(out) + " -C " + q(dir) + " ."), 0);
    return slurp(out);
  }

  // A tar.gz holding one file under a name of the test's choosing (or a link).
  std::string crafted(const std::string& name, const std::string& link_target = "") {
    // The archive holds a proper program as well, so a refusal comes from the extra entry and not
    // from a missing program.
    return crafted_entries({{name, link_target}});
  }

  // A tar.gz holding the program and the given entries: a link where a
  // target is given, else a small file.
  std::string crafted_entries(const std::vector<std::pair<std::string, std::string>>& entries) {
    fs::path out = root / "crafted.tar.gz";
    // Python's tarfile writes the names it is given, such as ../escaped.txt or /tmp/x, where the
    // tar command would by default strip or alter them. The arguments after the output path are
    // read in pairs of name and target, and entries are written in the order given, which the link
    // chain cases depend on.
    std::string py =
        "import tarfile,io,sys\n"
        "t=tarfile.open(sys.argv[1],'w:gz')\n"
        "i=tarfile.TarInfo('vernaco'); d=b'#!/bin/sh\\necho 9.9.9\\n'; i.size=len(d); i.mode=0o755\n"
        "t.addfile(i,io.BytesIO(d))\n"
        "for name,target in zip(sys.argv[2::2],sys.argv[3::2]):\n"
        "  i=tarfile.TarInfo(name)\n"
        "  if target:\n"
        "    i.type=tarfile.SYMTYPE; i.linkname=target; t.addfile(i)\n"
        "  else:\n"
        "    d=b'evil'; i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
        "t.close()\n";
    spit(root / "craft.py", py);
    std::string args;
    // The quotes keep an empty target as an argument of its own. Without them it would vanish, and
    // each later name would be paired with the wrong target.
    for (const auto& [name, target] : entries) args += " '" + name + "' '" + target + "'";
    EXPECT_EQ(sh("python3 " + q(root / "craft.py") + " " + q(out) + args), 0);
    return slurp(out);
  }

  // The signature file's text for `bytes`, made with the named key.
  std::string sign(const std::string& bytes, const std::string& key = "good", bool legacy = false,
                   const std::string& comment = "vernaco test") {
    fs::path f = root / "to-sign.bin";
    spit(f, bytes);
    // An earlier call may have left a signature under this name; removing it means a failed
    // signing can't hand back the old one.
    fs::remove(root / "to-sign.bin.minisig");
    // -l chooses minisign's legacy form, and -t sets the trusted comment, which the signature
    // covers and where the updater looks for the version.
    EXPECT_EQ(sh(std::string("minisign -S -W ") + (legacy ? "-l " : "") + "-s " + q(root / (key + ".sec")) +
                 " -m " + q(f) + " -t '" + comment + "' >/dev/null"),
              0);
    return slurp(root / "to-sign.bin.minisig");
  }

  // Signed as the README's signing command does: the version in the
  // trusted comment.
  std::string sign_as(const std::string& bytes, const std::string& version, const std::string& key = "good") {
    return sign(bytes, key, false, "version:" + version);
  }

  // Downloads what is on offer (newer than 1.0.4) and installs it.
  Status download_and_install() {
    // The result has two layers: an error if the check failed, otherwise an optional that is empty
    // when there is nothing newer. Each step passes its error on unchanged, so callers can compare
    // the message.
    auto found = update::check(cfg, "1.0.4");
    if (!found) return tl::unexpected(found.error());
    if (!found->has_value()) return fail("nothing on offer");
    // Key and signature problems have to surface here, because install_package is given neither
    // the key nor the signature. The package also stays alive until the installation has returned.
    auto downloaded = update::download(cfg, **found, app);
    if (!downloaded) return tl::unexpected(downloaded.error());
    return update::install_package(downloaded->bytes(), app, "vernaco");
  }

  // Version and signature are separate arguments, so a test can offer one version while the
  // package is signed as another. The signature file's text is itself sent as Base64. A failed
  // ASSERT in here leaves this helper, not the test that called it.
  void offer(const std::string& version, const std::string& bytes, const std::string& signature) {
    nlohmann::json body{{"version", version},
                        {"notes", "Better chapters."},
                        {"package", base64_encode(bytes)},
                        {"signature", base64_encode(signature)}};
    auto res = service.post("/_test/update", body.dump());
    ASSERT_NE(res.status, 0);
    ASSERT_EQ(res.status, 200);
  }

  // Runs the installed program instead of reading a file, so it also shows that what was installed
  // can be executed.
  std::string running_version() { return output_of(q(app / "vernaco")); }

  // Nothing but the program folder exists beside it.
  void expect_only_program_folder() {
    // The iterator lists dot names too, so a forgotten .Vernaco.download or .Vernaco.update folder
    // fails the comparison.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(app.parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Vernaco"});
  }

  // Constructed with the fixture, so its address is already known when SetUp builds the endpoint.
  CloudService service;
  fs::path root, app;
  update::Config cfg;
};

TEST_F(Updates, AnOfferedUpdateIsDownloadedWithProgressVerifiedAndInstalled) {
  const std::string bytes = package("1.0.5");
  offer("1.0.5", bytes, sign_as(bytes, "1.0.5"));

  auto found = update::check(cfg, "1.0.4");
  // Success here means that the server answered properly; whether it had an update is the separate
  // has_value check.
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  const auto& release = **found;
  EXPECT_EQ(release.version, "1.0.5");
  EXPECT_EQ(release.current_version, "1.0.4");
  EXPECT_EQ(release.body, "Better chapters.");
  // The three placeholders filled in.
  auto asked = service.requests_to("/v1/update/" + update::os_name() + "-" + update::arch_name() + "/1.0.4");
  EXPECT_EQ(asked.size(), 1u);

  // announced comes from the length given at the start and received is summed from the chunks.
  // Both must equal the package size, however many chunks it arrived in.
  std::uint64_t announced = 0, received = 0;
  int chunks = 0;
  update::Progress progress;
  progress.started = [&](std::uint64_t n) { announced = n; };
  progress.chunk = [&](std::uint64_t n) {
    received += n;
    ++chunks;
  };
  auto downloaded = update::download(cfg, release, app, &progress);
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(downloaded->bytes(), bytes);
  // It was written to a file of its own beside the program folder.
  EXPECT_EQ(downloaded->file().parent_path().parent_path(), app.parent_path());
  EXPECT_EQ(slurp(downloaded->file()), bytes);
  EXPECT_EQ(announced, bytes.size());
  EXPECT_EQ(received, bytes.size());
  EXPECT_GE(chunks, 1);

  auto st = update::install_package(downloaded->bytes(), app, "vernaco");
  ASSERT_TRUE(st) << st.error();
  // Copied while the package still owns its folder. The block below moves the package into a local
  // that is destroyed at its closing brace, and the folder must be gone right after.
  const fs::path download_folder = downloaded->file().parent_path();
  { update::Package done = std::move(*downloaded); }
  EXPECT_FALSE(fs::exists(download_folder));
  EXPECT_EQ(running_version(), "1.0.5");
  EXPECT_EQ(slurp(app / "share" / "notes.txt"), "version 1.0.5\n");
  expect_only_program_folder();
}

TEST_F(Updates, NoUpdateWhenNothingNewerIsOffered) {
  struct Case {
    const char* offered;  // empty: nothing on offer
  };
  for (const Case& c : {Case{""}, Case{"1.0.4"}, Case{"1.0.3"}, Case{"1.0.5-beta.1"}}) {
    // Every round starts with no offer, so the empty case really gets the 204 answer and not the
    // release of a round before.
    service.post("/_test/update", R"({"clear":true})");
    if (*c.offered) {
      // check sees a description and never fetches the package, so any archive and any valid
      // signature will do.
      const std::string bytes = package("x");
      offer(c.offered, bytes, sign(bytes));
    }
    // A pre-release ranks below its release, so 1.0.5-beta.1 is not newer once 1.0.5 is running;
    // the other cases are compared with 1.0.4.
    auto found = update::check(cfg, c.offered == std::string("1.0.5-beta.1") ? "1.0.5" : "1.0.4");
    ASSERT_TRUE(found) << c.offered << ": " << found.error();
    EXPECT_FALSE(found->has_value()) << c.offered;
  }
}

TEST_F(Updates, RefusedPackagesLeaveTheRunningVersionWhole) {
  const std::string good = package("1.0.5");
  std::string tampered = good;
  // Flips one bit in the middle. The length stays the same, so the change shows in the content
  // alone.
  tampered[tampered.size() / 2] ^= 0x20;
  const std::string other_file = package("1.0.6");
  struct Case {
    const char* name;
    std::string bytes;
    std::string signature;
    const char* message;
  };
  // The first three cases fail on the signature; an empty signature means the archive gets a
  // proper one, so its refusal must come from the entries. In the chains, a/b/up points to ../..,
  // which is the folder itself. As text, a/b/up/../outside shortens to a/b/outside and looks
  // harmless, but followed through the link it is the folder's parent plus outside. Both orders
  // are tried, so the answer can't depend on which link is unpacked first.
  const Case cases[] = {
      {"another key", good, sign_as(good, "1.0.5", "other"), "a key this program does not trust"},
      {"tampered package", tampered, sign_as(good, "1.0.5"), "does not match the downloaded file"},
      {"signature of another file", good, sign_as(other_file, "1.0.5"), "does not match the downloaded file"},
      {"a name above the folder", crafted("../escaped.txt"), "", "outside the program's folder"},
      {"an absolute name", crafted("/tmp/vernaco-update-escaped.txt"), "", "outside the program's folder"},
      {"a name climbing out midway", crafted("share/../../escaped.txt"), "", "outside the program's folder"},
      {"a link out of the folder", crafted("share/out", "../../.."), "", "outside the program's folder"},
      {"a link to an absolute path", crafted("share/out", "/etc"), "", "outside the program's folder"},
      {"a chain of links out of the folder",
       crafted_entries({{"a/b/up", "../.."}, {"esc", "a/b/up/../outside"}}), "", "outside the program's folder"},
      {"a chain of links, the outer one first",
       crafted_entries({{"esc", "a/b/up/../outside"}, {"a/b/up", "../.."}}), "", "outside the program's folder"},
      {"a file written through a link", crafted_entries({{"share/up", ".."}, {"share/up/x", ""}}), "",
       "outside the program's folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Signing the crafted archives with the trusted key gets them past verification and on to the
    // check of their names and links.
    const std::string signature = c.signature.empty() ? sign_as(c.bytes, "1.0.5") : c.signature;
    offer("1.0.5", c.bytes, signature);
    Status st = download_and_install();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(c.message), std::string::npos) << st.error();
    EXPECT_EQ(running_version(), "1.0.4");
    EXPECT_EQ(slurp(app / "share" / "notes.txt"), "version 1.0.4\n");
    expect_only_program_folder();
    // The folder beside the program was listed just above; this looks one level higher, in the
    // test's root.
    EXPECT_FALSE(fs::exists(app.parent_path().parent_path() / "escaped.txt"));
    // This path lies outside the test's root, so the listing above would not show it.
    EXPECT_FALSE(fs::exists("/tmp/vernaco-update-escaped.txt"));
  }
}

// The offer's version is covered by no signature; the signed comment's is.
TEST_F(Updates, OnlyThePackageSignedAsTheOfferedNewerVersionInstalls) {
  // Every case offers this same archive with a valid signature from the trusted key, so the signed
  // comment is all that can decide.
  const std::string old_release = package("1.0.3");
  struct Case {
    const char* name;
    std::string comment;
    const char* message;
  };
  // The first comment names one proper version, but not the one on offer. The others don't yield
  // exactly one version in the accepted form: none at all, two entries even when they agree, a
  // word, or a leading v.
  const Case cases[] = {
      {"an older release offered as newer", "version:1.0.3", "signed as version 1.0.3, not the 1.0.5 on offer"},
      {"a signature that names no version", "vernaco test", "doesn't say which version it is"},
      {"two versions named", "version:1.0.5 version:1.0.3", "doesn't say which version it is"},
      {"a version that is no version", "version:soon", "doesn't say which version it is"},
      {"the same version named twice", "version:1.0.5 version:1.0.5", "doesn't say which version it is"},
      {"a version written with a v", "version:v1.0.5", "doesn't say which version it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer("1.0.5", old_release, sign(old_release, "good", false, c.comment));
    Status st = download_and_install();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(c.message), std::string::npos) << st.error();
    EXPECT_EQ(running_version(), "1.0.4");
    expect_only_program_folder();
  }
  // Signed as the version on offer, but no newer than the running one.
  update::Release same;
  // check would not return a release equal to the running version, so this one is filled in by
  // hand and given straight to verify_release. Its signature is the plain text of the file, a form
  // that is read as well as Base64.
  same.version = "1.0.4";
  same.current_version = "1.0.4";
  same.signature = sign_as(old_release, "1.0.4");
  Status st = update::verify_release(cfg, same, old_release);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("no newer than the 1.0.4 running here"), std::string::npos) << st.error();
  // The signing command's comment, with minisign's own fields beside it.
  const std::string good = package("1.0.5");
  // Fields are separated by tabs, and the version is found between two others that play no part in
  // the decision.
  offer("1.0.5", good, sign(good, "good", false, "timestamp:1\tversion:1.0.5\tfile:pkg.tar.gz"));
  ASSERT_TRUE(download_and_install());
  EXPECT_EQ(running_version(), "1.0.5");
}

// Links to links (as shared libraries have them) install; only a way
// through a link is refused.
TEST_F(Updates, LinksToLinksInstall) {
  // libx.so leads to libx.so.1, which leads to the regular file libx.so.1.2; each target is a
  // plain name in the same folder.
  const std::string bytes =
      crafted_entries({{"lib/libx.so.1.2", ""}, {"lib/libx.so.1", "libx.so.1.2"}, {"lib/libx.so", "libx.so.1"}});
  offer("1.0.5", bytes, sign_as(bytes, "1.0.5"));
  ASSERT_TRUE(download_and_install());
  // "evil" is merely the content given to every plain file in a crafted archive; reading it here
  // means both links resolve.
  EXPECT_EQ(slurp(app / "lib" / "libx.so"), "evil");
  // The link is installed as a link with its own target, not replaced by a copy of the file.
  EXPECT_EQ(fs::read_symlink(app / "lib" / "libx.so"), "libx.so.1");
}

// A body that stops coming ends at the stall limit (shortened to seconds
// here), long before the download's own ten minutes; what came so far was
// in a file beside the program folder, and goes.
TEST_F(Updates, AStalledDownloadEndsAndLeavesNothing) {
  ShortStall short_stall;
  const std::string bytes = package("1.0.5");
  offer("1.0.5", bytes, sign_as(bytes, "1.0.5"));
  Scripted stalled;
  // The first 100 bytes arrive and then nothing more, which gives the polling loop below an exact
  // size to wait for.
  stalled.body = bytes.substr(0, 100);
  stalled.content_type = "application/octet-stream";
  stalled.stall = Scripted::Stall::Body;
  stalled.times = 1;
  service.script("GET", "/v1/update-package", stalled);
  auto found = update::check(cfg, "1.0.4");
  ASSERT_TRUE(found && found->has_value());
  // The working folder carries the process id, and the download runs in this process, so its path
  // can be worked out beforehand.
  const fs::path file =
      app.parent_path() / (".Vernaco.download-" + std::to_string(::getpid())) / "package";
  // Filled in by the download thread and read after join, so the two threads never use it at the
  // same time.
  std::optional<Result<update::Package>> got;
  bool saw_first_bytes = false;
  std::thread t([&] { got.emplace(update::download(cfg, **found, app)); });
  // download blocks until it ends, so it runs on its own thread while this one looks for the
  // partial file. Up to 60,000 rounds of a millisecond bound the wait at a minute or so. While the
  // file doesn't exist, file_size sets ec and returns a value that isn't 100.
  for (int i = 0; i < 60'000 && !saw_first_bytes; ++i) {
    std::error_code ec;
    saw_first_bytes = fs::file_size(file, ec) == 100 && !ec;
    if (!saw_first_bytes) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
  EXPECT_TRUE(saw_first_bytes);
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ((*got).error(), "The update server stopped answering. Try again later.");
  expect_only_program_folder();
}

// A download through a slow link (a few bytes a second) that keeps moving
// runs past the stall limit to its end.
TEST_F(Updates, ASlowDownloadThatKeepsMovingArrivesWhole) {
  ShortStall short_stall(2);
  const std::string bytes = package("1.0.5");
  offer("1.0.5", bytes, sign_as(bytes, "1.0.5"));
  Scripted dripping;
  // All but the last 24 bytes come at once; body and drip together are exactly the package, so its
  // signature still holds.
  dripping.body = bytes.substr(0, bytes.size() - 24);
  dripping.drip = bytes.substr(bytes.size() - 24);
  // 24 bytes in pieces of 2 make 12 pieces, 250 ms apart. The total exceeds the stall limit while
  // each gap stays far below it.
  dripping.drip_piece = 2;
  dripping.drip_ms = 250;  // 8 bytes a second for 3 s
  dripping.content_type = "application/octet-stream";
  dripping.stall = Scripted::Stall::Drip;
  dripping.times = 1;
  service.script("GET", "/v1/update-package", dripping);
  auto found = update::check(cfg, "1.0.4");
  ASSERT_TRUE(found && found->has_value());
  auto got = update::download(cfg, **found, app);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->bytes(), bytes);
}

// Working folders a killed program left beside the program folder go at
// the next start, whichever process made them; one a running program
// holds stays, and so does everything else there.
TEST_F(Updates, WhatAKilledProgramLeftGoesAtTheNextStart) {
  const fs::path parent = app.parent_path();
  // One folder of each kind, numbered independently of this process, since leftovers come from
  // processes that are gone.
  for (const char* name : {".Vernaco.download-999999", ".Vernaco.update-12", ".Vernaco.old-3"}) {
    fs::create_directories(parent / name / "lib");
    // A file two levels down means the folders can't be removed as empty ones; their contents have
    // to go first.
    spit(parent / name / "lib" / "part", "half");
  }
  const fs::path held = parent / ".Vernaco.download-77";
  fs::create_directories(held);
  // The returned descriptor is what holds the folder, and closing it further down gives the folder
  // up.
  const int hold = update::hold_folder(held);
  ASSERT_GE(hold, 0);
  // Each name is kept for a different reason: 77 is held, x1 is not a number, .Other belongs to
  // another program, Vernaco is the program folder, and Vernaco.update-5 lacks the leading dot.
  const std::vector<std::string> kept_names = {".Vernaco.download-77", ".Vernaco.download-x1", ".Other.update-5",
                                               "Vernaco", "Vernaco.update-5"};
  for (const auto& n : kept_names) fs::create_directories(parent / n);
  update::clear_update_leftovers(app);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(parent)) names.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so both lists are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  std::vector<std::string> want = kept_names;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
  ::close(hold);
  // The same call now removes the folder it spared before, so it was the hold, and not its name,
  // that kept it.
  update::clear_update_leftovers(app);
  EXPECT_FALSE(fs::exists(held));
}

// Too large a package is refused as soon as its length is announced,
// before any of it is read (the body here would never end).
TEST_F(Updates, APackageOverTheLimitIsRefusedAtOnce) {
  ShortStall short_stall;
  const std::string bytes = package("1.0.5");
  offer("1.0.5", bytes, sign_as(bytes, "1.0.5"));
  // Lies between the 100 bytes sent and the 164 announced, so the bytes that arrive could never
  // exceed it; only the announced length can.
  cfg.max_package_bytes = 120;
  Scripted stalled;
  stalled.body = bytes.substr(0, 100);  // announced as 164 bytes
  stalled.content_type = "application/octet-stream";
  stalled.stall = Scripted::Stall::Body;
  stalled.times = 1;
  service.script("GET", "/v1/update-package", stalled);
  auto found = update::check(cfg, "1.0.4");
  ASSERT_TRUE(found && found->has_value());
  std::uint64_t received = 0;
  update::Progress progress;
  progress.chunk = [&](std::uint64_t n) { received += n; };
  auto got = update::download(cfg, **found, app, &progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "The update is larger than this program accepts.");
  // No chunk was reported, so the refusal came before any of the body was passed on.
  EXPECT_EQ(received, 0u);
  expect_only_program_folder();
  // The real package, a little over the limit.
  cfg.max_package_bytes = bytes.size() - 1;
  // The scripted reply was good for one request, so this one reaches the real package, one byte
  // over the limit.
  auto over = update::download(cfg, **found, app);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "The update is larger than this program accepts.");
  // The limit is inclusive: a package of exactly this size is accepted.
  cfg.max_package_bytes = bytes.size();
  EXPECT_TRUE(update::download(cfg, **found, app));
}

// What went wrong, in the program's words, not the network library's.
TEST_F(Updates, TransferFailuresSayWhatHappened) {
  const std::string bytes = package("1.0.5");
  offer("1.0.5", bytes, sign_as(bytes, "1.0.5"));
  auto found = update::check(cfg, "1.0.4");
  ASSERT_TRUE(found && found->has_value());

  update::Config closed = cfg;
  // Nothing listens on this port, so the connection itself fails.
  closed.endpoint = "http://127.0.0.1:" + std::to_string(CloudService::closed_port()) + "/v1/update";
  auto unreachable = update::check(closed, "1.0.4");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "The update server could not be reached. Check your internet connection.");

  update::Config plain = cfg;
  // The port is the service's own, so the connection opens, but the service answers in plain HTTP
  // and the TLS handshake fails. That must read differently from a server that can't be reached.
  plain.endpoint = "https://127.0.0.1:" + std::to_string(service.port()) + "/v1/update/x/1.0.4";
  auto insecure = update::check(plain, "1.0.4");
  ASSERT_FALSE(insecure);
  EXPECT_EQ(insecure.error(), "No secure connection to the update server could be made.");

  Scripted cut;
  cut.body = bytes.substr(0, 100);
  cut.content_type = "application/octet-stream";
  cut.stall = Scripted::Stall::Body;
  cut.times = 1;
  service.script("GET", "/v1/update-package", cut);
  std::optional<Result<update::Package>> got;
  std::thread t([&] { got.emplace(update::download(cfg, **found, app)); });
  // Waits until the service has logged the request. Releasing the stall any earlier could come
  // before there is a stalled reply to release.
  for (int i = 0; i < 60'000 && service.requests_to("/v1/update-package").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  service.release_stalls();  // the connection closes with the body unfinished
  t.join();
  ASSERT_TRUE(got && !*got);
  // The connection closed with bytes still owed, which is reported differently from a server that
  // falls silent.
  EXPECT_EQ((*got).error(), "The download of the update was cut short. Try again later.");
  expect_only_program_folder();
}

TEST_F(Updates, BothSignatureFormsOfMinisignVerify) {
  const std::string bytes = package("1.0.5");
  // cfg.pubkey is the Base64 of the whole key file; below, the same file is parsed as plain text
  // and must give the same key.
  auto key = update::parse_public_key(cfg.pubkey);
  ASSERT_TRUE(key) << key.error();
  // The key file as it stands, and its key line alone, read the same.
  auto from_file = update::parse_public_key(slurp(root / "good.pub"));
  ASSERT_TRUE(from_file);
  EXPECT_EQ(from_file->key, key->key);
  // The legacy form Ed signs the file's bytes, while ED signs a hash of them, so prehashed must be
  // the opposite of legacy.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    const std::string text = sign(bytes, "good", legacy);
    // The signature file is accepted as plain text and as Base64, the form in which offers carry
    // it.
    for (const std::string& form : {text, base64_encode(text)}) {
      auto sig = update::parse_signature(form);
      ASSERT_TRUE(sig) << sig.error();
      EXPECT_EQ(sig->prehashed, !legacy);
      EXPECT_EQ(sig->trusted_comment, "vernaco test");
      EXPECT_TRUE(update::verify(*key, *sig, bytes));
      // A changed trusted comment breaks the global signature.
      auto forged = *sig;
      // The bytes and their own signature still match, so the failure can come only from the
      // second signature, which covers the comment.
      forged.trusted_comment = "vernaco test, edited";
      auto st = update::verify(*key, forged, bytes);
      ASSERT_FALSE(st);
      EXPECT_NE(st.error().find("signed comment"), std::string::npos);
    }
  }
  // A build without a key installs nothing.
  update::Config keyless = cfg;
  // The signature and the bytes belong together here; the missing key alone must cause the
  // refusal.
  keyless.pubkey.clear();
  EXPECT_FALSE(update::verify_package(keyless, sign(bytes), bytes));
}

TEST_F(Updates, RedirectsStayWithinTheOrigin) {
  const std::string bytes = package("1.0.5");
  offer("1.0.5", bytes, sign_as(bytes, "1.0.5"));
  const std::string path = "/v1/update/" + update::os_name() + "-" + update::arch_name() + "/1.0.4";
  struct Case {
    std::string location;
    bool followed;
  };
  // The same scheme, host and port is followed. localhost counts as another host although it can
  // lead to the same service, the closed port differs in port alone, and the last differs in
  // scheme and host, under a name reserved never to resolve.
  const Case cases[] = {
      {service.url() + path, true},
      {"http://localhost:" + std::to_string(service.port()) + path, false},
      {"http://127.0.0.1:" + std::to_string(CloudService::closed_port()) + path, false},
      {"https://example.invalid" + path, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    // The first case really requests path, so without a fresh log the later ones would find that
    // request and fail their last check.
    service.clear_scripts();
    service.clear_log();
    Scripted s;
    s.status = 302;
    s.body = "";
    s.content_type = "text/plain";
    s.times = 1;
    s.headers["Location"] = c.location;
    service.script("GET", "/v1/update/redirected", s);
    update::Config redirected = cfg;
    redirected.endpoint = service.url() + "/v1/update/redirected";
    auto found = update::check(redirected, "1.0.4");
    if (c.followed) {
      ASSERT_TRUE(found) << found.error();
      EXPECT_TRUE(found->has_value());
    } else {
      ASSERT_FALSE(found);
      // The message speaks of the address, not of a failed connection, so the target was turned
      // down instead of tried.
      EXPECT_NE(found.error().find("another address"), std::string::npos) << found.error();
      EXPECT_TRUE(service.requests_to(path).empty());
    }
  }
}

TEST(UpdateAddresses, OnlySecureOrLoopbackWhenAllowed) {
  struct Case {
    const char* url;
    bool loopback_allowed;
    bool ok;
  };
  const Case cases[] = {
      {"https://cloud.vernaco.app/v1/update/linux-x86_64/1.0.4", false, true},
      {"http://cloud.vernaco.app/v1/update", true, false},
      {"http://127.0.0.1:8080/v1/update", false, false},
      {"http://127.0.0.1:8080/v1/update", true, true},
      {"http://localhost:8080/v1/update", true, false},
      {"file:///etc/passwd", true, false},
      {"ftp://127.0.0.1/x", true, false},
      {"not an address", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<bool>(update::address_allowed(c.url, {c.loopback_allowed, 0, 1000})), c.ok) << c.url;
  // Checks the substitution alone, with no server involved.
  EXPECT_EQ(update::fill_endpoint("https://h/v1/update/{{target}}-{{arch}}/{{current_version}}", "1.0.4"),
            "https://h/v1/update/" + update::os_name() + "-" + update::arch_name() + "/1.0.4");
}

}  // namespace

}  // namespace updater_test
