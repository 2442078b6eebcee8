/*
 * Turns text into audio by pulling latent batches from the flow model and decoding them with the
 * codec. Voice prepares a segment as a SegmentFrames, whose next() feeds each latent back as the
 * input of the following step; SegmentAudio decodes those batches and AudioStream chains the
 * segments. Voice::generate either drains an AudioStream on the calling thread or sends the same
 * batches over a Channel to a decoder thread. Both ways use one noise generator through the
 * segments in order and start each segment with an empty codec state at offset 0.
 */
#include "models/generate.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "config.hpp"
#include "models/voice_state.hpp"
#include "tensor/elementwise.hpp"
#include "tensor/shape_ops.hpp"
#include "tensor/thread_pool.hpp"
#include "text/text_prep.hpp"

namespace murrel {

namespace {

// A new segment (no batch) or one latent batch of the current segment.
struct Msg {
  bool new_segment = false;
  Tensor batch;
};

// Unbounded: sending never waits, so the flow model never waits for the codec.
class Channel {
 public:
  // False tells the sender that the decoder has given up. The flag is read under the lock that
  // drop_receiver takes, so nothing is queued after its clear().
  bool send(Msg m) {
    std::lock_guard lock(mu_);
    if (receiver_gone_) return false;
    queue_.push_back(std::move(m));
    cv_.notify_one();
    return true;
  }
  // Messages sent before the close are still delivered, because receive tests the queue, not the
  // flag, once it wakes. Without this call the decoder would wait for ever and the join in
  // generate_threaded would not return.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_one();
  }
  // Nothing once closed and drained.
  std::optional<Msg> receive() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    Msg m = std::move(queue_.front());
    queue_.pop_front();
    return m;
  }
  void drop_receiver() {
    std::lock_guard lock(mu_);
    receiver_gone_ = true;
    queue_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Msg> queue_;
  bool closed_ = false, receiver_gone_ = false;
};

// Joins along the sample axis, then folds the first two axes into one: chunks [1, 1, 100] and [1,
// 1, 60] become [1, 1, 160] and then [1, 160]. Both callers rule out an empty list first.
Result<Tensor> join_audio(const std::vector<Tensor>& chunks) {
  MTRY_ASSIGN(Tensor all, cat(chunks, 2));
  return all.reshape({all.dim(0) * all.dim(1), all.dim(2)});
}

// Decodes one batch with the segment's codec state.
Result<Tensor> decode_batch(const CodecModel& codec, const Tensor& batch, ModelState& state, std::size_t& offset) {
  if (batch.rank() < 3) return fail("latent batch: expected [1, C, n], got " + shape_text(batch.shape()));
  std::size_t n = batch.dim(2);
  MTRY_ASSIGN(Tensor audio, codec.decode_from_latent(batch, state, offset));
  // Counted in latent frames, not samples: batches of 8, 8 and 3 frames start at offsets 0, 8 and
  // 16.
  offset += n;
  return audio;
}

}  // namespace

// Four words in both texts give 13 × 4 + 26 = 78 steps and 5 frames after the end; a text without
// words still gets 26 steps.
SegmentLimits segment_limits(std::string_view prepared, std::string_view given) {
  return {13 * count_words(prepared) + 26, count_words(given) < 5 ? std::size_t(5) : std::size_t(3)};
}

// With a limit of 26, batch 3 is [24, 26) and batch 4 would be [32, 26), which the max turns into
// the empty [32, 32).
std::pair<std::size_t, std::size_t> batch_steps(std::size_t k, const SegmentLimits& limits) {
  std::size_t first = kFramesPerBatch * k, last = std::min(first + kFramesPerBatch, limits.max_frames);
  return {first, std::max(first, last)};
}

// The value itself is not interpreted, so MT_SERIAL=0 selects serial mode too.
bool serial_from_environment() {
  const char* v = std::getenv("MT_SERIAL");
  if (!v) return false;
  std::string s(v);
  return utf8_lossy(s) == s;
}

std::mt19937_64 Voice::noise_source() const {
  if (params_.seed) return std::mt19937_64(*params_.seed);
  // Seeded once per thread, so calls on different threads share no generator and need no lock.
  // Each call takes one value from it to seed a generator of its own.
  thread_local std::mt19937_64 thread_source([] {
    std::random_device device;
    std::seed_seq seq{device(), device(), device(), device()};
    return std::mt19937_64(seq);
  }());
  return std::mt19937_64(thread_source());
}

std::vector<std::string> Voice::split(std::string_view text) const {
  return split_into_best_sentences(text, [this](std::string_view s) -> std::optional<std::size_t> {
    auto n = conditioner_->count_tokens(s);
    return n ? std::optional<std::size_t>(*n) : std::nullopt;
  });
}

