// Speed of the natural voice's building blocks, with seeded random weights:
//   1. GEMV [1, 1024] × [1024, 4096] on the model's pool, against one
//      cblas_sgemv call and against the memory-bandwidth floor (weight bytes
//      divided by the best copy speed measured in the same run);
//   2. decoding 8 latent frames with the full-size codec on 2 and 8 threads;
//   3. loading a full-size random F16 weights file;
//   4. generating a segment, its real-time factor against the floor of
//      reading every weight a frame needs once at the measured copy speed
//      (as floats, and as the model holds them: linear layers' matrices
//      stored in 16 bits stay so).
// On 2 cores: taskset -c 2,3 bench_murrel /tmp generate
//
//   bench_murrel [folder for the weights file] [gemv|load|decode ...]
// (all three parts when none is named)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <cblas.h>

#include "models/codec.hpp"
#include "models/generate.hpp"
#include "modules/transformer.hpp"
#include "text/text_prep.hpp"
#include "modules/mlp.hpp"
#include "random_weights.hpp"
#include "tensor/matmul.hpp"
#include "tensor/shape_ops.hpp"
#include "tensor/thread_pool.hpp"

namespace fs = std::filesystem;
using namespace murrel;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

template <class F>
double best_ms(int reps, F f) {
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

// Best copy speed in bytes per millisecond over `bytes`, split over the pool.
double copy_speed(std::size_t bytes) {
  std::vector<char> a(bytes, 1), b(bytes, 2);
  auto& pool = compute_pool();
  double ms = best_ms(20, [&] {
    pool.parallel_for(bytes / 4096, 16, [&](std::size_t s, std::size_t e) {
      std::memcpy(b.data() + s * 4096, a.data() + s * 4096, (e - s) * 4096);
    });
  });
  if (b[bytes / 2] != 1) std::printf("copy failed\n");
  return double(bytes) / ms;
}

class PassThrough final : public CodecTransformer {
 public:
  Result<std::vector<Tensor>> forward(const Tensor& x, ModelState&) const override { return std::vector<Tensor>{x}; }
};

void bench_gemv() {
  const std::size_t in = 1024, out = 4096;
  std::mt19937 rng(1);
  std::normal_distribution<float> n(0, 1);
  Tensor w = Tensor::empty({out, in}), x = Tensor::empty({1, in}), y = Tensor::empty({1, out});
  for (std::size_t i = 0; i < w.numel(); ++i) w.data()[i] = n(rng);
  for (std::size_t i = 0; i < in; ++i) x.data()[i] = n(rng);
  double bytes = double(w.numel() * sizeof(float));
  std::printf("GEMV [1, %zu] x [%zu, %zu] (%.1f MiB of weights), best of 200\n", in, in, out, bytes / (1 << 20));
  std::printf("  threads  ours ms  sgemv ms  floor ms (16 MiB copy)  floor ms (1 GiB copy)  ours/floor\n");
  for (std::size_t threads : {1u, 2u, 4u, 8u}) {
    set_compute_threads(threads);
    double ours = best_ms(200, [&] { gemv(out, in, w.data(), x.data(), y.data()); });
    openblas_set_num_threads(int(threads));
    double blas = best_ms(200, [&] {
      cblas_sgemv(CblasRowMajor, CblasNoTrans, int(out), int(in), 1.0f, w.data(), int(in), x.data(), 1, 0.0f, y.data(), 1);
    });
    openblas_set_num_threads(1);
    double floor_hot = bytes / copy_speed(std::size_t(bytes));
    double floor_dram = bytes / copy_speed(std::size_t(1) << 30);
    std::printf("  %7zu  %7.3f  %8.3f  %22.3f  %21.3f  %10.2f\n", threads, ours, blas, floor_hot, floor_dram,
                ours / floor_hot);
  }
}

void bench_decode(const WeightSource& ws, const Config& cfg) {
  auto t = std::make_shared<PassThrough>();
  auto codec = CodecModel::from_config(cfg.mimi, t, t, ws);
  if (!codec) {
    std::printf("codec: %s\n", codec.error().c_str());
    return;
  }
  std::mt19937 rng(2);
  std::normal_distribution<float> n(0, 1);
  Tensor latent = Tensor::empty({1, cfg.mimi.quantizer.output_dimension, 8});
  for (std::size_t i = 0; i < latent.numel(); ++i) latent.data()[i] = n(rng);
  std::printf("Codec decode of 8 latent frames (15360 samples), full-size codec, transformer stage passed through\n");
  std::printf("  threads  first batch ms  steady batch ms (best / mean of 20)  real-time factor\n");
  for (std::size_t threads : {2u, 8u}) {
    set_compute_threads(threads);
    ModelState state;
    auto t0 = Clock::now();
    auto y = codec->decode_from_latent(latent, state, 0);
    double first = ms_since(t0);
    if (!y || y->dim(2) != 15360) {
      std::printf("decode failed\n");
      return;
    }
    double best = 1e300, sum = 0;
    for (int i = 1; i <= 20; ++i) {
      auto t1 = Clock::now();
      auto z = codec->decode_from_latent(latent, state, std::size_t(i) * 8);
      double ms = ms_since(t1);
      best = std::min(best, ms);
      sum += ms;
    }
    std::printf("  %7zu  %14.1f  %16.1f / %.1f  %27.3f\n", threads, first, best, sum / 20, (sum / 20) / 640.0);
  }
}

// Byte ids, standing in for the installed tokenizer: the count of ids per
// segment is of the same order.
class ByteTokenizer final : public Tokenizer {
 public:
  explicit ByteTokenizer(std::size_t vocab) : vocab_(vocab) {}
  Result<std::vector<std::uint32_t>> encode(std::string_view text) const override {
    std::vector<std::uint32_t> ids;
    for (unsigned char ch : text) ids.push_back(ch % vocab_);
    return ids;
  }
  std::size_t vocab_size() const override { return vocab_; }

 private:
  std::size_t vocab_;
};

// FNV-1a over the samples' bytes: a change in the numbers shows as another hash.
std::uint64_t audio_hash(const Tensor& t) {
  std::uint64_t h = 1469598103934665603ull;
  auto* p = reinterpret_cast<const unsigned char*>(t.data());
  for (std::size_t i = 0; i < t.numel() * sizeof(float); ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

long peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

void bench_generate(const WeightSource& ws, const Config& cfg) {
  auto flow = FlowLMModel::from_config(cfg, ws);
  auto enc = ProjectedTransformer::from_config(cfg.mimi.transformer, "mimi.encoder_transformer",
                                               ws.pp("mimi.encoder_transformer"));
  auto dec = ProjectedTransformer::from_config(cfg.mimi.transformer, "mimi.decoder_transformer",
                                               ws.pp("mimi.decoder_transformer"));
  if (!flow || !enc || !dec) {
    std::printf("build: %s\n", !flow ? flow.error().c_str() : !enc ? enc.error().c_str() : dec.error().c_str());
    return;
  }
  auto codec = CodecModel::from_config(cfg.mimi, std::make_shared<ProjectedTransformer>(std::move(*enc)),
                                       std::make_shared<ProjectedTransformer>(std::move(*dec)), ws);
  std::size_t bins = cfg.flow_lm.lookup_table.n_bins;
  auto cond = LUTConditioner::create(bins, std::make_shared<ByteTokenizer>(bins), cfg.flow_lm.lookup_table.dim,
                                     ws.pp("flow_lm.conditioner"));
  if (!codec || !cond) {
    std::printf("build: %s\n", !codec ? codec.error().c_str() : cond.error().c_str());
    return;
  }
  // The end of speech never fires: every segment runs to its step limit.
  Voice voice(std::make_shared<FlowLMModel>(std::move(*flow)), std::make_shared<CodecModel>(std::move(*codec)),
              std::make_shared<LUTConditioner>(std::move(*cond)),
              GenerationParams{.temperature = 0.3f, .eos_threshold = INFINITY, .lsd_decode_steps = 1, .seed = 7});
  const std::string text = "The rain had stopped before dawn, and the harbour lay quiet.";
  std::printf("Generation of one segment of %zu words to its step limit, full-size random weights, EOS disabled\n",
              count_words(text));
  // The memory-bandwidth floor: every generated frame (80 ms of audio) reads
  // the flow model's weights once (the text table aside, of which it reads
  // a row), and every batch of 8 frames the codec's decoding side's.
  // The file stores F16, and the matrices of linear layers (the two-axis
  // tensors) stay in 16 bits in memory: the floor "as held" counts those at
  // two bytes, the float floor every weight at four.
  double flow_bytes = 0, codec_bytes = 0, flow_held = 0, codec_held = 0;
  for (auto& [name, shape] : testkit::model_tensor_shapes(cfg)) {
    double b = double(shape_numel(shape)) * sizeof(float);
    double held = shape.size() == 2 ? b / 2 : b;
    if (name.rfind("flow_lm.", 0) == 0 && name.rfind("flow_lm.conditioner", 0) != 0) {
      flow_bytes += b;
      flow_held += held;
    }
    if (name.rfind("mimi.decoder", 0) == 0 || name.rfind("mimi.upsample", 0) == 0 ||
        name.rfind("mimi.quantizer", 0) == 0) {
      codec_bytes += b;
      codec_held += held;
    }
  }
  std::printf("  weights read per frame: flow model %.0f MiB as floats, %.0f MiB as held; per batch of 8: codec %.0f / "
              "%.0f MiB\n",
              flow_bytes / (1 << 20), flow_held / (1 << 20), codec_bytes / (1 << 20), codec_held / (1 << 20));
  std::printf("  threads  first audio ms (first run / best of 3)  total ms  audio s  real-time factor  (threaded / serial)  float floor  "
              "ours/float floor  held floor  ours/held floor  audio hash\n");
  for (std::size_t threads : {2u, 8u}) {
    set_compute_threads(threads);
    // Bytes per millisecond from RAM on this many threads, measured now.
    const double dram = copy_speed(std::size_t(1) << 28);
    const double floor_rtf = (flow_bytes / dram) / 80.0 + (codec_bytes / dram) / 640.0;
    const double held_rtf = (flow_held / dram) / 80.0 + (codec_held / dram) / 640.0;
    // Time to first audio: the prompt, the first batch of 8 frames, its
    // decode; best of 3, as a busy machine stretches single runs. The first
    // of them on 2 threads is the process's first decode, what the first
    // narration after loading waits for: shown beside the best.
    double first_ms = 1e300, cold_ms = 0;
    for (int rep = 0; rep < 3; ++rep) {
      auto t0 = Clock::now();
      std::mt19937_64 rng(7);
      auto frames = voice.latent_batches_segment(text, {}, rng);
      auto first = frames.next();
      ModelState cs;
      std::size_t off = 0;
      if (!first || !*first || !voice.codec().decode_from_latent(**first, cs, off)) {
        std::printf("first batch failed\n");
        return;
      }
      const double ms = ms_since(t0);
      if (rep == 0) cold_ms = ms;
      first_ms = std::min(first_ms, ms);
    }
    double totals[2];
    std::uint64_t hashes[2] = {0, 0};
    std::size_t samples = 0;
    for (int serial = 0; serial < 2; ++serial) {
      auto t1 = Clock::now();
      auto audio = voice.generate(text, {}, serial == 1);
      totals[serial] = ms_since(t1);
      if (!audio) {
        std::printf("generate: %s\n", audio.error().c_str());
        return;
      }
      samples = audio->numel();
      hashes[serial] = audio_hash(*audio);
    }
    double secs = double(samples) / double(cfg.mimi.sample_rate);
    const double rtf = totals[0] / 1000.0 / secs;
    std::printf("  %7zu  %23.0f / %14.0f  %8.0f  %7.2f  %7.3f / %.3f  %11.3f  %16.2f  %10.3f  %15.2f  audio hash %016llx%s\n",
                threads, cold_ms, first_ms, totals[0], secs, rtf, totals[1] / 1000.0 / secs, floor_rtf, rtf / floor_rtf,
                held_rtf, rtf / held_rtf, static_cast<unsigned long long>(hashes[0]),
                hashes[0] == hashes[1] ? "" : " (serial differs)");
  }
  std::printf("  peak resident memory of the process: %ld MiB\n", peak_rss_mib());

  // One generation step of the flow transformer over a history of L
  // positions (a voice prompt and a segment's text are a few hundred): the
  // part of each frame that grows with the cache.
  std::printf("Flow transformer, one step over a cache of L positions (best / mean of 40 steps)\n");
  std::printf("  threads      L  step ms best  step ms mean\n");
  const StreamingTransformer& tf = voice.flow().transformer();
  std::size_t width = cfg.flow_lm.transformer.d_model;
  std::mt19937 rng(3);
  std::normal_distribution<float> nd(0, 1);
  Tensor x = Tensor::empty({1, 1, width});
  for (std::size_t i = 0; i < width; ++i) x.data()[i] = nd(rng);
  for (std::size_t threads : {2u, 8u}) {
    set_compute_threads(threads);
    for (std::size_t len : {100u, 250u, 500u}) {
      Tensor prompt = Tensor::empty({1, len, width});
      for (std::size_t i = 0; i < prompt.numel(); ++i) prompt.data()[i] = nd(rng);
      ModelState st;
      if (!tf.forward(prompt, st)) {
        std::printf("prompt failed\n");
        return;
      }
      double best = 1e300, sum = 0;
      for (int i = 0; i < 40; ++i) {
        auto t1 = Clock::now();
        if (!tf.forward(x, st)) {
          std::printf("step failed\n");
          return;
        }
        double ms = ms_since(t1);
        best = std::min(best, ms);
        sum += ms;
      }
      std::printf("  %7zu  %5zu  %12.2f  %12.2f\n", threads, len, best, sum / 40);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  std::vector<std::string> parts(argv + std::min(argc, 2), argv + argc);
  auto wanted = [&](const char* p) { return parts.empty() || std::find(parts.begin(), parts.end(), p) != parts.end(); };
  if (wanted("gemv")) bench_gemv();
  if (!wanted("load") && !wanted("decode") && !wanted("generate")) return 0;

  Config cfg = testkit::full_config();
  fs::path file = dir / ("murrel-bench-" + std::to_string(getpid()) + ".safetensors");
  auto t0 = Clock::now();
  auto shapes = testkit::model_tensor_shapes(cfg);
  std::size_t params = 0;
  for (auto& s : shapes) params += shape_numel(s.second);
  if (auto w = testkit::write_random_weights(file, cfg, 42, testkit::StoreType::F16); !w) {
    std::printf("writing weights: %s\n", w.error().c_str());
    return 1;
  }
  std::printf("Wrote %zu tensors, %.1f M parameters, %.0f MiB as F16 in %.0f ms\n", shapes.size(), double(params) / 1e6,
              double(fs::file_size(file)) / (1 << 20), ms_since(t0));

  for (std::size_t threads : {2u, 8u}) {
    if (!wanted("load")) break;
    set_compute_threads(threads);
    // Cold start is out of reach without dropping the page cache; this is the
    // warm-file load: open, check, convert every tensor to F32, build.
    auto t1 = Clock::now();
    auto ws = WeightSource::open(file);
    if (!ws) {
      std::printf("open: %s\n", ws.error().c_str());
      return 1;
    }
    std::size_t floats = 0;
    for (auto& [name, shape] : shapes) {
      auto t = ws->get(name, shape);
      if (!t) {
        std::printf("load: %s\n", t.error().c_str());
        return 1;
      }
      floats += t->numel();
    }
    auto pt = std::make_shared<PassThrough>();
    auto codec = CodecModel::from_config(cfg.mimi, pt, pt, *ws);
    auto flow = SimpleMLPAdaLN::create(32, 512, 32, 1024, 6, 10000.0f, 2, ws->pp("flow_lm.flow_net"));
    std::printf("Load on %zu threads: every tensor converted (%.0f MiB of F32) plus codec and flow head built: %.0f ms%s\n",
                threads, double(floats * 4) / (1 << 20), ms_since(t1), codec && flow ? "" : " (build failed)");
  }

  auto ws = WeightSource::open(file);
  if (wanted("decode")) bench_decode(*ws, cfg);
  if (wanted("generate")) bench_generate(*ws, cfg);
  fs::remove(file);
  return 0;
}
