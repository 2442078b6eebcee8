#include "ipc/startup.hpp"

#include <memory>

#include "ipc/states.hpp"

namespace vernaco {

void register_managed_states(AppHandle& app) {
  // Created empty, in this order, before any command can arrive: creating
  // them reads no file and starts no thread.
  app.manage(std::make_shared<CityDownloadState>());
  app.manage(std::make_shared<DictationState>());
  app.manage(std::make_shared<TtsState>());
  app.manage(std::make_shared<AudiobookState>());
  app.manage(std::make_shared<CloudState>());
}

}  // namespace vernaco
