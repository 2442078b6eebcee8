/*
 * Makes an MP4 by running ffmpeg as a child process and feeding it pictures through a socket, with
 * the narration read from a temporary file. The commands go in order: audio stores the narration,
 * start launches the encoder, frame calls write the pictures, and finish or cancel ends the job.
 * Narration, job and encoder id are shared globals, each with its own mutex, while a detached
 * thread gathers the encoder's error text for failure messages. Output grows in a part file beside
 * the destination and takes its name only after success.
 */
#include "commands/speech/video_encode.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/speech/install_dirs.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/utf8.hpp"
#include "ipc/modules.hpp"

extern char** environ;

namespace vernaco::commands::video {

namespace {

namespace fsys = std::filesystem;

constexpr std::size_t kErrorCap = 1500;
constexpr std::string_view kNotMade = "The video isn't being made.";

// Shared between the job and its detached reader thread, so the thread may outlive the job; mu
// guards the other fields.
struct ErrorText {
  std::mutex mu;
  std::condition_variable ended_cv;
  bool ended = false;
  std::string text;
};

struct Audio {
  fsys::path path;
  std::uint32_t rate = 0;
};

// Owns the process and the descriptor without a destructor, so a job taken out of g_job has to go
// through finish or end_job, or the child is never reaped.
struct Job {
  fsys::path part;
  fsys::path final_path;
  fsys::path narration;
  std::shared_ptr<ErrorText> errors;
  pid_t pid = -1;
  int input = -1;  // our end of the encoder's standard input

