#pragma once
// Storage for tensors. Large buffers that operations release are kept for
// the next ones that ask for about as much: a block fresh from the system
// faults in and is cleared page by page on first use, which costs more than
// the arithmetic of many of the operations that fill it, and a segment's
// text asks for the same few sizes layer after layer.
#include <cstddef>
#include <memory>

namespace murrel {

// Uninitialised storage for at least `floats` floats, never null.
std::shared_ptr<float[]> float_buffer(std::size_t floats);

// Bytes of released buffers held for reuse; never more than kCachedBufferBytes.
std::size_t cached_buffer_bytes();
inline constexpr std::size_t kCachedBufferBytes = std::size_t(64) << 20;

}  // namespace murrel
