/*
 * Records an audiobook from PCM chunks into one or more WAV or MP3 files, with an optional sample
 * clip. The one session lives behind a lock in AudiobookState: begin creates it, open_file starts
 * each output file, add_speech and add_silence feed append_pcm, and finish takes the session out
 * and closes it. append_pcm sends each chunk to the main Sink and, until the clip is full, to the
 * sample Sink too. Audio is refused until both begin and open_file have succeeded. A Sink buffers
 * its bytes and either patches a WAV header or flushes the encoder when it finishes.
 */
#include "commands/speech/audiobook.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>

#include "commands/speech/mp3.hpp"
#include "commands/speech/narration.hpp"
#include "core/fs_util.hpp"
#include "core/utf8.hpp"
#include "ipc/modules.hpp"
#include "ipc/pool.hpp"

namespace vernaco::commands::audiobook {

namespace {

constexpr std::size_t kBuffer = 8192;
constexpr std::uint32_t kMp3Kbps = 192;
// Silence goes in one second at a time, so no length asked for makes a
// buffer of its size.
constexpr std::uint64_t kSilenceChunkMs = 1000;

// Lowest byte first, as WAV requires: 24000 (0x5DC0) is written as C0 5D 00 00.
void put_u32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_u16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

// Atomic, because set_natural_synth may swap the pointer while add_speech loads it on another
// thread.
std::atomic<NaturalSynth> g_synth{&narration::synthesize_natural};

// Releases the session's sinks unfinished and deletes every file it made.
void abandon(Session& s) {
  // The sinks go first, since releasing one still writes out its buffer and closes its file; the
  // files are deleted after that.
  s.main.reset();
  s.sample.reset();
  for (const auto& f : s.files) {
    std::error_code ec;
    std::filesystem::remove(f, ec);
  }
  s.lame.reset();
}

}  // namespace

std::string wav_header(std::uint32_t data_bytes) {
  std::string h;
  h.reserve(kWavHeader);
  h += "RIFF";
  // The RIFF size counts what follows its own field: 36 header bytes plus the data. With
  // kMaxWavData it comes to 4294967295, the largest 32-bit value, so a larger argument would wrap.
  put_u32(h, 36 + data_bytes);
  h += "WAVEfmt ";
  put_u32(h, 16);
  put_u16(h, 1);
  put_u16(h, 1);
  put_u32(h, kRate);
  // Bytes per second: 24000 samples of 2 bytes each, 48000. The two fields after it are the 2
  // bytes per frame and the 16 bits per sample.
  put_u32(h, kRate * 2);
  put_u16(h, 2);
  put_u16(h, 16);
  h += "data";
  put_u32(h, data_bytes);
  return h;
}

// ---- Sink -----------------------------------------------------------------

Sink::~Sink() { release(); }

// Can run more than once, as finish calls it and the destructor calls it again; the cleared
// members make the second run do nothing. The encoder is closed through the Lame handle, so that
// handle is given up only afterwards.
void Sink::release() {
  if (encoder_ && lame_) lame_->close(encoder_);
  encoder_ = nullptr;
  lame_.reset();
  if (fd_ >= 0) {
    (void)drain();
    ::close(fd_);
    fd_ = -1;
  }
}

Result<std::unique_ptr<Sink>> Sink::open(const std::filesystem::path& path, std::shared_ptr<const speech::Lame> lame) {
  // A NUL would cut the name short and the audio would land in another file.
  if (path.native().find('\0') != std::string::npos) {
    std::string shown = lossy_utf8(path.native(), Lossy::MaximalSubpart);
    // Each NUL is shown as U+FFFD, so the message isn't cut short at that point.
    for (std::size_t at = shown.find('\0'); at != std::string::npos; at = shown.find('\0', at))
      shown.replace(at, 1, "\xEF\xBF\xBD");
    return fail("Couldn't create " + shown + ": a file name can't contain a NUL character.");
  }
  if (path.has_parent_path()) {
    std::error_code ec;
    // The error is ignored here because the open below fails and reports the reason if the folder
    // is still missing.
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("Couldn't create " + path.string() + ": " + os_error_text(errno));
  // From here the sink owns the descriptor, so the early return below closes it through the
  // destructor.
  std::unique_ptr<Sink> sink(new Sink());
  sink->fd_ = fd;
  sink->buffer_.reserve(kBuffer);
  if (lame) {
    vl_encoder* enc = lame->open(kRate, mp3::kOutRate, kMp3Kbps);
    // The empty file stays: only cancel deletes what a session made.
    if (!enc) return fail("Couldn't start the MP3 encoder.");
    sink->encoder_ = enc;
    sink->lame_ = std::move(lame);
  } else {
    // A placeholder with size 0 reserves the first 44 bytes; finish overwrites it once the data
    // size is known.
    sink->buffer_ = wav_header(0);
  }
  return sink;
}

Status Sink::drain() {
  if (buffer_.empty()) return {};
  auto r = write_all_text(fd_, buffer_);
  // Cleared even when the write failed, so a later release doesn't write the same bytes again.
  buffer_.clear();
  return r;
}

Status Sink::put(std::string_view bytes) {
  // A buffer of exactly 8192 bytes is allowed. With the 44 header bytes waiting, an 8148-byte
  // chunk still fits, while a chunk of 8192 first drains the 44 and is then written directly.
  if (buffer_.size() + bytes.size() > kBuffer) {
    VTRY(drain());
    if (bytes.size() >= kBuffer) return write_all_text(fd_, bytes);
  }
  buffer_.append(bytes);
  return {};
}

Status Sink::write(std::string_view pcm) {
  if (!encoder_) {
    if (auto r = put(pcm); !r) return fail("Couldn't write the audiobook: " + r.error());
    data_bytes_ += pcm.size();
    return {};
  }
  // Two little-endian bytes make one signed sample, so 34 12 becomes 0x1234. An odd last byte is
  // left out on the MP3 path, while the WAV path above writes the bytes as they come.
  const std::size_t n = pcm.size() / 2;
  samples_.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    samples_[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint8_t>(pcm[2 * i]) |
                                                                      (static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8)));
  // The output must have room for the encoder's worst case, and the sample count must fit the
  // 32-bit argument of encode.
  const auto room = mp3::encode_capacity(n, kRate, mp3::kOutRate);
  if (!room || n > static_cast<std::size_t>(INT32_MAX)) return fail("MP3 encoding failed.");
  out_.assign(static_cast<std::size_t>(*room), '\0');
  const std::int16_t none = 0;
  // An empty vector may give a null data pointer, so a chunk without samples passes the address of
  // a dummy value with count 0.
  const std::int32_t got = lame_->encode(encoder_, n ? samples_.data() : &none, static_cast<std::int32_t>(n),
                                         reinterpret_cast<std::uint8_t*>(out_.data()), *room);
  if (got < 0) return fail("MP3 encoding failed.");
  if (auto r = put(std::string_view(out_).substr(0, static_cast<std::size_t>(got))); !r)
    return fail("Couldn't write the audiobook: " + r.error());
  return {};
}

Status Sink::finish() {
  // Its destructor releases the sink on each way out, including the early returns hidden in VTRY.
  struct Spent {
    Sink& s;
    ~Spent() { s.release(); }
  } spent{*this};
  if (!encoder_) {
    // Buffered audio must be written before the seek, or it would land at the start of the file.
    VTRY(drain());
    // Beyond the limit the header states kMaxWavData, although the file itself holds all the audio
    // written.
    const auto counted = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_bytes_, kMaxWavData));
    if (::lseek(fd_, 0, SEEK_SET) < 0) return fail(os_error_text(errno));
    VTRY(write_all_text(fd_, wav_header(counted)));
  } else {
    out_.assign(static_cast<std::size_t>(mp3::kFlushBytes), '\0');
    const std::int32_t got = lame_->flush(encoder_, reinterpret_cast<std::uint8_t*>(out_.data()), mp3::kFlushBytes);
    if (got < 0) return fail("MP3 encoding failed.");
    VTRY(put(std::string_view(out_).substr(0, static_cast<std::size_t>(got))));
    VTRY(drain());
  }
  const int fd = fd_;
  // Forgotten before the close, so the release that follows can't close the same descriptor number
  // twice.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return fail(os_error_text(errno));
  return {};
}

