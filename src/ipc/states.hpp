#pragma once
// The managed state objects, one per type, registered at start in this
// order. A module that owns one names its type here (an include and a
// using-declaration); the others are empty placeholders until their module
// exists, so start-up keeps one list.
#include "commands/downloads.hpp"
#include "commands/speech/tts.hpp"

namespace vernaco {

using CityDownloadState = commands::downloads::CityDownloadState;
struct DictationState {};
using TtsState = commands::tts::TtsState;
struct AudiobookState {};
struct CloudState {};

}  // namespace vernaco
