#pragma once
// Products with weights kept as their stored 16-bit values (IEEE half or
// bfloat16) and widened to float as they are used. Widening is exact, so the
// results are those of the float weights up to the order of the sums; a
// product of one row (each generated frame) reads half the bytes, and memory
// speed is what bounds it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace murrel {

enum class HalfKind { F16, BF16 };

struct HalfMatrix {
  HalfKind kind = HalfKind::F16;
  std::size_t rows = 0, cols = 0;
  std::vector<std::uint16_t> data;  // rows × cols, row-major
};

// dst[i] = the float value of src[i].
void widen_half(HalfKind kind, const std::uint16_t* src, float* dst, std::size_t n);

// The conversion used where the processor has none of its own (exposed so
// it can be checked on any processor).
void widen_f16_portable(const std::uint16_t* src, float* dst, std::size_t n);

// Which kernels a product may use: the best this processor has, or the
// portable ones only (so both can be checked on any processor).
enum class HalfPath { Best, Portable };

// y [n, w.rows] = x [n, w.cols] × wᵀ.
void half_linear(const HalfMatrix& w, std::size_t n, const float* x, float* y, HalfPath path = HalfPath::Best);

}  // namespace murrel
