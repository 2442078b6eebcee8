/*
 * Joins a checked folder name to the library root; whether the book folder itself exists is left
 * to the caller.
 */
#include "core/book_path.hpp"

#include "core/fs_util.hpp"

namespace vernaco {

Result<std::filesystem::path> book_dir(AppHandle& app, std::string_view folderName) {
  if (!is_plain_name(folderName)) return fail(std::string(kInvalidProjectPath));
  auto root = tamsu_root_dir(app);
  if (!root) return root;
  return *root / std::string(folderName);
}

}  // namespace vernaco
