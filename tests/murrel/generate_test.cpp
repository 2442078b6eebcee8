/*
 * Tests the path from text to audio: the text is split into segments, each segment is tokenised
 * and run through the flow model in batches of latent frames, and a codec decodes each batch into
 * samples. TinyVoice assembles that path from random weights, with a byte tokenizer and an
 * optional decoder that fails on demand. The tests compare serial, threaded and streamed runs bit
 * for bit, and check where segments end and which error is reported. Several take a deep copy of
 * the caller's voice state first, to show that generation leaves it unchanged.
 */
#include "models/generate.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "models/voice_state.hpp"
#include "modules/transformer.hpp"
#include "murrel_support.hpp"
#include "tensor/shape_ops.hpp"
#include "tensor/thread_pool.hpp"
#include "text/text_prep.hpp"

namespace generate_test {

using namespace murrel;
using namespace murrel::test;

namespace {

// One id per byte; fails on '#', to reach the conditioner's error path.
class ByteTokenizer final : public Tokenizer {
 public:
  explicit ByteTokenizer(std::size_t vocab) : vocab_(vocab) {}
  Result<std::vector<std::uint32_t>> encode(std::string_view text) const override {
    std::vector<std::uint32_t> ids;
    // Read as unsigned char so that bytes from 0x80 up give a positive remainder.
    for (unsigned char c : text) {
      if (c == '#') return fail("no id for '#'");
      // The remainder keeps each id inside the table: with a vocabulary of 20, 'a' (97) becomes
      // 17. The token count is thus the byte count, which lets tests choose text lengths that
      // force a split.
      ids.push_back(c % vocab_);
    }
    return ids;
  }
  std::size_t vocab_size() const override { return vocab_; }

 private:
  std::size_t vocab_;
};

// The codec's decoder transformer, failing from its `fail_from`-th call on.
class FailingTransformer final : public CodecTransformer {
 public:
  FailingTransformer(std::shared_ptr<const CodecTransformer> inner, std::size_t fail_from)
      : inner_(std::move(inner)), fail_from_(fail_from) {}
  Result<std::vector<Tensor>> forward(const Tensor& x, ModelState& state) const override {
    // The old count is compared, so fail_from 2 lets calls 0 and 1 through and fails the third.
    // The count is never reset, not even between generate calls.
    if (calls_++ >= fail_from_) return fail("decoder failed on purpose");
    return inner_->forward(x, state);
  }

 private:
  std::shared_ptr<const CodecTransformer> inner_;
  std::size_t fail_from_;
  // Mutable because forward is const, and atomic so that the count holds whichever thread calls
  // the decoder.
  mutable std::atomic<std::size_t> calls_{0};
};

struct TinyVoice {
  Config cfg = testkit::tiny_config();
  std::optional<std::size_t> decoder_fails_from;
  std::optional<Voice> voice;
  std::size_t samples_per_frame = 0;

  // `eos_bias` set: the end-of-speech logit is that constant at every step.
  explicit TinyVoice(std::optional<float> eos_bias = std::nullopt, GenerationParams params = {0.0f, -4.0f, 1, 0},
                     std::optional<std::size_t> fails_from = std::nullopt)
      : decoder_fails_from(fails_from) {
    auto tensors = testkit::random_tensors(testkit::model_tensor_shapes(cfg), 23);
    if (eos_bias)
      for (auto& t : tensors) {
        // Zero weights leave the bias as the logit, so the end comes at the first step or not at
        // all, depending on which side of the threshold the bias lies.
        if (t.name == "flow_lm.out_eos.weight") std::fill(t.values.begin(), t.values.end(), 0.0f);
        if (t.name == "flow_lm.out_eos.bias") t.values = {*eos_bias};
      }
    auto root = source_of(tensors);
    auto flow = FlowLMModel::from_config(cfg, root);
    EXPECT_TRUE(flow) << flow.error();
    auto enc = ProjectedTransformer::from_config(cfg.mimi.transformer, "mimi.encoder_transformer",
                                                 root.pp("mimi.encoder_transformer"));
    auto dec = ProjectedTransformer::from_config(cfg.mimi.transformer, "mimi.decoder_transformer",
                                                 root.pp("mimi.decoder_transformer"));
    EXPECT_TRUE(enc && dec);
    std::shared_ptr<const CodecTransformer> decoder = std::make_shared<ProjectedTransformer>(std::move(*dec));
    // The wrapper goes in before the codec is built, since the codec takes the decoder as a shared
    // pointer at construction.
    if (decoder_fails_from) decoder = std::make_shared<FailingTransformer>(decoder, *decoder_fails_from);
    auto codec = CodecModel::from_config(cfg.mimi, std::make_shared<ProjectedTransformer>(std::move(*enc)), decoder,
                                         root);
    EXPECT_TRUE(codec) << codec.error();
    auto cond = LUTConditioner::create(cfg.flow_lm.lookup_table.n_bins,
                                       std::make_shared<ByteTokenizer>(cfg.flow_lm.lookup_table.n_bins),
                                       cfg.flow_lm.lookup_table.dim, root.pp("flow_lm.conditioner"));
    EXPECT_TRUE(cond) << cond.error();
    // Adding 0.5 before the cast rounds to the nearest integer, so a quotient that lands just
    // under a whole number does not lose a sample.
    samples_per_frame = std::size_t(double(cfg.mimi.sample_rate) / cfg.mimi.frame_rate + 0.5);
    voice.emplace(std::make_shared<FlowLMModel>(std::move(*flow)), std::make_shared<CodecModel>(std::move(*codec)),
                  std::make_shared<LUTConditioner>(std::move(*cond)), params);
  }