SegmentFrames Voice::latent_batches_segment(std::string_view segment, const ModelState& voice_state,
                                            std::mt19937_64& rng) const {
  SegmentFrames f;
  f.voice_ = this;
  f.rng_ = &rng;
  // The prefill and every step write into this copy, so the caller's voice state can start the
  // next segment unchanged.
  f.state_ = copy_for_segment(voice_state);
  auto prepare = [&]() -> Status {
    std::string prepared = prepare_text_prompt(segment);
    MTRY_ASSIGN(auto ids, conditioner_->prepare(prepared));
    MTRY_ASSIGN(Tensor text, conditioner_->forward(ids));
    if (text.dim(1) > 0) {
      MTRY(flow_->transformer().prefill(text, f.state_));
    }
    f.limits_ = segment_limits(prepared, segment);
    f.batch_count_ = (f.limits_.max_frames + kFramesPerBatch - 1) / kFramesPerBatch;
    MTRY_ASSIGN(f.previous_, flow_->bos_emb().reshape({1, 1, flow_->latent_dim()}));
    // The prefill has already put the text into the state, so each later step passes a text of
    // length 0.
    f.empty_text_ = Tensor::zeros({1, 0, flow_->model_dim()});
    MTRY_ASSIGN(f.time_embeddings_, flow_->flow().compute_time_embeddings(params_.lsd_decode_steps));
    return {};
  };
  // The signature has no room for an error, so it is kept here and comes out as the first item of
  // next().
  if (auto st = prepare(); !st) f.error_ = st.error();
  return f;
}

std::optional<Result<Tensor>> SegmentFrames::next() {
  if (error_) {
    auto e = std::move(*error_);
    error_.reset();
    end_.done = true;
    // Preparation can fail after batch_count_ was set, so the count is used up here to make the
    // following call return nothing.
    next_batch_ = batch_count_;
    return Result<Tensor>(fail(std::move(e)));
  }
  if (next_batch_ >= batch_count_) return std::nullopt;
  std::size_t k = next_batch_++;
  auto [first, last] = batch_steps(k, limits_);
  const FlowLMModel& flow = voice_->flow();
  const GenerationParams& p = voice_->params();
  auto run = [&]() -> Result<std::vector<Tensor>> {
    std::vector<Tensor> frames;
    for (std::size_t step = first; step < last && !end_.done; ++step) {
      MTRY_ASSIGN(FlowStep out, flow.forward(previous_, empty_text_, state_, time_embeddings_, p.temperature,
                                             p.eos_threshold, *rng_));
      // Undoes the normalisation (latent × std + mean) before the quantizer's projection, which
      // gets the frame as [1, latent_dim, 1].
      MTRY_ASSIGN(Tensor x, mul_last(out.latent, flow.emb_std()));
      MTRY_ASSIGN(x, add_last(x, flow.emb_mean()));
      MTRY_ASSIGN(x, x.reshape({1, flow.latent_dim(), 1}));
      MTRY_ASSIGN(x, voice_->codec().quantizer().output_proj(x));
      frames.push_back(std::move(x));
      // Called after the frame is stored, so the frame that completes the end is kept: a signal at
      // step 10 with 3 frames after it keeps steps 11 to 13 and then stops the loop.
      end_.observe(step, out.end_of_speech, limits_.frames_after_eos);
      // The model reads its own normalised latent back, not the rescaled x that goes to the codec.
      MTRY_ASSIGN(previous_, out.latent.reshape({1, 1, flow.latent_dim()}));
    }
    return frames;
  };
  auto frames = run();
  if (!frames) return Result<Tensor>(fail(frames.error()));
  // Happens when speech ended exactly on a batch boundary, for example at step 15: batch 1 was
  // full and batch 2 has no step to run.
  if (frames->empty()) {
    next_batch_ = batch_count_;
    return std::nullopt;
  }
  return Result<Tensor>(cat(*frames, 2));
}

SegmentAudio Voice::generate_stream_segment(std::string_view segment, const ModelState& state,
                                            std::mt19937_64& rng) const {
  return SegmentAudio(latent_batches_segment(segment, state, rng), codec_);
}

std::optional<Result<Tensor>> SegmentAudio::next() {
  auto item = frames_.next();
  if (!item || !*item) return item;
  return decode_batch(*codec_, **item, codec_state_, offset_);
}

// Only the splitting happens here; a segment's prefill waits until next() reaches it.
AudioStream Voice::generate_stream(std::string_view text, const ModelState& voice_state) const {
  AudioStream s;
  s.voice_ = this;
  s.segments_ = split(text);
  s.voice_state_ = voice_state;
  s.rng_ = std::make_unique<std::mt19937_64>(noise_source());
  return s;
}

