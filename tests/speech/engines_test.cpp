// The two engine libraries called directly through their C interfaces, as
// the program loads them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "onnx_model.hpp"
#include "speech_fixtures.hpp"
#include "test_app.hpp"
#include "vernaco_lame/vernaco_lame.h"
#include "vernaco_vits/vernaco_vits.h"

namespace engines_test {

using namespace vernaco::testing;

namespace {

// Loads the encoder and voice libraries with dlopen and calls them through function pointers
// looked up by name, which LameLib and VitsLib gather. A session opens a handle, then encodes and
// flushes or runs, and closes the same handle at the end. The encoder is judged by the bits of its
// first MP3 frame header, the voice runner by small ONNX models whose output reveals the inputs
// they were given. Thread counts and a stub runtime cover how the runner sets itself up.
void* open_lib(const char* path) {
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  EXPECT_TRUE(h) << dlerror();
  return h;
}

template <class F>
F sym(void* lib, const char* name) {
  return reinterpret_cast<F>(dlsym(lib, name));
}

// Members are initialised in the order they are declared, so lib has to come first for the lookups
// after it; the same holds in VitsLib. decltype takes only the signature from the header and calls
// nothing.
struct LameLib {
  void* lib = open_lib(VERNACO_LAME_LIB);
  decltype(&vl_version) version = sym<decltype(&vl_version)>(lib, "vl_version");
  decltype(&vl_open) open = sym<decltype(&vl_open)>(lib, "vl_open");
  decltype(&vl_encode) encode = sym<decltype(&vl_encode)>(lib, "vl_encode");
  decltype(&vl_flush) flush = sym<decltype(&vl_flush)>(lib, "vl_flush");
  decltype(&vl_close) close = sym<decltype(&vl_close)>(lib, "vl_close");
};

struct VitsLib {
  void* lib = open_lib(VERNACO_VITS_LIB);
  decltype(&vv_version) version = sym<decltype(&vv_version)>(lib, "vv_version");
  decltype(&vv_open) open = sym<decltype(&vv_open)>(lib, "vv_open");
  decltype(&vv_run) run = sym<decltype(&vv_run)>(lib, "vv_run");
  decltype(&vv_close) close = sym<decltype(&vv_close)>(lib, "vv_close");
};

// A 440 Hz sine with a peak of 8000, about a quarter of full scale. 24000 Hz for 1.0 second gives
// 24000 samples.
std::vector<std::int16_t> tone(int rate, double seconds) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / rate));
  return s;
}

// Bit rate (kbit/s) of the MPEG-1 layer III frame header at the start.
int frame_kbps(const std::vector<std::uint8_t>& mp3) {
  // Indexed by the upper four bits of the third header byte: 0xB0 gives 11 and so 192. The zeros
  // at both ends are the codes without a fixed rate.
  static const int kRates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  // The mask drops the lowest bit, which only tells whether a checksum follows, so 0xFA and 0xFB
  // both pass.
  if (mp3.size() < 4 || mp3[0] != 0xFF || (mp3[1] & 0xFE) != 0xFA) return -1;
  return kRates[mp3[2] >> 4];
}

std::vector<std::uint8_t> encode_all(LameLib& l, std::uint32_t in, std::uint32_t out, std::int32_t kbps,
                                     const std::vector<std::int16_t>& pcm) {
  vl_encoder* h = l.open(in, out, kbps);
  EXPECT_TRUE(h);
  if (!h) return {};
  // Three bytes a sample plus 7200: 24000 samples get 79200 bytes, above the 62325 that LAME's
  // rule of 1.25 bytes per output sample plus 7200 asks for after resampling from 24000 to 44100
  // Hz.
  std::vector<std::uint8_t> buf(pcm.size() * 3 + 7200);
  const std::int32_t n = l.encode(h, pcm.data(), static_cast<std::int32_t>(pcm.size()), buf.data(), static_cast<std::int32_t>(buf.size()));
  EXPECT_GE(n, 0);
  std::vector<std::uint8_t> tail(7200);
  const std::int32_t m = l.flush(h, tail.data(), 7200);
  EXPECT_GE(m, 0);
  l.close(h);
  // A failed call returns a negative count; taken as zero, it can't turn into a huge size.
  buf.resize(static_cast<std::size_t>(std::max(n, 0)));
  buf.insert(buf.end(), tail.begin(), tail.begin() + std::max(m, 0));
  return buf;
}

int task_count() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace

