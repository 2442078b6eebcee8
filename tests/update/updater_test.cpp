// Updates end to end against the test service: key pairs and signatures
// made by the real minisign program, packages made by tar, installed into a
// program folder whose program reports its version.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cloud_service.hpp"
#include "core/base64.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"
#include "update/updater.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vernaco;
using vernaco::testing::CloudService;
using vernaco::testing::Scripted;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// The output of a command, without the final newline.
std::string output_of(const std::string& cmd) {
  std::string out;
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
  spit(dir / "vernaco", "#!/bin/sh\necho " + version + "\n");
  fs::permissions(dir / "vernaco", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  spit(dir / "share" / "notes.txt", "version " + version + "\n");
}

class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sh("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    char tmpl[] = "/tmp/vernaco-update-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    for (const char* k : {"good", "other"})
      ASSERT_EQ(sh("minisign -G -W -p " + q(root / (std::string(k) + ".pub")) + " -s " +
                   q(root / (std::string(k) + ".sec")) + " >/dev/null"),
                0);
    app = root / "install" / "Vernaco";
    make_program(app, "1.0.4");
    cfg.endpoint = service.url() + "/v1/update/{{target}}-{{arch}}/{{current_version}}";
    cfg.pubkey = base64_encode(slurp(root / "good.pub"));
    cfg.allow_loopback_http = true;
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }

  // A tar.gz of a new version's folder.
  std::string package(const std::string& version) {
    fs::path dir = root / ("build-" + version);
    make_program(dir, version);
    fs::path out = root / ("pkg-" + version + ".tar.gz");
    EXPECT_EQ(sh("tar czf " + q(out) + " -C " + q(dir) + " ."), 0);
    return slurp(out);
  }

  // A tar.gz holding one file under a name of the test's choosing (or a link).
  std::string crafted(const std::string& name, const std::string& link_target = "") {
    fs::path out = root / "crafted.tar.gz";
    std::string py =
        "import tarfile,io,sys\n"
        "t=tarfile.open(sys.argv[1],'w:gz')\n"
        "i=tarfile.TarInfo('vernaco'); d=b'#!/bin/sh\\necho 9.9.9\\n'; i.size=len(d); i.mode=0o755\n"
        "t.addfile(i,io.BytesIO(d))\n"
        "i=tarfile.TarInfo(sys.argv[2])\n"
        "if len(sys.argv)>3 and sys.argv[3]:\n"
        "  i.type=tarfile.SYMTYPE; i.linkname=sys.argv[3]; t.addfile(i)\n"
        "else:\n"
        "  d=b'evil'; i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
        "t.close()\n";
    spit(root / "craft.py", py);
    EXPECT_EQ(sh("python3 " + q(root / "craft.py") + " " + q(out) + " '" + name + "' '" + link_target + "'"), 0);
    return slurp(out);
  }

  // The signature file's text for `bytes`, made with the named key.
  std::string sign(const std::string& bytes, const std::string& key = "good", bool legacy = false) {
    fs::path f = root / "to-sign.bin";
    spit(f, bytes);
    fs::remove(root / "to-sign.bin.minisig");
    EXPECT_EQ(sh(std::string("minisign -S -W ") + (legacy ? "-l " : "") + "-s " + q(root / (key + ".sec")) +
                 " -m " + q(f) + " -t 'vernaco test' >/dev/null"),
              0);
    return slurp(root / "to-sign.bin.minisig");
  }

  void offer(const std::string& version, const std::string& bytes, const std::string& signature) {
    httplib::Client c("127.0.0.1", service.port());
    nlohmann::json body{{"version", version},
                        {"notes", "Better chapters."},
                        {"package", base64_encode(bytes)},
                        {"signature", base64_encode(signature)}};
    auto res = c.Post("/_test/update", body.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
  }

  std::string running_version() { return output_of(q(app / "vernaco")); }

  // Nothing but the program folder exists beside it.
  void expect_only_program_folder() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(app.parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Vernaco"});
  }

  CloudService service;
  fs::path root, app;
  update::Config cfg;
};

TEST_F(Updates, AnOfferedUpdateIsDownloadedWithProgressVerifiedAndInstalled) {
  const std::string bytes = package("1.0.5");
  offer("1.0.5", bytes, sign(bytes));

  auto found = update::check(cfg, "1.0.4");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  const auto& release = **found;
  EXPECT_EQ(release.version, "1.0.5");
  EXPECT_EQ(release.current_version, "1.0.4");
  EXPECT_EQ(release.body, "Better chapters.");
  // The three placeholders filled in.
  auto asked = service.requests_to("/v1/update/" + update::os_name() + "-" + update::arch_name() + "/1.0.4");
  EXPECT_EQ(asked.size(), 1u);

  std::uint64_t announced = 0, received = 0;
  int chunks = 0;
  update::Progress progress;
  progress.started = [&](std::uint64_t n) { announced = n; };
  progress.chunk = [&](std::uint64_t n) {
    received += n;
    ++chunks;
  };
  auto downloaded = update::download(cfg, release, &progress);
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(*downloaded, bytes);
  EXPECT_EQ(announced, bytes.size());
  EXPECT_EQ(received, bytes.size());
  EXPECT_GE(chunks, 1);

  auto st = update::install_package(*downloaded, app, "vernaco");
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(running_version(), "1.0.5");
  EXPECT_EQ(slurp(app / "share" / "notes.txt"), "version 1.0.5\n");
  expect_only_program_folder();
}

TEST_F(Updates, NoUpdateWhenNothingNewerIsOffered) {
  struct Case {
    const char* offered;  // empty: nothing on offer
  };
  for (const Case& c : {Case{""}, Case{"1.0.4"}, Case{"1.0.3"}, Case{"1.0.5-beta.1"}}) {
    httplib::Client client("127.0.0.1", service.port());
    client.Post("/_test/update", R"({"clear":true})", "application/json");
    if (*c.offered) {
      const std::string bytes = package("x");
      offer(c.offered, bytes, sign(bytes));
    }
    auto found = update::check(cfg, c.offered == std::string("1.0.5-beta.1") ? "1.0.5" : "1.0.4");
    ASSERT_TRUE(found) << c.offered << ": " << found.error();
    EXPECT_FALSE(found->has_value()) << c.offered;
  }
}

TEST_F(Updates, RefusedPackagesLeaveTheRunningVersionWhole) {
  const std::string good = package("1.0.5");
  std::string tampered = good;
  tampered[tampered.size() / 2] ^= 0x20;
  const std::string other_file = package("1.0.6");
  struct Case {
    const char* name;
    std::string bytes;
    std::string signature;
    const char* message;
  };
  const Case cases[] = {
      {"another key", good, sign(good, "other"), "a key this program does not trust"},
      {"tampered package", tampered, sign(good), "does not match the downloaded file"},
      {"signature of another file", good, sign(other_file), "does not match the downloaded file"},
      {"a name above the folder", crafted("../escaped.txt"), "", "outside the program's folder"},
      {"an absolute name", crafted("/tmp/vernaco-update-escaped.txt"), "", "outside the program's folder"},
      {"a name climbing out midway", crafted("share/../../escaped.txt"), "", "outside the program's folder"},
      {"a link out of the folder", crafted("share/out", "../../.."), "", "outside the program's folder"},
      {"a link to an absolute path", crafted("share/out", "/etc"), "", "outside the program's folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string signature = c.signature.empty() ? sign(c.bytes) : c.signature;
    offer("1.0.5", c.bytes, signature);
    auto found = update::check(cfg, "1.0.4");
    ASSERT_TRUE(found && found->has_value());
    auto downloaded = update::download(cfg, **found);
    Status st = downloaded ? update::install_package(*downloaded, app, "vernaco") : Status(tl::unexpected(downloaded.error()));
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(c.message), std::string::npos) << st.error();
    EXPECT_EQ(running_version(), "1.0.4");
    EXPECT_EQ(slurp(app / "share" / "notes.txt"), "version 1.0.4\n");
    expect_only_program_folder();
    EXPECT_FALSE(fs::exists(app.parent_path().parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/vernaco-update-escaped.txt"));
  }
}

TEST_F(Updates, BothSignatureFormsOfMinisignVerify) {
  const std::string bytes = package("1.0.5");
  auto key = update::parse_public_key(cfg.pubkey);
  ASSERT_TRUE(key) << key.error();
  // The key file as it stands, and its key line alone, read the same.
  auto from_file = update::parse_public_key(slurp(root / "good.pub"));
  ASSERT_TRUE(from_file);
  EXPECT_EQ(from_file->key, key->key);
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    const std::string text = sign(bytes, "good", legacy);
    for (const std::string& form : {text, base64_encode(text)}) {
      auto sig = update::parse_signature(form);
      ASSERT_TRUE(sig) << sig.error();
      EXPECT_EQ(sig->prehashed, !legacy);
      EXPECT_EQ(sig->trusted_comment, "vernaco test");
      EXPECT_TRUE(update::verify(*key, *sig, bytes));
      // A changed trusted comment breaks the global signature.
      auto forged = *sig;
      forged.trusted_comment = "vernaco test, edited";
      auto st = update::verify(*key, forged, bytes);
      ASSERT_FALSE(st);
      EXPECT_NE(st.error().find("signed comment"), std::string::npos);
    }
  }
  // A build without a key installs nothing.
  update::Config keyless = cfg;
  keyless.pubkey.clear();
  EXPECT_FALSE(update::verify_package(keyless, sign(bytes), bytes));
}

TEST_F(Updates, RedirectsStayWithinTheOrigin) {
  const std::string bytes = package("1.0.5");
  offer("1.0.5", bytes, sign(bytes));
  const std::string path = "/v1/update/" + update::os_name() + "-" + update::arch_name() + "/1.0.4";
  struct Case {
    std::string location;
    bool followed;
  };
  const Case cases[] = {
      {service.url() + path, true},
      {"http://localhost:" + std::to_string(service.port()) + path, false},
      {"http://127.0.0.1:" + std::to_string(CloudService::closed_port()) + path, false},
      {"https://example.invalid" + path, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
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
  EXPECT_EQ(update::fill_endpoint("https://h/v1/update/{{target}}-{{arch}}/{{current_version}}", "1.0.4"),
            "https://h/v1/update/" + update::os_name() + "-" + update::arch_name() + "/1.0.4");
}

}  // namespace