// ---- the session ------------------------------------------------------------

void set_natural_synth(NaturalSynth fn) { g_synth.store(fn ? fn : &narration::synthesize_natural); }

// Starting over discards a session still in progress, and its files are deleted. The new session
// is stored only after the encoder and the sample file have opened, so a failure leaves none.
Status begin(AppHandle& app, bool mp3, const std::optional<std::string>& sample_path, std::uint32_t sample_seconds) {
  auto& state = app.state<AudiobookState>();
  VTRY_ASSIGN(auto lock, state.session.lock());
  if (auto old = std::move(*lock)) {
    // A moved-from optional still holds a value, so it has to be reset to count as no session.
    lock->reset();
    abandon(*old);
  }
  Session s;
  if (mp3) {
    VTRY_ASSIGN(auto lame, speech::load_lame(app));
    s.lame = std::move(lame);
  }
  if (sample_path) {
    VTRY_ASSIGN(auto sink, Sink::open(*sample_path, s.lame));
    s.files.emplace_back(*sample_path);
    s.sample = std::move(sink);
    // Counted in samples, not bytes: 30 seconds are 720000. The 64-bit product can't overflow for
    // any 32-bit number of seconds.
    s.sample_left = static_cast<std::uint64_t>(sample_seconds) * kRate;
  }
  *lock = std::move(s);
  return {};
}

Status open_file(AppHandle& app, const std::string& path) {
  VTRY_ASSIGN(auto lock, app.state<AudiobookState>().session.lock());
  if (!*lock) return fail("No audiobook is being made.");
  Session& s = **lock;
  if (s.main) {
    // Taken out of the session before finishing, so if that fails no spent sink remains as the
    // open file.
    auto done = std::move(s.main);
    VTRY(done->finish());
  }
  VTRY_ASSIGN(auto sink, Sink::open(path, s.lame));
  s.main = std::move(sink);
  s.files.emplace_back(path);
  return {};
}

