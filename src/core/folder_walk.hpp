#pragma once
// The folder walk of backups, their change test and the cloud's book
// bundles: depth first, names in byte order, symbolic links inside the tree
// not followed.
#include <filesystem>
#include <functional>

#include "core/result.hpp"

namespace vernaco {

// Called for every regular file with its absolute path and its path
// relative to the walked folder; an error stops the walk.
using FileVisitor = std::function<Status(const std::filesystem::path& abs, const std::filesystem::path& rel)>;

// A folder that cannot be read stops the walk with "IO error for operation
// on <path>: <system text>", unless errors are ignored (then it adds nothing).
Status walk_files(const std::filesystem::path& dir, const FileVisitor& visit, bool ignore_errors = false);

}  // namespace vernaco
