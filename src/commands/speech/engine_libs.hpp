#pragma once
// The two engine libraries, bound on first use by file name and symbol
// look-up and then kept for the life of the process. A missing or foreign
// library fails only the speech command that needs it.
#include <filesystem>
#include <memory>
#include <vector>

#include "core/app_handle.hpp"
#include "core/result.hpp"
#include "vernaco_lame/vernaco_lame.h"
#include "vernaco_vits/vernaco_vits.h"

namespace vernaco::commands::speech {

// The MP3 encoder's functions. Shared: the library stays open while any
// holder keeps a reference.
struct Lame {
  decltype(&vl_open) open = nullptr;
  decltype(&vl_encode) encode = nullptr;
  decltype(&vl_flush) flush = nullptr;
  decltype(&vl_close) close = nullptr;
  std::shared_ptr<void> library;
};

// The fast voice runner's functions.
struct Vits {
  decltype(&vv_open) open = nullptr;
  decltype(&vv_run) run = nullptr;
  decltype(&vv_close) close = nullptr;
  std::shared_ptr<void> library;
};

Result<std::shared_ptr<const Lame>> load_lame(AppHandle& app);
Result<std::shared_ptr<const Vits>> load_vits(AppHandle& app);

// One binding attempt over the given folders, without the process-wide
// cell (what load_lame and load_vits do on first use).
Result<std::shared_ptr<const Lame>> bind_lame(const std::vector<std::filesystem::path>& folders);
Result<std::shared_ptr<const Vits>> bind_vits(const std::vector<std::filesystem::path>& folders);

}  // namespace vernaco::commands::speech
