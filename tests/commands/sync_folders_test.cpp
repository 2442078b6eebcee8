// Cloud-storage folder detection over a made-up home folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "commands/sync_folders.hpp"
#include "test_app.hpp"

namespace vernaco::testing::sync_folders_test {
namespace {

namespace bk = commands::backup;

// Sets one environment variable for as long as the object lives. The destructor puts back the
// value it found, or unsets the variable if there was none, so a variable that was missing does
// not end up present but empty.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    // Copied into a string before setenv, since the pointer from getenv may not survive a change
    // to the environment.
    if (const char* v = getenv(name)) old_ = v;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Removes these variables so that the real folders of the machine running the test cannot join the
// results. It must be declared before any EnvVar: destructors run in reverse, so the EnvVars unset
// theirs first and the real values come back last.
class ClearEnv {
 public:
  ClearEnv() {
    for (const char* n : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial", "APPDATA", "LOCALAPPDATA"}) {
      if (const char* v = getenv(n)) saved_.emplace_back(n, v);
      unsetenv(n);
    }
  }
  ~ClearEnv() {
    for (auto& [n, v] : saved_) setenv(n.c_str(), v.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

std::vector<std::string> render(const std::vector<bk::SyncFolder>& v, const fs::path& home) {
  std::vector<std::string> out;
  for (const auto& f : v) {
    std::string p = f.path;
    if (p.starts_with(home.string())) p = "~" + p.substr(home.string().size());
    out.push_back(f.kind + "|" + f.label + "|" + p);
  }
  return out;
}

TEST(SyncFolders, ProbesInOrderOncePerFolder) {
  ClearEnv clear;
  TempDir t;
  const fs::path home = t.path();
  EXPECT_TRUE(bk::detect_sync_folders(home).empty());
  for (const char* d : {"OneDrive", "Dropbox", "My Drive", "Nextcloud", "Sync", "Library/CloudStorage/GoogleDrive-a/My Drive",
                        "Library/CloudStorage/GoogleDrive-b", "Library/CloudStorage/Dropbox-x", "dbx/personal", "dbx/work",
                        "onedrive"})
    fs::create_directories(home / d);
  // Plain files under names that would match as folders; neither may appear in the results.
  spit(home / "OneDrive - Work", "a plain file");
  spit(home / "MEGA", "a plain file");
  spit(home / ".dropbox/info.json",
       "{\"personal\":{\"path\":\"" + (home / "dbx/personal").string() + "\"},\"business\":{\"path\":\"" +
           (home / "dbx/work").string() + "\"}}");
  fs::create_directories(home / "appdata/Dropbox");
  // The personal path differs from the one in the other info.json only in case. The expected list
  // holds DBX/PERSONAL but not dbx/personal, so this file is read first and the later spelling
  // counts as the same folder. The business path 5 is not a string and adds nothing.
  spit(home / "appdata/Dropbox/info.json", "{\"personal\":{\"path\":\"" + (home / "DBX/PERSONAL").string() + "\"},\"business\":{\"path\":5}}");
  fs::create_directories(home / "DBX/PERSONAL");
  EnvVar od("OneDrive", (home / "OneDrive").string());
  EnvVar app("APPDATA", (home / "appdata").string());
  auto found = render(bk::detect_sync_folders(home), home);
  const std::vector<std::string> want = {
      "onedrive|OneDrive|~/OneDrive",
      "dropbox|Dropbox|~/DBX/PERSONAL",
      "dropbox|Dropbox|~/dbx/work",
      "dropbox|Dropbox|~/Dropbox",
      "googledrive|Google Drive|~/My Drive",
  };
  ASSERT_GE(found.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(found.begin(), found.begin() + 5), want);
  // The CloudStorage entries come in listing order; compare as a set.
  std::vector<std::string> rest(found.begin() + 5, found.end() - 2);
  std::sort(rest.begin(), rest.end());
  // GoogleDrive-a is reported through its My Drive subfolder; GoogleDrive-b has none and is
  // reported as itself.
  EXPECT_EQ(rest, (std::vector<std::string>{"dropbox|Dropbox|~/Library/CloudStorage/Dropbox-x",
                                            "googledrive|Google Drive|~/Library/CloudStorage/GoogleDrive-a/My Drive",
                                            "googledrive|Google Drive|~/Library/CloudStorage/GoogleDrive-b"}));
  EXPECT_EQ(std::vector<std::string>(found.end() - 2, found.end()),
            (std::vector<std::string>{"other|Nextcloud|~/Nextcloud", "other|Sync|~/Sync"}));
  EXPECT_EQ(bk::dropbox_paths(json::Json::parse("[1]")).size(), 0u);
}

}  // namespace
}  // namespace vernaco::testing::sync_folders_test
