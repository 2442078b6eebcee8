#pragma once
// A real temporary HOME with a Documents folder, the program's dispatcher
// over it, and a record of emitted events.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "ipc/dispatcher.hpp"

namespace vernaco::testing {

namespace fs = std::filesystem;
using json::Json;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class TestApp : public AppHandle {
 public:
  // with_documents=false leaves the XDG settings without a Documents entry.
  explicit TestApp(bool with_documents = true);
  Result<fs::path> documents_dir() override;
  Result<fs::path> app_data_dir() override { return home() / ".local/share/com.pelvo.tamsu-revaro"; }
  Result<fs::path> app_config_dir() override { return home() / ".config/com.pelvo.tamsu-revaro"; }
  Result<fs::path> resource_dir() override { return home() / "resources"; }
  void emit(std::string_view event, const Json& payload) override;

  const fs::path& home() const { return dir_.path(); }
  fs::path documents() const { return home() / "Documents"; }
  fs::path library() const { return documents() / "Tamsu Revaro"; }
  // An empty book folder in the library, as creating a book leaves one;
  // writers fill in its sub-folders but never make the book folder itself.
  fs::path make_book_dir(const std::string& folder) const {
    fs::create_directories(library() / folder);
    return library() / folder;
  }

  std::vector<std::pair<std::string, Json>> events();

 private:
  TempDir dir_;
  bool with_documents_;
  std::mutex mu_;
  std::vector<std::pair<std::string, Json>> events_;
};

struct Reply {
  bool handled = true;
  bool ok = false;
  Json value;         // the reply value, or the failure value
  std::string bytes;  // raw replies
  bool is_bytes = false;
  std::string err_text() const { return value.is_string() ? value.get<std::string>() : json::write_compact(value); }
};

// Sends one request through the real dispatcher and waits for its reply.
class Harness {
 public:
  Harness();
  explicit Harness(bool with_documents);
  TestApp& app() { return app_; }
  Reply call(const std::string& name, const Json& args = Json::object());
  Reply call_raw(const std::string& name, std::string body, ipc::Headers headers = {});
  // Fails the test when the reply is not a success, and returns its value.
  Json ok(const std::string& name, const Json& args = Json::object());
  std::string err(const std::string& name, const Json& args = Json::object());

 private:
  Reply send(ipc::Request r);
  TestApp app_;
  ipc::Dispatcher dispatcher_;
};

std::string slurp(const fs::path& p);
void spit(const fs::path& p, std::string_view bytes);

// JSON text parsed, failing the test (and giving null) when it does not parse.
Json J(std::string_view text);
// Bytes as the JSON array of numbers the interface sends for raw uploads.
Json byte_list(std::string_view bytes);
// Runs the vernaco-invoke program over `input` (request lines) in the app's
// HOME and gives its reply lines.
std::vector<std::string> run_invoke(const TestApp& app, const std::string& input);

}  // namespace vernaco::testing
