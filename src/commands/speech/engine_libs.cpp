/*
 * Binds two engine libraries at run time and hands out tables of their functions. A load call asks
 * its cell, which until a table is stored runs the bind function: open_checked finds and opens the
 * file and checks its version, then find fills each function pointer. The table shares ownership
 * of the open library, so the pointers stay valid while someone holds the table. A failure is not
 * stored, so a later call tries again.
 */
#include "commands/speech/engine_libs.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "commands/speech/install_dirs.hpp"

namespace vernaco::commands::speech {

namespace fs = std::filesystem;

namespace {

struct Messages {
  const char* file;
  const char* missing;
  const char* load;
  const char* no_version;  // prefix before the loader's text; empty: its text alone
  const char* version;
};

constexpr Messages kLame{"libvernaco_lame.so", "The MP3 encoder (vernaco_lame) is missing from this installation of Vernaco.",
                         "Couldn't load the MP3 encoder: ", "The MP3 encoder isn't the right one: ",
                         "The MP3 encoder is a different version than Vernaco expects."};
constexpr Messages kVits{"libvernaco_vits.so",
                         "The fast voice engine (vernaco_vits) is missing from this installation of Vernaco.",
                         "Couldn't load the fast voice engine: ", "",
                         "The fast voice engine is a different version than Vernaco expects."};

std::string loader_error() {
  const char* e = dlerror();
  return e ? e : "unknown loader error";
}

// Opens the first candidate that holds the file and checks its version; the
// library is closed again when anything after opening fails.
Result<std::shared_ptr<void>> open_checked(const std::vector<fs::path>& folders, const Messages& m, const char* version_symbol) {
  fs::path file;
  for (const fs::path& dir : folders) {
    // The first folder with the file decides: if that copy fails to open or has the wrong version,
    // later folders are not tried.
    if (is_file(dir / m.file)) {
      file = dir / m.file;
      break;
    }
  }
  if (file.empty()) return fail(m.missing);
  // Clears any earlier loader error, so the text reported below belongs to this call.
  dlerror();
  void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return fail(m.load + loader_error());
  // From here the handle has an owner, so each early return below closes the library.
  std::shared_ptr<void> lib(handle, [](void* h) { dlclose(h); });
  dlerror();
  auto version = reinterpret_cast<std::int32_t (*)()>(dlsym(handle, version_symbol));
  if (!version) return fail(m.no_version + loader_error());
  if (version() != 1) return fail(m.version);
  return lib;
}

template <class F>
Status find(void* lib, const char* name, F& slot) {
  dlerror();
  // F comes from the slot, whose type is taken from the library's header, so the cast follows the
  // declared signature.
  slot = reinterpret_cast<F>(dlsym(lib, name));
  if (!slot) return fail(loader_error());
  return {};
}

// The process-wide cell: the first table stored is kept for good.
template <class T>
struct Cell {
  std::mutex mu;
  std::shared_ptr<const T> table;

  template <class Bind>
  Result<std::shared_ptr<const T>> get(Bind&& bind) {
    {
      std::lock_guard l(mu);
      if (table) return table;
    }
    // Not under the lock: two first uses may both bind, and both succeed.
    auto made = bind();
    if (!made) return made;
    std::lock_guard l(mu);
    if (!table) table = *made;
    // A thread that lost the race gets its own table, not the stored one. Both work, since each
    // holds its own reference to the library.
    return made;
  }
};

Cell<Lame>& lame_cell() {
  static Cell<Lame> c;
  return c;
}
Cell<Vits>& vits_cell() {
  static Cell<Vits> c;
  return c;
}

}  // namespace

Result<std::shared_ptr<const Lame>> bind_lame(const std::vector<fs::path>& folders) {
  VTRY_ASSIGN(auto lib, open_checked(folders, kLame, "vl_version"));
  auto t = std::make_shared<Lame>();
  VTRY(find(lib.get(), "vl_open", t->open));
  VTRY(find(lib.get(), "vl_encode", t->encode));
  VTRY(find(lib.get(), "vl_flush", t->flush));
  VTRY(find(lib.get(), "vl_close", t->close));
  // Moved last, because the look-ups above still need lib; if one of them fails, lib goes out of
  // scope and the library is closed.
  t->library = std::move(lib);
  return std::shared_ptr<const Lame>(std::move(t));
}

Result<std::shared_ptr<const Vits>> bind_vits(const std::vector<fs::path>& folders) {
  VTRY_ASSIGN(auto lib, open_checked(folders, kVits, "vv_version"));
  auto t = std::make_shared<Vits>();
  VTRY(find(lib.get(), "vv_open", t->open));
  VTRY(find(lib.get(), "vv_run", t->run));
  VTRY(find(lib.get(), "vv_close", t->close));
  t->library = std::move(lib);
  return std::shared_ptr<const Vits>(std::move(t));
}

Result<std::shared_ptr<const Lame>> load_lame(AppHandle& app) {
  return lame_cell().get([&] { return bind_lame(library_candidates(app)); });
}

Result<std::shared_ptr<const Vits>> load_vits(AppHandle& app) {
  return vits_cell().get([&] { return bind_vits(library_candidates(app)); });
}

}  // namespace vernaco::commands::speech
