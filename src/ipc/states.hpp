#pragma once
// The managed state objects, one per type, registered at start in this
// order. Each owning module replaces its placeholder here with its own type
// (an include and a using-declaration), so start-up keeps one list.

#include "commands/downloads.hpp"

namespace vernaco {

using commands::downloads::CityDownloadState;
struct DictationState {};
struct TtsState {};
struct AudiobookState {};
struct CloudState {};

}  // namespace vernaco
