#include "tensor/buffer_cache.hpp"

#include <algorithm>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace murrel {

namespace {

// Below this, the allocator's own free lists serve as well.
constexpr std::size_t kMinCachedFloats = std::size_t(16) << 10;
// Sizes are rounded up to whole 16 KiB, so near sizes share buffers.
constexpr std::size_t kRoundFloats = std::size_t(4) << 10;

// Released buffers by size, and in the order they came back: when holding
// one more would pass the cap, the longest held go first, so sizes no
// longer asked for make way for those in use.
class BufferCache {
 public:
  // A held buffer of `floats` to 1.5 × `floats` floats, its size in
  // `capacity`; null when none is held.
  float* take(std::size_t floats, std::size_t& capacity) {
    std::lock_guard lock(mu_);
    auto it = by_size_.lower_bound(floats);
    if (it == by_size_.end() || it->first > floats + floats / 2) return nullptr;
    // Of equal sizes the last released, whose pages are the likeliest still in cache.
    it = std::prev(by_size_.upper_bound(it->first));
    capacity = it->first;
    float* p = it->second->buffer;
    drop(it);
    return p;
  }
  void give(float* p, std::size_t capacity) {
    const std::size_t bytes = capacity * sizeof(float);
    std::vector<float*> evicted;
    {
      std::lock_guard lock(mu_);
      if (bytes > kCachedBufferBytes) {
        evicted.push_back(p);
      } else {
        while (held_ + bytes > kCachedBufferBytes) {
          evicted.push_back(order_.front().buffer);
          drop(order_.front().at);
        }
        order_.push_back({p, {}});
        order_.back().at = by_size_.emplace(capacity, std::prev(order_.end()));
        held_ += bytes;
      }
    }
    for (float* q : evicted) delete[] q;
  }
  std::size_t held() {
    std::lock_guard lock(mu_);
    return held_;
  }

 private:
  struct Held;
  using BySize = std::multimap<std::size_t, std::list<Held>::iterator>;  // capacity in floats
  struct Held {
    float* buffer;
    BySize::iterator at;
  };
  void drop(BySize::iterator it) {
    held_ -= it->first * sizeof(float);
    order_.erase(it->second);
    by_size_.erase(it);
  }

  std::mutex mu_;
  std::list<Held> order_;  // oldest first
  BySize by_size_;
  std::size_t held_ = 0;
};

// Never destroyed: tensors of static objects may be released after it would be.
BufferCache& cache() {
  static BufferCache* c = new BufferCache;
  return *c;
}

}  // namespace

std::shared_ptr<float[]> float_buffer(std::size_t floats) {
  floats = std::max<std::size_t>(floats, 1);
  if (floats < kMinCachedFloats) return std::shared_ptr<float[]>(new float[floats]);
  std::size_t capacity = (floats + kRoundFloats - 1) / kRoundFloats * kRoundFloats;
  float* p = cache().take(capacity, capacity);
  if (!p) p = new float[capacity];
  return std::shared_ptr<float[]>(p, [capacity](float* q) { cache().give(q, capacity); });
}

std::size_t cached_buffer_bytes() { return cache().held(); }

}  // namespace murrel
