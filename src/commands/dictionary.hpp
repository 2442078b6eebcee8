#pragma once
// The user's dictionary: one compact JSON array of words in the library root.
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

Result<std::vector<std::string>> read_user_dictionary(AppHandle& app);
Status write_user_dictionary(AppHandle& app, const std::vector<std::string>& words);

}  // namespace vernaco::commands
