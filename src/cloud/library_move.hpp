#pragma once
// How a book received from elsewhere (an exchange invite, a cloud snapshot)
// enters the library: its finished folder is renamed onto the first free
// book name of its title, never over anything that is there.
#include <filesystem>
#include <string>

#include "cloud/api.hpp"

namespace vernaco::cloud {

// The new folder's name; failures as "error" with the system's text.
api::CloudResult<std::string> move_into_library(const std::filesystem::path& library,
                                                const std::filesystem::path& staged, const std::string& title);

}  // namespace vernaco::cloud
