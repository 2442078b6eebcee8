/*
 * Owns one download on disk from its creation to its removal. create makes the folder and opens
 * the file, the caller writes through the descriptor, and finish swaps that descriptor for a
 * read-only mapping that bytes exposes. Moves hand over the whole set of resources, and release
 * gives them back.
 */
#include "update/package.hpp"

#include "update/install.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <utility>


namespace vernaco::update {

namespace {
constexpr const char* kCannotSave = "The update could not be saved beside the program's folder.";
}

Result<Package> Package::create(const fs::path& program_dir) {
  Package p;
  // For a program folder "app" and process 4711 the name is ".app.download-4711", next to "app".
  p.folder_ = program_dir.parent_path() /
              ("." + program_dir.filename().string() + ".download-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(p.folder_, ec);
  // mkdir fails when the path still exists, so leftovers that could not be removed above end the
  // attempt here instead of being reused.
  if (::mkdir(p.folder_.c_str(), 0700) != 0) {
    // With an empty path the destructor deletes nothing, so a folder this call did not make stays
    // untouched.
    p.folder_.clear();
    return fail(kCannotSave);
  }
  p.hold_ = hold_folder(p.folder_);
  p.file_ = p.folder_ / "package";
  p.fd_ = ::open(p.file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (p.fd_ < 0) return fail(kCannotSave);
  return p;
}

// The source is left with no folder, descriptors or mapping, so its destructor has nothing to
// undo.
Package::Package(Package&& o) noexcept
    : folder_(std::exchange(o.folder_, {})),
      file_(std::exchange(o.file_, {})),
      fd_(std::exchange(o.fd_, -1)),
      hold_(std::exchange(o.hold_, -1)),
      map_(std::exchange(o.map_, nullptr)),
      size_(std::exchange(o.size_, 0)) {}

Package& Package::operator=(Package&& o) noexcept {
  if (this != &o) {
    release();
    folder_ = std::exchange(o.folder_, {});
    file_ = std::exchange(o.file_, {});
    fd_ = std::exchange(o.fd_, -1);
    hold_ = std::exchange(o.hold_, -1);
    map_ = std::exchange(o.map_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

Package::~Package() { release(); }

void Package::release() {
  if (map_) ::munmap(map_, size_);
  if (fd_ >= 0) ::close(fd_);
  map_ = nullptr;
  fd_ = -1;
  if (!folder_.empty()) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    folder_.clear();
  }
  // Closed last, so the hold on the folder lasts until its contents are gone.
  if (hold_ >= 0) ::close(hold_);
  hold_ = -1;
}

Status Package::finish() {
  struct stat sb{};
  if (fd_ < 0 || ::fstat(fd_, &sb) != 0) return fail("The downloaded update could not be read.");
  size_ = static_cast<std::size_t>(sb.st_size);
  // mmap refuses a length of zero, so an empty file stays unmapped and bytes returns an empty
  // view.
  if (size_ > 0) {
    void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (m == MAP_FAILED) {
      size_ = 0;
      return fail("The downloaded update could not be read.");
    }
    map_ = m;
  }
  ::close(fd_);
  fd_ = -1;
  return {};
}

std::string_view Package::bytes() const {
  return map_ ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view();
}

}  // namespace vernaco::update
