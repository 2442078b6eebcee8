// The window program: `main` hands over to `run` and does nothing else.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include "commands/staging.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/startup.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"
#include "update/install.hpp"

namespace vernaco::shell {

namespace {

constexpr size_t kContextStack = 8u * 1024u * 1024u;

// Set to "1", makes building the context fail, so tests can watch the
// program give up on a broken build. Off unless set.
constexpr const char* kFailContextEnv = "VERNACO_TEST_FAIL_CONTEXT";

bool fail_context_requested() {
  const char* v = std::getenv(kFailContextEnv);
  return v && std::strcmp(v, "1") == 0;
}

struct ContextJob {
  std::optional<AppContext> ctx;
};

void* build_context_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  try {
    if (fail_context_requested()) throw std::runtime_error("context failure requested");
    job->ctx = build_context();
  } catch (...) {
    job->ctx.reset();
  }
  return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB
// stack and waits for it.
AppContext context_on_own_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t th;
  int rc = pthread_create(&th, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::fflush(stderr);
    std::abort();
  }
  pthread_join(th, nullptr);
  if (!job.ctx) {
    std::fputs("the generated application context panicked during its creation\n", stderr);
    std::fflush(stderr);
    _exit(101);
  }
  return std::move(*job.ctx);
}

gboolean startup_hook(gpointer) {
  std::string error;
  if (!Shell::get().create_main_window(error)) {
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    std::fflush(stderr);
    _exit(1);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void run() {
  Shell& shell = Shell::get();
  {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) shell.program_path = exe.string();
  }
  // The plugins are part of the shell itself (see plugins.cpp); then the
  // managed states, the dispatcher, and the context on its own thread.
  shell.prepare();
  // Before anything touches the library: a second copy on it would lose
  // changes, so a later start hands over to the running one and ends here.
  hold_library_or_exit(*shell.app);
  register_managed_states(*shell.app);
  // What a killed restore, join, save, backup or update left goes, off the
  // main thread: it can be many thousands of files.
  std::thread([app = shell.app.get(), program = shell.program_path] {
    commands::clear_staging_leftovers(*app);
    if (!program.empty()) update::clear_update_leftovers(std::filesystem::path(program).parent_path());
  }).detach();
  auto table = ipc::build_command_table();
  for (auto& c : plugin_commands(shell)) table.push_back(std::move(c));
  shell.dispatcher = std::make_unique<ipc::Dispatcher>(*shell.app, std::move(table));
  shell.ctx = context_on_own_thread();

  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("error while running the application: cannot open display\n", stderr);
    std::fflush(stderr);
    _exit(1);
  }
  g_set_prgname("tamsu-revaro");
  g_set_application_name("Vernaco");
  g_idle_add(startup_hook, nullptr);
  gtk_main();
}

}  // namespace vernaco::shell

int main() {
  vernaco::shell::run();
  // Work still running ends with the process; nothing waits for it.
  std::fflush(stdout);
  _exit(0);
}