Status append_pcm(AppHandle& app, std::string_view pcm) {
  VTRY_ASSIGN(auto lock, app.state<AudiobookState>().session.lock());
  if (!*lock) return fail("No audiobook is being made.");
  Session& s = **lock;
  if (!s.main) return fail("No audiobook file is open.");
  VTRY(s.main->write(pcm));
  const std::uint64_t samples = pcm.size() / 2;
  s.total_samples += samples;
  if (s.sample) {
    // With 100 samples left and a chunk of 300, the clip takes 100 (200 bytes), counts as full and
    // is finished. With a clip length of 0, this happens on the first chunk, with no audio written
    // to it.
    const std::uint64_t n = std::min(s.sample_left, samples);
    VTRY(s.sample->write(pcm.substr(0, static_cast<std::size_t>(2 * n))));
    const bool full = n == s.sample_left;
    s.sample_left -= n;
    if (full) {
      auto done = std::move(s.sample);
      VTRY(done->finish());
    }
  }
  return {};
}

Result<double> add_speech(AppHandle& app, const std::string& text, const std::string& voice) {
  // Synthesis runs before append_pcm takes the session lock, so other commands aren't held up by
  // it. A missing session is therefore noticed only after the speech has been made.
  VTRY_ASSIGN(auto pcm, g_synth.load()(app, text, voice));
  VTRY(append_pcm(app, pcm));
  // Two bytes per sample: 96000 bytes are 48000 samples, or 2 seconds.
  return static_cast<double>(pcm.size()) * 0.5 / kRate;
}

Status add_silence(AppHandle& app, std::uint32_t ms) {
  // The empty append adds no audio but still reports a missing session or file.
  if (ms == 0) return append_pcm(app, {});
  // One millisecond is 24 samples, or 48 bytes. A pause of 2500 ms is appended as 48000, 48000 and
  // 24000 bytes, with the lock taken anew for each.
  const std::string second(kSilenceChunkMs * 48, '\0');
  for (std::uint64_t left = ms; left > 0;) {
    const std::uint64_t step = std::min(left, kSilenceChunkMs);
    VTRY(append_pcm(app, std::string_view(second).substr(0, static_cast<std::size_t>(step * 48))));
    left -= step;
  }
  return {};
}

Result<double> finish(AppHandle& app, bool cancel) {
  std::optional<Session> taken;
  {
    VTRY_ASSIGN(auto lock, app.state<AudiobookState>().session.lock());
    // The session leaves the shared state under the lock, and the files are completed after the
    // lock is released. Without a session the answer is 0, not an error.
    taken = std::move(*lock);
    lock->reset();
  }
  if (!taken) return 0.0;
  Session& s = *taken;
  if (cancel) {
    abandon(s);
    return 0.0;
  }
  if (s.main) {
    auto done = std::move(s.main);
    VTRY(done->finish());
  }
  if (s.sample) {
    auto done = std::move(s.sample);
    VTRY(done->finish());
  }
  // The length covers all main files of the session together; the sample clip isn't added.
  return static_cast<double>(s.total_samples) / kRate;
}

namespace {

Result<double> add_speech_command(AppHandle& app, std::string text, std::string voice) {
  return ipc::run_blocking([&]() -> Result<double> {
    // Nothing thrown inside may leave the command: the failure is the reply.
    try {
      return add_speech(app, text, voice);
    } catch (const std::exception& e) {
      return fail(std::string("task failed: ") + e.what());
    }
  });
}

Status begin_command(AppHandle& app, bool mp3, std::optional<std::string> samplePath,
                     std::optional<std::uint32_t> sampleSeconds) {
  // A missing sampleSeconds counts as 0, which gives a clip without audio if a samplePath was
  // sent.
  return begin(app, mp3, samplePath, sampleSeconds.value_or(0));
}

// The second function puts the AudiobookState in the app, which the commands need before they can
// look it up.
const ipc::ModuleRegistrar audiobook_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("audiobook_begin", Mode::Blocking, &begin_command, App{}, Arg<bool>("mp3"),
                      Arg<std::optional<std::string>>("samplePath"), Arg<std::optional<std::uint32_t>>("sampleSeconds")));
  t.push_back(command("audiobook_open_file", Mode::Blocking, &open_file, App{}, Arg<std::string>("path")));
  t.push_back(command("audiobook_add_speech", Mode::Async, &add_speech_command, App{}, Arg<std::string>("text"),
                      Arg<std::string>("voice")));
  t.push_back(command("audiobook_add_silence", Mode::Blocking, &add_silence, App{}, Arg<std::uint32_t>("ms")));
  t.push_back(command("audiobook_finish", Mode::Blocking, &finish, App{}, Arg<bool>("cancel")));
}, [](AppHandle& app) { app.manage(std::make_shared<AudiobookState>()); });

}  // namespace

}  // namespace vernaco::commands::audiobook
