/*
 * Encodes 16-bit PCM bytes to a whole MP3 held in memory and offers that as the "encode_mp3"
 * command. The command runs encode_mp3 as a blocking task, which opens an encoder, passes it all
 * samples in one call, flushes it and closes it.
 */
#include "commands/speech/mp3.hpp"

#include <cmath>
#include <exception>
#include <limits>

#include "commands/speech/engine_libs.hpp"
#include "ipc/modules.hpp"
#include "ipc/pool.hpp"

namespace vernaco::commands::mp3 {

// Takes the larger of 3 bytes per sample and 1.25 bytes per resampled sample, plus 7200. For 1000
// samples going from 8000 to 44100 Hz the ratio is 5.5125, so 6891 beats 3000 and the result is
// 14091. Doubles avoid overflow before the range test, which must precede the cast.
std::optional<std::int32_t> encode_capacity(std::size_t samples, std::uint32_t in_rate, std::uint32_t out_rate) {
  const double ratio = in_rate > 0 && out_rate > in_rate ? static_cast<double>(out_rate) / in_rate : 1.0;
  const double n = static_cast<double>(samples);
  const double need = std::max(3.0 * n, std::ceil(1.25 * n * ratio)) + 7200.0;
  if (need > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  return static_cast<std::int32_t>(need);
}

Result<std::string> encode_mp3(AppHandle& app, const std::vector<std::uint8_t>& pcm, std::uint32_t sample_rate) {
  VTRY_ASSIGN(auto lame, speech::load_lame(app));
  vl_encoder* enc = lame->open(sample_rate, kOutRate, 96);
  if (!enc) return fail("Couldn't start the MP3 encoder.");
  // Closes the encoder on every way out below. It is declared after lame and so destroyed first,
  // while the library is still held.
  struct Closer {
    const speech::Lame& lame;
    vl_encoder* enc;
    ~Closer() { lame.close(enc); }
  } closer{*lame, enc};

  // The low byte comes first, so FF FF is -1. An odd last byte is dropped: five bytes make two
  // samples.
  std::vector<std::int16_t> samples(pcm.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
  const auto room = encode_capacity(samples.size(), sample_rate, kOutRate);
  if (!room || samples.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return fail("MP3 encoding failed.");

  std::string out(static_cast<std::size_t>(*room), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  // An empty clip still needs a real pointer: the library refuses null.
  const std::int16_t none = 0;
  const std::int16_t* first = samples.empty() ? &none : samples.data();
  const std::int32_t n = lame->encode(enc, first, static_cast<std::int32_t>(samples.size()), bytes, *room);
  if (n < 0) return fail("MP3 encoding failed.");
  out.resize(static_cast<std::size_t>(n));
  std::uint8_t tail[kFlushBytes] = {};
  // The encoder can hold back audio until it is flushed; without these bytes the end of the clip
  // would be lost.
  const std::int32_t m = lame->flush(enc, tail, kFlushBytes);
  if (m < 0) return fail("MP3 encoding failed.");
  out.append(reinterpret_cast<const char*>(tail), static_cast<std::size_t>(m));
  return out;
}

namespace {

Result<ipc::Bytes> encode_mp3_command(AppHandle& app, std::vector<std::uint8_t> pcm, std::uint32_t sampleRate) {
  // The lambda refers to this function's parameters, so it must finish before the function
  // returns. Exceptions are caught inside it and become an ordinary failure.
  return ipc::run_blocking([&]() -> Result<ipc::Bytes> {
    try {
      VTRY_ASSIGN(auto bytes, encode_mp3(app, pcm, sampleRate));
      return ipc::Bytes{std::move(bytes)};
    } catch (const std::exception& e) {
      return fail(std::string("task failed: ") + e.what());
    }
  });
}

const ipc::ModuleRegistrar mp3_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  // The argument names are what callers send, and their order follows the parameters of
  // encode_mp3_command.
  t.push_back(command("encode_mp3", Mode::Async, &encode_mp3_command, App{}, Arg<std::vector<std::uint8_t>>("pcm"),
                      Arg<std::uint32_t>("sampleRate")));
});

}  // namespace

}  // namespace vernaco::commands::mp3