  // Frame counts of each batch of one segment.
  std::vector<std::size_t> batches(const std::string& text, const ModelState& state = {}) {
    // Seeded anew in each call, so repeated calls on one voice start from the same noise.
    std::mt19937_64 rng(1);
    auto frames = voice->latent_batches_segment(text, state, rng);
    std::vector<std::size_t> out;
    // An empty optional ends the stream; an item that is present may still hold an error, hence
    // the two checks.
    while (auto item = frames.next()) {
      EXPECT_TRUE(*item) << item->error();
      // EXPECT_TRUE records the failure but carries on, so the loop must leave by itself before
      // the failed result is read.
      if (!*item) break;
      // Axis 2 of a batch counts its latent frames.
      out.push_back((*item)->dim(2));
    }
    return out;
  }
};

std::size_t sum(const std::vector<std::size_t>& v) {
  std::size_t s = 0;
  for (auto x : v) s += x;
  return s;
}

// Compares bytes rather than values: 0.0 and -0.0 differ, and equal NaN patterns match. Shapes are
// compared first, which also keeps memcmp within both buffers.
bool bit_equal(const Tensor& a, const Tensor& b) {
  return a.shape() == b.shape() && std::memcmp(a.data(), b.data(), a.numel() * sizeof(float)) == 0;
}

// A voice file for the tiny flow model: every attention layer's cache of
// `t` positions, under the names the flow model's layers look up.
std::vector<testkit::NamedTensor> voice_file_tensors(const Config& cfg, std::size_t t) {
  std::vector<testkit::NamedTensor> out;
  // d is the width of one head, not of the model.
  std::size_t h = cfg.flow_lm.transformer.num_heads, d = cfg.flow_lm.transformer.d_model / h;
  for (std::size_t i = 0; i < cfg.flow_lm.transformer.num_layers; ++i)
    out.push_back(named("transformer.layers." + std::to_string(i) + ".self_attn/cache",
                        random_tensor({2, 1, t, h, d}, 100 + i, 0.5f)));
  // A tensor that is not a cache, placed under a layer's name to show that the loader takes only
  // the cache entries.
  out.push_back(named("transformer.layers.0.self_attn/weight", random_tensor({3}, 1)));
  return out;
}

ModelState voice_from(const std::vector<testkit::NamedTensor>& tensors) {
  auto file = SafetensorsFile::from_bytes(testkit::safetensors_bytes(tensors, testkit::StoreType::F32));
  EXPECT_TRUE(file) << file.error();
  auto state = voice_state_from(**file, "voice");
  EXPECT_TRUE(state) << state.error();
  return *state;
}

// Copying the map alone would not guarantee separate tensor storage, so each tensor is replaced by
// its own copy. A snapshot that shared buffers would change along with the original, and the later
// comparison would pass whatever had been written.
ModelState deep_copy(const ModelState& s) {
  ModelState out = s;
  for (auto& [_, m] : out)
    for (auto& [_, v] : m)
      if (auto* t = std::get_if<Tensor>(&v)) *t = t->copy();
  return out;
}

bool states_equal(const ModelState& a, const ModelState& b) {
  // With equal sizes, finding each name of a in b is enough to show that both hold the same names.
  if (a.size() != b.size()) return false;
  for (const auto& [name, m] : a) {
    auto it = b.find(name);
    if (it == b.end() || it->second.size() != m.size()) return false;
    for (const auto& [key, v] : m) {
      const auto& w = it->second.at(key);
      // Checking the alternative first keeps the std::get calls below from throwing on a value of
      // another type.
      if (v.index() != w.index()) return false;
      if (auto* t = std::get_if<Tensor>(&v)) {
        if (!bit_equal(*t, std::get<Tensor>(w))) return false;
      } else if (auto* u = std::get_if<std::uint32_t>(&v)) {
        if (*u != std::get<std::uint32_t>(w)) return false;
      } else if (std::get<std::int64_t>(v) != std::get<std::int64_t>(w)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

TEST(GenerationLimits, StepLimitAndFramesAfterTheEnd) {
  // The empty text gets 39 = 13 · 1 + 26, the limit of a single word.
  EXPECT_EQ(segment_limits(prepare_text_prompt(""), "").max_frames, 39u);
  EXPECT_EQ(segment_limits(prepare_text_prompt(""), "").frames_after_eos, 5u);
  auto ten = segment_limits("a b c d e f g h i j", "a b c d e f g h i j");
  // Ten words give 13 · 10 + 26 = 156 steps, and the longer text gets 3 trailing frames instead of
  // 5.
  EXPECT_EQ(ten.max_frames, 156u);
  EXPECT_EQ(ten.frames_after_eos, 3u);
}

// The batches a segment yields when the end is signalled at the given steps,
// walked as the segment's frame loop walks them.
std::vector<std::size_t> scripted(const SegmentLimits& limits, const std::vector<std::size_t>& signals) {
  SpeechEnd end;
  std::vector<std::size_t> out;
  for (std::size_t k = 0;; ++k) {
    // The steps form a half-open range that is cut at the step limit, so a batch past the limit is
    // empty.
    auto [first, last] = batch_steps(k, limits);
    std::size_t n = 0;
    // A step counts as a frame even when observing it sets done, so the last trailing frame is
    // included. The check on done comes before the next step.
    for (std::size_t s = first; s < last && !end.done; ++s, ++n)
      end.observe(s, std::find(signals.begin(), signals.end(), s) != signals.end(), limits.frames_after_eos);
    // Covers both ways to finish: the limit is used up, or done was set exactly at a batch's edge
    // and the next batch has nothing to do.
    if (n == 0) return out;
    out.push_back(n);
  }
}

TEST(GenerationLimits, BatchesAroundTheEndOfSpeech) {
  using V = std::vector<std::size_t>;
  // Rebuilds the limits for n words: 13n + 26 steps, with 5 trailing frames below five words and 3
  // from there on.
  auto words = [](std::size_t n) { return SegmentLimits{13 * n + 26, n < 5 ? std::size_t(5) : std::size_t(3)}; };
  // A signal at step 7 plus 3 trailing frames makes step 10 the last. That is 11 frames: a batch
  // of 8 and one of 3.
  EXPECT_EQ(scripted(words(7), {7}), (V{8, 3}));
  EXPECT_EQ(scripted(words(6), {10}), (V{8, 6}));
  // 10 + 5 + 1 = 16 frames fill two batches exactly, so no empty third batch may be reported.
  EXPECT_EQ(scripted(words(2), {10}), (V{8, 8}));
  EXPECT_EQ(scripted(words(6), {10, 11, 12}), (V{8, 6})) << "a later signal does not move the end";
  EXPECT_EQ(scripted(words(3), {0}), (V{6}));
  // Without a signal the limit decides: 13 · 3 + 26 = 65 frames, or eight batches of 8 and one of
  // 1.
  EXPECT_EQ(scripted(words(3), {}), (V{8, 8, 8, 8, 8, 8, 8, 8, 1}));
  EXPECT_EQ(scripted(words(10), {}).size(), 20u);
  // 156 = 19 · 8 + 4, hence 20 batches with 4 frames in the last.
  EXPECT_EQ(scripted(words(10), {}).back(), 4u);
}

TEST(Generation, FrameCountsFollowTheEndOfSpeech) {
  TinyVoice ends(0.0f);  // logit 0 > −4: the end is signalled at step 0
  // Step 0 and 5 trailing frames give 6 for three words. The seven words below get 3 trailing
  // frames, so 4.
  EXPECT_EQ(ends.batches("one two three"), (std::vector<std::size_t>{6}));
  EXPECT_EQ(ends.batches("one two three four five six seven"), (std::vector<std::size_t>{4}));

  // A logit of -10 stays below the threshold of -4, so segments run to their limits and the counts
  // match the scripted walk for three words.
  TinyVoice never(-10.0f);
  auto all = never.batches("one two three");
  EXPECT_EQ(all.size(), 9u);
  EXPECT_EQ(sum(all), 65u);
  EXPECT_EQ(all.back(), 1u);
  EXPECT_EQ(sum(never.batches("")), 39u);
}

TEST(Generation, ThreadedEqualsSerialAndRepeatsWithTheSeed) {
  TinyVoice tv(-10.0f);
  // Byte tokens: these two sentences do not fit one segment of 50.
  std::string text = "The first sentence is rather long here. And a second one follows it now";
  // Guards the test's premise: with only one segment, the hand-over between segments would not be
  // compared.
  ASSERT_EQ(tv.voice->split(text).size(), 2u);
  auto serial = tv.voice->generate(text, {}, true);
  auto threaded = tv.voice->generate(text, {}, false);
  ASSERT_TRUE(serial) << serial.error();
  ASSERT_TRUE(threaded) << threaded.error();
  EXPECT_TRUE(bit_equal(*serial, *threaded));
  // On one or two processors the two threads run their ranges themselves
  // while both work; on more they share the pool's workers. Every pool size
  // splits the products alike, so all give the same audio to the bit.
  for (std::size_t threads : {1u, 2u, 3u, 8u}) {
    set_compute_threads(threads);
    auto alone = tv.voice->generate(text, {}, true);
    auto beside = tv.voice->generate(text, {}, false);
    ASSERT_TRUE(alone && beside);
    EXPECT_TRUE(bit_equal(*alone, *beside)) << threads << " threads";
    EXPECT_TRUE(bit_equal(*alone, *serial)) << threads << " threads against the default pool";
  }
  // The pool size outlives the loop, so it is set to the hardware's count before the following
  // tests run.
  set_compute_threads(std::thread::hardware_concurrency());
  std::size_t frames = 0;
  // No end is signalled with this bias, so each segment yields its full step limit and the audio
  // length can be computed in advance.
  for (const auto& seg : tv.voice->split(text)) frames += segment_limits(prepare_text_prompt(seg), seg).max_frames;
  EXPECT_EQ(serial->shape(), (Shape{1, frames * tv.samples_per_frame}));

  // A temperature above zero makes the noise matter, so equal audio here depends on the serial and
  // threaded runs drawing the same numbers from seed 42.
  TinyVoice warm(-10.0f, {0.3f, -4.0f, 1, 42});
  auto a = warm.voice->generate("Hello there", {}, false);
  auto b = warm.voice->generate("Hello there", {}, true);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(bit_equal(*a, *b));
  // The same weights with only the seed changed, so a difference in the audio must come from the
  // noise.
  TinyVoice other(-10.0f, {0.3f, -4.0f, 1, 43});
  auto c = other.voice->generate("Hello there", {}, false);
  ASSERT_TRUE(c);
  EXPECT_FALSE(bit_equal(*a, *c));
}

// Without a seed each call draws fresh noise: the same text twice, threaded,
// serial or pulled as a stream, and from another thread, never repeats.
TEST(Generation, WithoutASeedEachCallSaysTheTextAfresh) {
  // The bias keeps the takes at one length, so they can differ only in content.
  TinyVoice tv(-10.0f, {0.3f, -4.0f, 1, std::nullopt});
  std::vector<Tensor> takes;
  for (bool serial : {false, false, true, true}) {
    auto audio = tv.voice->generate("Hello there", {}, serial);
    ASSERT_TRUE(audio) << audio.error();
    takes.push_back(std::move(*audio));
  }
  std::optional<Result<Tensor>> elsewhere;
  // The thread is joined before the result is read, so elsewhere needs no lock.
  std::thread([&] { elsewhere.emplace(tv.voice->generate("Hello there", {}, false)); }).join();
  ASSERT_TRUE(elsewhere && *elsewhere);
  takes.push_back(std::move(**elsewhere));
  for (std::size_t i = 0; i < takes.size(); ++i)
    for (std::size_t j = i + 1; j < takes.size(); ++j) {
      // bit_equal is also false for unequal shapes; checking the shapes here makes the next line a
      // statement about the samples.
      EXPECT_EQ(takes[i].shape(), takes[j].shape());
      EXPECT_FALSE(bit_equal(takes[i], takes[j])) << "takes " << i << " and " << j;
    }
}

// Pulled chunk by chunk, the text's audio is what generate returns; every
// segment is decoded from a fresh codec state (its stream alone gives the
// same chunks), and an error is the last item.
TEST(Generation, StreamsYieldTheAudioOfGenerateChunkByChunk) {
  TinyVoice tv(-10.0f);
  std::string text = "The first sentence is rather long here. And a second one follows it now";
  auto segments = tv.voice->split(text);
  ASSERT_EQ(segments.size(), 2u);
  ModelState voice = voice_from(voice_file_tensors(tv.cfg, 3));
  ModelState before = deep_copy(voice);

  AudioStream stream = tv.voice->generate_stream(text, voice);
  EXPECT_EQ(stream.segment_count(), 2u);
  std::vector<Tensor> chunks;
  while (auto item = stream.next()) {
    ASSERT_TRUE(*item) << item->error();
    chunks.push_back(**item);
  }
  // A stream that has ended must keep returning nothing when it is asked again.
  EXPECT_FALSE(stream.next());
  std::size_t first_frames = segment_limits(prepare_text_prompt(segments[0]), segments[0]).max_frames;
  // Rounds up to whole batches: at 8 frames per batch, 117 frames need (117 + 7) / 8 = 15 chunks,
  // the last one partly filled.
  std::size_t first_chunks = (first_frames + kFramesPerBatch - 1) / kFramesPerBatch;
  // Makes sure chunks from the second segment exist, as otherwise the comparison loop below would
  // have nothing to check.
  ASSERT_GT(chunks.size(), first_chunks);
  EXPECT_EQ(chunks[0].shape(), (Shape{1, 1, kFramesPerBatch * tv.samples_per_frame}));
  auto joined = cat(chunks, 2);
  auto whole = tv.voice->generate(text, voice, false);
  ASSERT_TRUE(joined && whole) << whole.error();
  // Chunks have shape [1, 1, samples] and are joined on the last axis, while generate returns [1,
  // samples], hence the reshape.
  EXPECT_TRUE(bit_equal(*joined->reshape({1, joined->numel()}), *whole));
  EXPECT_TRUE(states_equal(voice, before));

  // Temperature 0: the second segment's stream on its own gives its chunks.
  std::mt19937_64 rng(0);
  // Starts from the caller's voice and not from what the first segment left behind. Equal chunks
  // therefore show that neither attention state nor codec state carries over between segments.
  SegmentAudio second = tv.voice->generate_stream_segment(segments[1], voice, rng);
  for (std::size_t i = first_chunks; i < chunks.size(); ++i) {
    auto item = second.next();
    ASSERT_TRUE(item && *item);
    EXPECT_TRUE(bit_equal(**item, chunks[i])) << "chunk " << i;
  }
  EXPECT_FALSE(second.next());

  // A segment that cannot be encoded ends the stream after the good one's audio.
  AudioStream bad = tv.voice->generate_stream("The first sentence is rather long here. Then a #hash follows", voice);
  std::size_t good = 0;
  std::optional<std::string> error;
  while (auto item = bad.next()) {
    if (!*item) {
      error = item->error();
      // Keeps pulling after the error, so that any later audio would reach the assertion below and
      // fail the test.
      continue;
    }
    ASSERT_FALSE(error) << "audio after the error";
    ++good;
  }
  EXPECT_EQ(good, first_chunks);
  EXPECT_EQ(error, "Failed to encode text: no id for '#'");

  // A decoding error is an item of the segment's stream.
  TinyVoice failing(-10.0f, {0.0f, -4.0f, 1, 0}, 1);
  // The decoder fails from call 1 on, and three words need more than one batch: the first chunk
  // arrives and the second item is the error.
  SegmentAudio broken = failing.voice->generate_stream_segment("one two three", {}, rng);
  auto ok = broken.next();
  ASSERT_TRUE(ok && *ok);
  auto err = broken.next();
  ASSERT_TRUE(err);
  ASSERT_FALSE(*err);
  EXPECT_EQ(err->error(), "decoder failed on purpose");
}

TEST(Generation, TheVoiceStateIsUnchangedAfterSuccessAndFailure) {
  TinyVoice tv(0.0f);
  ModelState voice = voice_from(voice_file_tensors(tv.cfg, 5));
  ModelState before = deep_copy(voice);
  auto ok = tv.voice->generate("Speak in this voice.", voice, false);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(states_equal(voice, before));
  // The voice conditions the output.
  auto plain = tv.voice->generate("Speak in this voice.", {}, false);
  ASSERT_TRUE(plain);
  // Without this check, a voice state that was ignored altogether would also pass as unchanged.
  EXPECT_FALSE(bit_equal(*ok, *plain));

  // Encoding fails before the segment has any audio; both modes must return the same message and
  // leave the state alone.
  for (bool serial : {true, false}) {
    auto bad = tv.voice->generate("A #hash cannot be encoded.", voice, serial);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Failed to encode text: no id for '#'");
    EXPECT_TRUE(states_equal(voice, before));
  }
}

TEST(Generation, AStateWithRoomInItsCachesIsNotWrittenThrough) {
  // A state the caller made by running the flow model itself: 64-position
  // buffers holding 5 valid ones, which the next step would fill in place.
  TinyVoice tv(0.0f);
  ModelState voice;
  ASSERT_TRUE(tv.voice->flow().transformer().forward(random_tensor({1, 5, tv.cfg.flow_lm.transformer.d_model}, 2), voice));
  // A premise check: with 5 positions used of 64 there is room to append without a new buffer,
  // which is the case where a shallow copy of the state would show the writes.
  ASSERT_EQ(std::get<Tensor>(voice.at("flow_lm.transformer.layers.0.self_attn").at("k_buf")).dim(2), 64u);
  ModelState before = deep_copy(voice);
  ASSERT_TRUE(tv.voice->generate("Go on.", voice, true));
  EXPECT_TRUE(states_equal(voice, before));
}

TEST(Generation, ADecoderErrorWinsAndLeavesTheVoiceAlone) {
  TinyVoice ok(-10.0f);
  ModelState voice = voice_from(voice_file_tensors(ok.cfg, 4));
  ModelState before = deep_copy(voice);
  for (bool serial : {false, true}) {
    // Built anew in each round because the failing decoder's call count does not start over. Three
    // words give nine batches here, so the failure comes while later ones are still due.
    TinyVoice tv(-10.0f, {0.0f, -4.0f, 1, 0}, 2);  // the third batch fails
    auto r = tv.voice->generate("one two three", voice, serial);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "decoder failed on purpose");
    EXPECT_TRUE(states_equal(voice, before));
    // The decoder error is reported even when generation fails as well.
    TinyVoice both(-10.0f, {0.0f, -4.0f, 1, 0}, 0);
    auto r2 = both.voice->generate("fine words. then a #hash", voice, serial);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error(), "decoder failed on purpose");
  }
  // And the model goes on working after a failure.
  EXPECT_TRUE(ok.voice->generate("one two three", voice, false));
}

TEST(VoiceState, CachesBecomeFullBuffersWithTheirCursor) {
  auto cfg = testkit::tiny_config();
  auto tensors = voice_file_tensors(cfg, 7);
  ModelState s = voice_from(tensors);
  // One entry per layer: the extra weight tensor in the file adds none.
  ASSERT_EQ(s.size(), cfg.flow_lm.transformer.num_layers);
  auto& m = s.at("flow_lm.transformer.layers.0.self_attn");
  std::size_t h = cfg.flow_lm.transformer.num_heads, d = cfg.flow_lm.transformer.d_model / h;
  const Tensor& k = std::get<Tensor>(m.at("k_buf"));
  // The file stores [2, 1, positions, heads, width]; the buffers put heads before positions and
  // have exactly 7 positions, with no spare room.
  EXPECT_EQ(k.shape(), (Shape{1, h, 7, d}));
  EXPECT_EQ(read_attention_cursor(m), (AttentionCursor{7, 7, 0}));
  EXPECT_EQ(std::get<std::uint32_t>(m.at("pos")), 7u);
  // Key of head 1 at position 3 is element [0, 0, 3, 1, :] of the file.
  const auto& src = tensors[0].values;
  // With head before position, head 1 at position 3 starts at (1 · 7 + 3) · d. In the file,
  // position comes first, so the same key starts at (3 · h + 1) · d.
  for (std::size_t c = 0; c < d; ++c) EXPECT_EQ(k.data()[(1 * 7 + 3) * d + c], src[(3 * h + 1) * d + c]);
  const Tensor& v = std::get<Tensor>(m.at("v_buf"));
  // The leading axis of 2 holds keys, then values, so the values begin after the 7 · h · d key
  // numbers.
  EXPECT_EQ(v.data()[0], src[7 * h * d]);

  auto bare = SafetensorsFile::from_bytes(
      testkit::safetensors_bytes({named("/cache", random_tensor({2, 1, 2, 1, 2}, 1))}, testkit::StoreType::F32));
  auto only = voice_state_from(**bare, "v");
  ASSERT_TRUE(only);
  // A bare "/cache" has an empty layer name, which leaves just the "flow_lm." prefix as the key.
  EXPECT_TRUE(only->count("flow_lm."));

  auto none = SafetensorsFile::from_bytes(testkit::safetensors_bytes(
      {named("weight", random_tensor({2}, 1)), named("cache", random_tensor({2, 1, 2, 1, 2}, 2))},
      testkit::StoreType::F32));
  // "cache" without the slash does not count as a cache, so nothing is found. The second argument
  // serves as the label in the message.
  auto empty = voice_state_from(**none, "/x/alice.safetensors");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "/x/alice.safetensors holds no attention cache");
}

TEST(Conditioner, VocabularyMustMatchAndEmptyTextsGiveNoRows) {
  auto cfg = testkit::tiny_config();
  auto root = source_of(testkit::random_tensors(testkit::model_tensor_shapes(cfg), 3));
  // The tokenizer has one id fewer than the table is said to have, and the mismatch must be
  // reported when the conditioner is built, not at the first lookup.
  auto bad = LUTConditioner::create(20, std::make_shared<ByteTokenizer>(19), cfg.flow_lm.lookup_table.dim,
                                    root.pp("flow_lm.conditioner"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Tokenizer vocab size 19 doesn't match n_bins 20");
  auto c = LUTConditioner::create(20, std::make_shared<ByteTokenizer>(20), cfg.flow_lm.lookup_table.dim,
                                  root.pp("flow_lm.conditioner"));
  ASSERT_TRUE(c) << c.error();
  auto none = c->forward({});
  ASSERT_TRUE(none);
  // No tokens give zero rows but keep the width, so the result still has the shape of a text
  // embedding.
  EXPECT_EQ(none->shape(), (Shape{1, 0, cfg.flow_lm.lookup_table.dim}));
  EXPECT_EQ(*c->count_tokens("abc"), 3u);
  EXPECT_FALSE(c->forward({20, 21}));  // past the table
}

TEST(Generation, SerialModeFromTheEnvironment) {
  const char* old = std::getenv("MT_SERIAL");
  // Copied into a string because the pointer from getenv may stop being valid once setenv or
  // unsetenv changes the environment.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  unsetenv("MT_SERIAL");
  EXPECT_FALSE(serial_from_environment());
  setenv("MT_SERIAL", "", 1);
  // Being set is enough: an empty value also turns serial mode on.
  EXPECT_TRUE(serial_from_environment());
  setenv("MT_SERIAL", "1", 1);
  EXPECT_TRUE(serial_from_environment());
  // These two bytes are not valid UTF-8, and such a value counts as if the variable were not set.
  setenv("MT_SERIAL", "\xff\xfe", 1);
  EXPECT_FALSE(serial_from_environment());
  // Puts back the caller's value, or removes the variable if there was none, because the
  // environment is shared by the whole test process.
  if (saved)
    setenv("MT_SERIAL", saved->c_str(), 1);
  else
    unsetenv("MT_SERIAL");
}

}  // namespace generate_test
