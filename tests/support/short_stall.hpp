#pragma once
// A stall limit of a few seconds for as long as it lives, so a test of a
// stalled transfer waits seconds instead of the usual minute.
#include "core/transfer.hpp"

namespace vernaco::testing {

class ShortStall {
 public:
  explicit ShortStall(long seconds = 2) { transfer::set_stall_seconds(seconds); }
  ~ShortStall() { transfer::set_stall_seconds(0); }
  ShortStall(const ShortStall&) = delete;
  ShortStall& operator=(const ShortStall&) = delete;
};

}  // namespace vernaco::testing
