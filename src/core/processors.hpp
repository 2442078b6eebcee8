#pragma once
// How many processors this process may run on: its CPU set (taskset, a
// container's cpuset), not the machine's count. Threads beyond it only add
// buffers and turns.
#include <sched.h>

#include <thread>

namespace vernaco {

inline unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned n = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
  if (n == 0) n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

}  // namespace vernaco