std::optional<Result<Tensor>> AudioStream::next() {
  // Loops because a segment can end without an item, in which case the next one is opened within
  // the same call.
  while (!ended_) {
    if (!current_) {
      if (next_segment_ >= segments_.size()) break;
      current_.emplace(voice_->generate_stream_segment(segments_[next_segment_++], voice_state_, *rng_));
    }
    auto item = current_->next();
    if (!item) {
      current_.reset();
      continue;
    }
    if (!*item) ended_ = true;
    return item;
  }
  ended_ = true;
  return std::nullopt;
}

Result<Tensor> Voice::generate(std::string_view text, const ModelState& voice_state, std::optional<bool> serial) const {
  if (serial.value_or(serial_from_environment())) {
    AudioStream stream = generate_stream(text, voice_state);
    std::vector<Tensor> chunks;
    while (auto item = stream.next()) {
      if (!*item) return fail(item->error());
      chunks.push_back(std::move(**item));
    }
    if (chunks.empty()) return fail("No audio generated");
    return join_audio(chunks);
  }
  std::mt19937_64 rng = noise_source();
  return generate_threaded(split(text), voice_state, rng);
}

Result<Tensor> Voice::generate_threaded(const std::vector<std::string>& segments, const ModelState& voice_state,
                                        std::mt19937_64& rng) const {
  Channel channel;
  std::optional<Result<std::vector<Tensor>>> decoded;
  std::shared_ptr<const CodecModel> codec = codec_;
  // With two processors, the generator and the decoder fill both while both
  // work: each then runs its operations' ranges itself rather than waiting on
  // a worker that the other thread is keeping busy. Alone, each uses the pool.
  const bool share = compute_pool().size() <= 2;
  // Declared before the thread, which holds references to them, and still alive when it is joined.
  std::atomic<bool> generating{true}, decoding{false};
  auto decoder = [&channel, &decoded, codec, share, &generating, &decoding]() {
    try {
      std::optional<RunRangesHere> here;
      if (share) here.emplace(&generating);
      ModelState state;
      std::size_t offset = 0;
      std::vector<Tensor> chunks;
      while (auto msg = channel.receive()) {
        // Matches the fresh state and zero offset that a SegmentAudio starts with, so nothing
        // carries over from the segment before.
        if (msg->new_segment) {
          state.clear();
          offset = 0;
          continue;
        }
        decoding.store(true, std::memory_order_relaxed);
        auto audio = decode_batch(*codec, msg->batch, state, offset);
        decoding.store(false, std::memory_order_relaxed);
        if (!audio) {
          // Makes the generator's next send fail, so it stops after at most the batch it is
          // working on.
          channel.drop_receiver();
          decoded = fail(audio.error());
          return;
        }
        chunks.push_back(std::move(*audio));
      }
      decoded = std::move(chunks);
    } catch (...) {
      // An exception leaving a thread's function would end the process. Leaving `decoded` empty
      // reports it to the caller after the join instead.
      channel.drop_receiver();
      decoded.reset();
    }
  };
  std::thread thread;
  try {
    thread = std::thread(decoder);
  } catch (const std::exception&) {
    return fail("The audio decoder could not be started");
  }

  std::optional<std::string> generation_error;
  std::optional<RunRangesHere> here;
  if (share) here.emplace(&decoding);
  for (const auto& segment : segments) {
    // Sent before the segment is prepared, so it is queued ahead of that segment's first batch.
    if (!channel.send(Msg{true, {}})) break;
    SegmentFrames frames = latent_batches_segment(segment, voice_state, rng);
    bool stop = false;
    while (auto item = frames.next()) {
      if (!*item) {
        generation_error = item->error();
        stop = true;
        break;
      }
      if (!channel.send(Msg{false, std::move(**item)})) {
        stop = true;
        break;
      }
    }
    if (stop) break;
  }
  here.reset();
  // The generator is finished, so the decoder no longer has to keep its ranges to itself while it
  // works through the remaining queue.
  generating.store(false, std::memory_order_relaxed);
  channel.close();
  thread.join();

  // `decoded` is read only after the join, which makes the decoder's writes visible here. A
  // decoder error comes before a generation error, and either one discards the audio already
  // decoded.
  if (!decoded) return fail("The audio decoder stopped unexpectedly");
  if (!*decoded) return fail(decoded->error());
  if (generation_error) return fail(*generation_error);
  if ((*decoded)->empty()) return fail("No audio generated");
  return join_audio(**decoded);
}

}  // namespace murrel
