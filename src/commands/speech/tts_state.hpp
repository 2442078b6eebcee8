#pragma once
// The managed narration state: the natural voice's engine slot behind its
// lock and the fast voice's state. Its own header, so that the natural voice
// and the narration commands both reach it without reaching each other.
#include <memory>

#include "commands/speech/fast_voice.hpp"
#include "commands/speech/guarded.hpp"

namespace vernaco::commands::narration {

// The loaded model and the voice states read with it.
struct Engine;

// What the narration state keeps behind its lock: a loaded engine or none.
struct EngineSlot {
  EngineSlot();
  ~EngineSlot();
  EngineSlot(EngineSlot&&) noexcept;
  EngineSlot& operator=(EngineSlot&&) noexcept;
  // Drops the model and every cached voice state.
  void unload();
  std::unique_ptr<Engine> engine;
};

}  // namespace vernaco::commands::narration

namespace vernaco::commands::tts {

// The managed narration state.
struct TtsState {
  speech::Guarded<narration::EngineSlot> engine;  // held for a whole natural synthesis
  fast_voice::FastState fast;
};

}  // namespace vernaco::commands::tts
