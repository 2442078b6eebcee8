#pragma once
// Root passes every permission check, so a test of a refused read or write
// run as root makes its calls as the unprivileged user "nobody" (65534)
// while this lives. glibc applies the switch to every thread of the process.
#include <sys/types.h>
#include <unistd.h>

namespace vernaco::test {

class AsUnprivileged {
 public:
  AsUnprivileged() {
    if (geteuid() != 0) return;
    switched_ = setegid(kNobody) == 0 && seteuid(kNobody) == 0;
  }
  ~AsUnprivileged() {
    if (!switched_) return;
    (void)!seteuid(0);
    (void)!setegid(0);
  }
  AsUnprivileged(const AsUnprivileged&) = delete;
  AsUnprivileged& operator=(const AsUnprivileged&) = delete;
  bool ok() const { return geteuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool switched_ = false;
};

}  // namespace vernaco::test