TEST(LameLibrary, BitRatesAndStream) {
  LameLib l;
  ASSERT_TRUE(l.lib);
  EXPECT_EQ(l.version(), 1);
  const auto pcm = tone(24000, 1.0);
  // Seven rates are kept as asked and the other requests become 192. That includes 224, though an
  // MPEG-1 frame could carry it, as well as zero and a negative number.
  const struct {
    std::int32_t asked;
    int set;
  } rates[] = {{64, 64},   {96, 96},   {128, 128}, {160, 160}, {192, 192}, {256, 256}, {320, 320},
               {224, 192}, {288, 192}, {100, 192}, {0, 192},   {-64, 192}, {352, 192}};
  for (const auto& r : rates) {
    const auto mp3 = encode_all(l, 24000, 44100, r.asked, pcm);
    EXPECT_EQ(frame_kbps(mp3), r.set) << r.asked;
    ASSERT_GE(mp3.size(), 4u);
    EXPECT_EQ((mp3[2] >> 2) & 3, 0) << "44100 Hz";
    EXPECT_EQ(mp3[3] >> 6, 3) << "mono";
  }
  // About one second at 192 kbit/s: 24000 bytes.
  const auto one_second = encode_all(l, 24000, 44100, 192, pcm);
  // The margin is about four frames: at 192 kbit/s and 44100 Hz a frame takes about 627 bytes.
  EXPECT_NEAR(static_cast<double>(one_second.size()), 24000.0, 2500.0);
  l.close(nullptr);
}

TEST(LameLibrary, BadArgumentsAndSmallBuffers) {
  LameLib l;
  ASSERT_TRUE(l.lib);
  vl_encoder* h = l.open(22050, 44100, 96);
  ASSERT_TRUE(h);
  const auto pcm = tone(22050, 1.0);
  std::vector<std::uint8_t> out(pcm.size() * 3 + 7200);
  const auto n = static_cast<std::int32_t>(pcm.size());
  const auto cap = static_cast<std::int32_t>(out.size());
  // One argument is wrong at a time and the rest are good, so each -1 belongs to that argument.
  EXPECT_EQ(l.encode(h, pcm.data(), n, nullptr, cap), -1);
  EXPECT_EQ(l.encode(h, nullptr, n, out.data(), cap), -1);
  EXPECT_EQ(l.encode(nullptr, pcm.data(), n, out.data(), cap), -1);
  EXPECT_EQ(l.encode(h, pcm.data(), -1, out.data(), cap), -1);
  EXPECT_EQ(l.encode(h, pcm.data(), n, out.data(), -1), -1);
  EXPECT_EQ(l.flush(h, nullptr, 7200), -1);
  EXPECT_EQ(l.flush(nullptr, out.data(), 7200), -1);
  EXPECT_EQ(l.flush(h, out.data(), -5), -1);
  // The refused calls left the encoder as it was.
  EXPECT_GT(l.encode(h, pcm.data(), n, out.data(), cap), 0);
  // No samples is a valid request that gives no bytes; further down it succeeds even with no room,
  // where a flush fails.
  EXPECT_EQ(l.encode(h, pcm.data(), 0, out.data(), cap), 0);
  // Too little room fails; no room at all is never taken as "unchecked".
  EXPECT_EQ(l.encode(h, pcm.data(), n, out.data(), 10), -1);
  EXPECT_EQ(l.encode(h, pcm.data(), n, out.data(), 0), -1);
  EXPECT_EQ(l.encode(h, pcm.data(), 0, out.data(), 0), 0);
  EXPECT_EQ(l.flush(h, out.data(), 0), -1);
  l.close(h);

  // Low input rates are resampled up: LAME's worst case is what counts.
  vl_encoder* low = l.open(2000, 44100, 320);
  ASSERT_TRUE(low);
  const auto slow = tone(2000, 2.0);
  // 4000 samples make this 19200 bytes, but at 44100 Hz they become 88200 samples, for which
  // LAME's rule asks 117450. The size formula that suits 24000 Hz input is too small here.
  std::vector<std::uint8_t> small(slow.size() * 3 + 7200);
  EXPECT_EQ(l.encode(low, slow.data(), static_cast<std::int32_t>(slow.size()), small.data(), static_cast<std::int32_t>(small.size())), -1);
  l.close(low);
}

