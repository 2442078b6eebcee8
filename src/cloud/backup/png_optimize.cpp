#include "cloud/backup/png_optimize.hpp"

namespace vernaco::cloud::backup {

// Not built yet: every picture is stored as it is.
std::optional<std::string> optimize_png(std::string_view) { return std::nullopt; }

}  // namespace vernaco::cloud::backup
