/*
 * Gives a benchmark an AppHandle whose folders all lie under one new temporary folder, which lives
 * exactly as long as the object.
 */
#pragma once
// The application the benchmarks run commands against: a fresh HOME in the
// temporary folder with an empty library, removed when it ends.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"

namespace vernaco::bench {

class BenchApp : public AppHandle {
 public:
  BenchApp() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vernaco-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so home_ can only be set afterwards.
    if (!::mkdtemp(tmpl.data())) std::abort();
    home_ = tmpl;
    std::filesystem::create_directories(library());
  }
  ~BenchApp() override {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, since an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(home_, ec);
  }
  // A copy would share home_, and the first of the two to go would delete the other's folder.
  BenchApp(const BenchApp&) = delete;
  BenchApp& operator=(const BenchApp&) = delete;
  Result<std::filesystem::path> documents_dir() override { return home_ / "Documents"; }
  Result<std::filesystem::path> app_data_dir() override { return home_ / ".local/share/com.pelvo.tamsu-revaro"; }
  Result<std::filesystem::path> app_config_dir() override { return home_ / ".config/com.pelvo.tamsu-revaro"; }
  Result<std::filesystem::path> resource_dir() override { return home_ / "resources"; }
  void emit(std::string_view, const json::Json&) override {}
  std::filesystem::path library() const { return home_ / "Documents" / "Tamsu Revaro"; }
  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
};

}  // namespace vernaco::bench
