#pragma once
// The managed state objects, one per type, registered at start in this
// order. A module that owns one names its type here (an include and a
// using-declaration); the others are empty placeholders until their module
// exists, so start-up keeps one list.
#include "cloud/session.hpp"
#include "commands/downloads.hpp"

namespace vernaco {

using CityDownloadState = commands::downloads::CityDownloadState;
struct DictationState {};
struct TtsState {};
struct AudiobookState {};
using CloudState = cloud::session::CloudState;

}  // namespace vernaco