  void close_input() {
    if (input >= 0) ::close(input);
    input = -1;
  }
};

std::mutex g_audio_mu;
std::optional<Audio> g_audio;
std::mutex g_job_mu;
std::optional<Job> g_job;
// The live encoder's id, kept apart from the job so cancel can kill it
// without waiting for a frame write that holds the job. It is cleared
// before the process is reaped, so a killed id is never a reused one.
std::mutex g_pid_mu;
pid_t g_pid = 0;

void set_pid(pid_t pid) {
  std::lock_guard l(g_pid_mu);
  g_pid = pid;
}

void kill_running() {
  std::lock_guard l(g_pid_mu);
  // kill with id 0 would signal our own process group, hence the test.
  if (g_pid > 0) ::kill(g_pid, SIGKILL);
}

Result<int> wait_for(pid_t pid) {
  set_pid(0);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  // An exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137, so a killed encoder never
  // counts as success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void remove_quietly(const fsys::path& p) {
  std::error_code ec;
  if (!p.empty()) fsys::remove(p, ec);
}

void clean_up_audio() {
  std::lock_guard l(g_audio_mu);
  if (g_audio) remove_quietly(g_audio->path);
  g_audio.reset();
}

// Ends a job as cancel does: input closed, process killed and reaped, part
// file removed. Narration is the caller's business.
void end_job(Job& job) {
  job.close_input();
  if (job.pid > 0) {
    {
      std::lock_guard l(g_pid_mu);
      if (g_pid == job.pid) ::kill(job.pid, SIGKILL);
    }
    (void)wait_for(job.pid);
    job.pid = -1;
  }
  remove_quietly(job.part);
}

std::string error_text(const Job& job) {
  std::lock_guard l(job.errors->mu);
  return trim_ascii(job.errors->text);
}

// Reads to the end even though only the tail is kept, because a full pipe would block the encoder.
// It owns fd and locks the text only while adding to it.
void read_errors(int fd, std::shared_ptr<ErrorText> out) {
  char buf[2048];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard l(out->mu);
    out->text += lossy_utf8(std::string_view(buf, static_cast<std::size_t>(n)), Lossy::MaximalSubpart);
    keep_tail(out->text);
  }
  ::close(fd);
  std::lock_guard l(out->mu);
  out->ended = true;
  out->ended_cv.notify_all();
}

// Once the encoder has exited its error output ends too; the reader gets a
// moment to take the last lines, so the message is the whole story. (A
// child of the encoder holding the pipe open only costs the wait.)
void await_reader(const Job& job) {
  std::unique_lock l(job.errors->mu);
  job.errors->ended_cv.wait_for(l, std::chrono::seconds(2), [&] { return job.errors->ended; });
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (auto& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

// Starts `program` with the arguments; the given descriptors become its
// standard input, output and error (-1: /dev/null).
Result<pid_t> spawn(const fsys::path& program, std::vector<std::string> args, int in, int out, int err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const int fds[3] = {in, out, err};
  for (int i = 0; i < 3; ++i) {
    if (fds[i] >= 0) posix_spawn_file_actions_adddup2(&fa, fds[i], i);
    else posix_spawn_file_actions_addopen(&fa, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  args.insert(args.begin(), program.string());
  auto argv = argv_of(args);
  pid_t pid = 0;
  const bool bare = !program.has_parent_path();
  const int rc = bare ? posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ)
                      : posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return fail(os_error_text(rc));
  return pid;
}

fsys::path absolute_of(const std::string& path) {
  std::error_code ec;
  fsys::path p = fsys::absolute(fsys::path(path), ec);
  return ec ? fsys::path(path) : p.lexically_normal();
}

// ---- commands --------------------------------------------------------------

Result<bool> video_encoder_available(AppHandle& app) { return ffmpeg_path(app).has_value(); }

Status video_encode_audio(ipc::RawRequest req) {
  const auto header = req.header("x-rate");
  const auto rate = header ? parse_rate(*header) : std::nullopt;
  if (!rate) return fail("Missing sample rate.");
  if (!req.payload.is_raw) return fail("Expected raw bytes.");
  clean_up_audio();
  std::error_code ec;
  const fsys::path tmp = fsys::temp_directory_path(ec);
  if (ec) return fail(os_error_text(ec));
  const fsys::path file = tmp / ("vernaco-narration-" + uuid_v4() + ".pcm");
  // Made afresh and private: never an existing file or another user's link.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  if (auto w = write_all_text(fd, req.payload.bytes); !w) {
    ::close(fd);
    remove_quietly(file);
    return w;
  }
  // A write error may show up only at close. EINTR is let through because Linux has already
  // released the descriptor.
  if (::close(fd) != 0 && errno != EINTR) {
    const int e = errno;
    remove_quietly(file);
    return fail(os_error_text(e));
  }
  // Recorded only once the whole file is written, so start can't pick up half a narration.
  std::lock_guard l(g_audio_mu);
  g_audio = Audio{file, *rate};
  return {};
}

Status video_encode_start(AppHandle& app, std::string path, std::uint32_t fps) {
  const auto program = ffmpeg_path(app);
  if (!program) return fail("The video encoder is missing from this installation of Vernaco.");
  Audio audio;
  {
    std::lock_guard l(g_audio_mu);
    if (!g_audio) return fail("The narration hasn't been sent yet.");
    audio = *g_audio;
  }
  const fsys::path final_path = absolute_of(path);
  // "/v/clip.mp4" is written as "/v/clip.mp4.part", in the same folder so that the final rename
  // stays on one file system. A path ending in a slash has no name and gets "video.part".
  std::string name = final_path.filename().string();
  if (name.empty() || !is_valid_utf8(name)) name = "video";
  const fsys::path part = final_path.parent_path() / (name + ".part");

  // Two encoders never write one file: the export being replaced ends first.
  {
    std::optional<Job> old;
    {
      std::lock_guard l(g_job_mu);
      old = std::move(g_job);
      // Moving from an optional leaves it holding a moved-from job, so it is emptied by hand; the
      // old job is then ended outside the lock.
      g_job.reset();
    }
    if (old) end_job(*old);
  }

  int in[2], err[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
    return fail("Couldn't start the video encoder: " + os_error_text(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(in[0]), ::close(in[1]);
    return fail("Couldn't start the video encoder: " + os_error_text(e));
  }
  // Our copies of the encoder's two ends are closed right after this. With err[1] still open here
  // the reader would never see the end, and with in[1] open a write would not fail when the
  // encoder dies.
  auto pid = spawn(*program, encoder_args(fps, audio.rate, audio.path, part), in[1], -1, err[1]);
  ::close(in[1]);
  ::close(err[1]);
  if (!pid) {
    ::close(in[0]), ::close(err[0]);
    return fail("Couldn't start the video encoder: " + pid.error());
  }
  // Only the encoder reads its input: our end only writes.
  ::shutdown(in[0], SHUT_RD);
  auto errors = std::make_shared<ErrorText>();
  std::thread(read_errors, err[0], errors).detach();

  std::lock_guard l(g_job_mu);
  if (g_job) end_job(*g_job);  // another start came in meanwhile
  // Has to follow end_job, whose wait sets the recorded id to 0; the other way round cancel
  // couldn't find the new encoder.
  set_pid(*pid);
  g_job = Job{part, final_path, audio.path, std::move(errors), *pid, in[0]};
  return {};
}

Status video_encode_frame(ipc::RawRequest req) {
  if (!req.payload.is_raw) return fail("Expected raw bytes.");
  // Held for the whole write, so two frames can't mix their bytes.
  std::lock_guard l(g_job_mu);
  if (!g_job || g_job->input < 0) return fail(std::string(kNotMade));
  if (auto w = write_all_text(g_job->input, req.payload.bytes, Descriptor::Socket); !w) {
    std::string said = error_text(*g_job);
    if (!said.empty()) return fail(said);
    return fail("The video encoder stopped: " + w.error());
  }
  return {};
}

Status video_encode_finish() {
  std::optional<Job> taken;
  {
    std::lock_guard l(g_job_mu);
    taken = std::move(g_job);
    g_job.reset();
  }
  if (!taken) return fail(std::string(kNotMade));
  Job& job = *taken;
  // Must come before the wait: ffmpeg completes the file when its input ends, and would otherwise
  // go on waiting for more frames.
  job.close_input();
  auto status = wait_for(job.pid);
  if (!status) return fail(status.error());
  // The encoder reads the narration by path, so the file goes only after it has exited.
  clean_up_audio();
  if (*status != 0) {
    remove_quietly(job.part);
    await_reader(job);
    std::string said = error_text(job);
    return fail(said.empty() ? std::string("The video encoder failed.") : said);
  }
  // One rename replaces the destination, so it is the old video or the new
  // one at every moment.
  std::error_code ec;
  fsys::rename(job.part, job.final_path, ec);
  if (ec) {
    remove_quietly(job.part);
    return fail(os_error_text(ec));
  }
  return {};
}

Status video_encode_cancel() {
  // Comes before the job lock, which a frame may hold while blocked on a full socket; the
  // encoder's death makes that write fail and frees the lock.
  kill_running();
  {
    std::lock_guard l(g_job_mu);
    if (g_job) {
      end_job(*g_job);
      remove_quietly(g_job->narration);
      g_job.reset();
    }
  }
  clean_up_audio();
  return {};
}

const ipc::ModuleRegistrar video_encode_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("video_encoder_available", Mode::Blocking, &video_encoder_available, App{}));
  t.push_back(command("video_encode_audio", Mode::Async, &video_encode_audio, Raw{}));
  t.push_back(command("video_encode_start", Mode::Async, &video_encode_start, App{}, Arg<std::string>("path"),
                      Arg<std::uint32_t>("fps")));
  t.push_back(command("video_encode_frame", Mode::Async, &video_encode_frame, Raw{}));
  t.push_back(command("video_encode_finish", Mode::Async, &video_encode_finish));
  t.push_back(command("video_encode_cancel", Mode::Blocking, &video_encode_cancel));
});

}  // namespace

// Installed copies are tried first, beside the program and then in the resource folders. Failing
// those, "ffmpeg -version" must run and exit with 0, and the bare name returned makes spawn search
// PATH again.
std::optional<fsys::path> ffmpeg_path(AppHandle& app) {
  std::vector<fsys::path> folders;
  std::error_code ec;
  const fsys::path exe = fsys::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) folders.push_back(exe.parent_path() / "ffmpeg");
  if (auto res = app.resource_dir()) {
    folders.push_back(*res / "ffmpeg");
    folders.push_back(*res / "resources" / "ffmpeg");
  }
  if (auto dev = speech::development_root()) folders.push_back(*dev / "resources" / "ffmpeg");
  for (const auto& f : folders)
    if (speech::is_file(f / "ffmpeg")) return f / "ffmpeg";
  auto pid = spawn("ffmpeg", {"-version"}, -1, -1, -1);
  if (!pid) return std::nullopt;
  int status = 0;
  // Not wait_for: that clears g_pid, and an encoder already running would be lost to cancel.
  while (::waitpid(*pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return fsys::path("ffmpeg");
  return std::nullopt;
}

// Takes up to ten digits, plus sign optional, so "+44100" gives 44100. Ten digits stay far below
// the 64-bit limit, and the check at the end refuses 4294967296 while 4294967295 passes.
std::optional<std::uint32_t> parse_rate(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return std::nullopt;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Order matters to ffmpeg: options before an -i describe that input, those after the last one the
// output. The mp4 format is named because ".part" tells it nothing, and "file:" keeps a colon in a
// name from being read as a protocol.
std::vector<std::string> encoder_args(std::uint32_t fps, std::uint32_t rate, const fsys::path& narration,
                                      const fsys::path& part) {
  return {"-y", "-hide_banner", "-loglevel", "error", "-f", "image2pipe", "-framerate", std::to_string(fps),
          "-c:v", "mjpeg", "-i", "-", "-f", "s16le", "-ar", std::to_string(rate), "-ac", "1", "-i",
          "file:" + absolute_of(narration.string()).string(), "-c:v", "libx264", "-preset", "veryfast", "-crf", "22",
          "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-c:a", "aac", "-b:a", "160k", "-shortest", "-f", "mp4",
          "file:" + absolute_of(part.string()).string()};
}

// Of 1600 bytes the first 100 go. The cut moves on past UTF-8 continuation bytes (10xxxxxx), so
// the text never starts inside a character.
void keep_tail(std::string& text) {
  if (text.size() <= kErrorCap) return;
  std::size_t cut = text.size() - kErrorCap;
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  text.erase(0, cut);
}

int running_encoder_pid() {
  std::lock_guard l(g_pid_mu);
  return g_pid;
}

}  // namespace vernaco::commands::video