TEST(VitsLibrary, OpensRunsAndRefuses) {
  VitsLib v;
  ASSERT_TRUE(v.lib);
  EXPECT_EQ(v.version(), 1);
  TempDir dir;
  const auto echo3 = dir.path() / "echo3.onnx", echo4 = dir.path() / "echo4.onnx", junk = dir.path() / "junk.onnx";
  spit(echo3, onnx::echo_model(false));
  spit(echo4, onnx::echo_model(true));
  spit(junk, "not a model");
  EXPECT_EQ(v.open((dir.path() / "missing.onnx").c_str(), 2), nullptr);
  EXPECT_EQ(v.open(junk.c_str(), 2), nullptr);
  EXPECT_EQ(v.open(nullptr, 2), nullptr);

  vv_voice* three = v.open(echo3.c_str(), 1);
  ASSERT_TRUE(three);
  const std::int64_t ids[] = {5, 7, 9};
  std::vector<float> out(16, -1.0f);
  // The model echoes its inputs: three ids, their count and three scales make 7 samples. The 42
  // doesn't appear, while the second model, with a speaker input, returns it as an eighth.
  ASSERT_EQ(v.run(three, ids, 3, 0.667f, 1.25f, 0.8f, 42, out.data(), 16), 7);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 7), (std::vector<float>{5, 7, 9, 3, 0.667f, 1.25f, 0.8f}));
  EXPECT_EQ(v.run(three, ids, 0, 1, 1, 1, 0, out.data(), 16), 0);
  EXPECT_EQ(v.run(three, ids, -2, 1, 1, 1, 0, out.data(), 16), 0);
  EXPECT_EQ(v.run(three, nullptr, 3, 1, 1, 1, 0, out.data(), 16), 0);
  EXPECT_EQ(v.run(three, ids, 3, 1, 1, 1, 0, nullptr, 16), 0);
  EXPECT_EQ(v.run(nullptr, ids, 3, 1, 1, 1, 0, out.data(), 16), 0);
  v.close(three);

  vv_voice* four = v.open(echo4.c_str(), 2);
  ASSERT_TRUE(four);
  ASSERT_EQ(v.run(four, ids, 3, 0.5f, 1.0f, 0.25f, 42, out.data(), 16), 8);
  EXPECT_EQ(out[7], 42.0f);
  v.close(four);
  v.close(nullptr);
}

TEST(VitsLibrary, TooSmallBufferAndNonFloatOutput) {
  VitsLib v;
  ASSERT_TRUE(v.lib);
  TempDir dir;
  const auto tile = dir.path() / "tile.onnx", ints = dir.path() / "ints.onnx";
  spit(tile, onnx::scaled_model(10000));
  spit(ints, onnx::int_output_model());
  vv_voice* h = v.open(tile.c_str(), 2);
  ASSERT_TRUE(h);
  const std::int64_t ids[] = {1, 2, 3};
  std::vector<float> out(30000, -7.0f);
  // 30000 samples are ready but only 10 fit. The negative result tells the caller the size needed,
  // and the first sample still holds its filler.
  EXPECT_EQ(v.run(h, ids, 3, 0.0f, 0.5f, 0.0f, 0, out.data(), 10), -30000);
  EXPECT_EQ(out[0], -7.0f);
  ASSERT_EQ(v.run(h, ids, 3, 0.0f, 0.5f, 0.0f, 0, out.data(), 30000), 30000);
  // Each sample is an id times the second scale: 1 * 0.5 at the start and 3 * 0.5 at the end.
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[29999], 1.5f);
  v.close(h);

  vv_voice* i = v.open(ints.c_str(), 2);
  ASSERT_TRUE(i);
  EXPECT_EQ(v.run(i, ids, 3, 1, 1, 1, 0, out.data(), 30000), 0);
  v.close(i);
}

TEST(VitsLibrary, IntraOpThreads) {
  VitsLib v;
  ASSERT_TRUE(v.lib);
  TempDir dir;
  const auto model = dir.path() / "echo.onnx";
  spit(model, onnx::echo_model(false));
  // The intra-op pool has the calling thread plus threads - 1 workers.
  const auto added = [&](int threads) {
    const int before = task_count();
    vv_voice* h = v.open(model.c_str(), threads);
    EXPECT_TRUE(h);
    // Counted while the voice is open and against a fresh starting number, so threads left by
    // other tests don't matter.
    const int after = task_count();
    v.close(h);
    return after - before;
  };
  EXPECT_EQ(added(4), 3);
  // Zero and negative requests are treated as two threads: the caller and one worker.
  EXPECT_EQ(added(0), 1);
  EXPECT_EQ(added(-1), 1);
}

TEST(VitsLibrary, RuntimeWithoutTheApiVersionRefusesEveryOpen) {
  // The loader reuses a library already loaded under the same name, so a real runtime left by
  // another test could take the stub's place; hence the process of its own.
  if (ran_in_fresh_process()) return;
  void* lib = dlopen(VERNACO_STUBS "/oldort/libvernaco_vits.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(lib) << dlerror();
  auto open = sym<decltype(&vv_open)>(lib, "vv_open");
  auto run = sym<decltype(&vv_run)>(lib, "vv_run");
  TempDir dir;
  spit(dir.path() / "echo.onnx", onnx::echo_model(false));
  EXPECT_EQ(open((dir.path() / "echo.onnx").c_str(), 2), nullptr);
  const std::int64_t ids[] = {1};
  float out[4];
  EXPECT_EQ(run(nullptr, ids, 1, 1, 1, 1, 0, out, 4), 0);
}

}  // namespace engines_test
