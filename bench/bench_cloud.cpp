// Times one login key derivation at the service's usual parameters against
// the reference `argon2` tool with the same parameters, and how long short
// commands take to answer while logins derive their keys.
//
//   bench_cloud [memoryKib iterations parallelism]   (default 65536 3 1)
//
// Needs the `argon2` program (Debian package argon2) on the PATH.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/crypto.hpp"
#include "cloud_service.hpp"
#include "bench_app.hpp"
#include "core/app_handle.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/startup.hpp"
#include "bench_tools.hpp"

namespace fs = std::filesystem;
using namespace vernaco;
using Clock = std::chrono::steady_clock;

using vernaco::bench::BenchApp;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Needs at least one sample. The twenty samples of the second part give the eleventh smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Where the answer to one command lands. The thread that sent the command and the thread that
// answers it both use it, so the fields are read and written under mu while an answer is awaited.
struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  std::string text;
};

// Turns the dispatcher's reply calls into a filled Waiter. JSON and bytes are treated alike, as
// only the moment of the answer is measured.
class Sink : public ipc::ReplySink {
 public:
  explicit Sink(std::shared_ptr<Waiter> w) : w_(std::move(w)) {}
  void ok_json(std::string s) override { set(true, std::move(s)); }
  void ok_bytes(std::string s) override { set(true, std::move(s)); }
  void fail(std::string s) override { set(false, std::move(s)); }

 private:
  // done is set under the same lock that wait holds while testing it, so the wake-up cannot slip
  // in between the test and the sleep.
  void set(bool ok, std::string s) {
    std::lock_guard lock(w_->mu);
    w_->ok = ok;
    w_->text = std::move(s);
    w_->done = true;
    w_->cv.notify_all();
  }
  std::shared_ptr<Waiter> w_;
};

// Hands the command to the dispatcher and returns the Waiter. The sink and the caller share its
// ownership, so it stays alive whichever of them finishes first.
std::shared_ptr<Waiter> send(ipc::Dispatcher& d, const std::string& name, json::Json args) {
  auto w = std::make_shared<Waiter>();
  ipc::Request r;
  r.name = name;
  r.payload = ipc::Payload::from_json(std::move(args));
  r.reply = std::make_unique<Sink>(w);
  d.handle(std::move(r));
  return w;
}

// The condition is tested before sleeping, so an answer that came before this call returns at
// once.
void wait(const std::shared_ptr<Waiter>& w) {
  std::unique_lock lock(w->mu);
  w->cv.wait(lock, [&] { return w->done; });
}

}  // namespace

int main(int argc, char** argv) {
  if (!vernaco::bench::need_tools("bench_cloud", {"argon2"})) return 2;
  cloud::crypto::KdfParams p{65536, 3, 1};
  // The three numbers are taken only together; with any other count of arguments the defaults
  // stay.
  if (argc == 4) p = {static_cast<std::uint32_t>(std::atoi(argv[1])), static_cast<std::uint32_t>(std::atoi(argv[2])),
                      static_cast<std::uint32_t>(std::atoi(argv[3]))};
  const std::string password = "correct horse battery", salt = "vernaco-salt-16b";
  std::printf("Argon2id m=%u KiB t=%u p=%u\n", p.memory_kib, p.iterations, p.parallelism);

  std::vector<double> ours, tool;
  // The two sides take turns, so a change in the machine's load falls on both.
  for (int i = 0; i < 5; ++i) {
    auto t0 = Clock::now();
    auto keys = cloud::crypto::derive_login_keys(password, salt, p);
    ours.push_back(ms_since(t0));
    if (!keys) return 1;
    // printf writes the password without a line end, which argon2 would otherwise hash as part of
    // it. The password stands in single quotes and the salt in none, so both must stay free of
    // characters the shell would interpret. The tool's time includes starting the shell and the
    // program.
    std::string cmd = "printf '%s' '" + password + "' | argon2 " + salt + " -id -t " + std::to_string(p.iterations) +
                      " -k " + std::to_string(p.memory_kib) + " -p " + std::to_string(p.parallelism) +
                      " -l 32 -r > /dev/null";
    t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "the argon2 tool failed (is the argon2 package installed?)\n");
      return 1;
    }
    tool.push_back(ms_since(t0));
  }
  double a = median(ours), b = median(tool);
  std::printf("  derive_login_keys  median %8.1f ms  min %8.1f ms\n", a, *std::min_element(ours.begin(), ours.end()));
  std::printf("  argon2 tool        median %8.1f ms  min %8.1f ms\n", b, *std::min_element(tool.begin(), tool.end()));
  std::printf("  ratio (ours / tool) %.2f\n", a / b);

  // Short commands while two logins derive their keys.
  testing::CloudService service;
  // Gives the test service the parameters of the first part, so the logins are set up for the same
  // cost as the derivations timed above.
  service.set_kdf(json::Json{{"memoryKib", p.memory_kib}, {"iterations", p.iterations}, {"parallelism", p.parallelism}});
  ::setenv("VERNACO_CLOUD_URL", service.url().c_str(), 1);
  BenchApp app;
  register_managed_states(app);
  ipc::Dispatcher d(app, ipc::build_command_table());
  std::vector<double> blocking, async;
  // Five rounds of four passes give twenty samples for each command.
  for (int round = 0; round < 5; ++round) {
    auto l1 = send(d, "cloud_login", {{"email", "a@example.com"}, {"password", password}});
    auto l2 = send(d, "cloud_login", {{"email", "b@example.com"}, {"password", password}});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the derivations start
    // The commands go one at a time, each answered before the next is sent. A sample shows the
    // effect of the load only while the derivations are still running.
    for (int i = 0; i < 4; ++i) {
      auto t0 = Clock::now();
      wait(send(d, "cloud_remembered", json::Json::object()));
      // The time runs from sending to the answer, and a refusal counts as an answer just like a
      // success.
      blocking.push_back(ms_since(t0));
      t0 = Clock::now();
      wait(send(d, "cloud_resend_code", {{"email", "a@example.com"}}));
      async.push_back(ms_since(t0));
    }
    // Both logins must end before the next round, or their derivations would pile up on top of the
    // new ones.
    wait(l1);
    wait(l2);
  }
  std::printf("while two logins derive:\n");
  std::printf("  cloud_remembered (main thread)  median %6.2f ms  max %6.2f ms\n", median(blocking),
              *std::max_element(blocking.begin(), blocking.end()));
  // The maximum is printed as well, because one long stall would not show in the median.
  std::printf("  cloud_resend_code (task)        median %6.2f ms  max %6.2f ms\n", median(async),
              *std::max_element(async.begin(), async.end()));
  return 0;
}
