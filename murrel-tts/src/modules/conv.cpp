/*
 * Carries the overlap between chunks in the caller's model state, under each layer's name. The
 * forward convolution keeps the last input steps and reads them ahead of the next chunk; the
 * transposed one keeps the unfinished tail of its output for the next step. A missing entry is
 * created on first use, so a stream can begin with an empty state and must then pass the same one
 * in every call, in signal order. The down- and upsampling layers at the end only fix the shapes
 * of these two.
 */
#include "modules/conv.hpp"

#include <algorithm>

#include "tensor/conv.hpp"
#include "tensor/shape_ops.hpp"

namespace murrel {

Result<StreamingConv1d> StreamingConv1d::create(std::size_t in_channels, std::size_t out_channels,
                                                std::size_t kernel, std::size_t stride, std::size_t dilation,
                                                std::size_t groups, bool bias, std::string pad_mode,
                                                std::string name, const WeightSource& weights) {
  StreamingConv1d c;
  auto w = weights.pp("conv");
  MTRY_ASSIGN(c.weight_, w.get("weight", {out_channels, groups ? in_channels / groups : 0, kernel}));
  if (bias) {
    MTRY_ASSIGN(c.bias_, w.get("bias", {out_channels}));
  }
  c.pad_mode_ = std::move(pad_mode);
  c.name_ = std::move(name);
  c.in_ = in_channels;
  c.kernel_ = kernel;
  c.stride_ = stride;
  c.dilation_ = dilation;
  c.groups_ = groups;
  return c;
}

// Counts the input steps an output needs from before the current chunk. Kernel 3 with dilation 2
// spans 5 steps, so stride 1 leaves 4 to keep; kernel 1 with stride 2 gives -1, which is why the
// result is signed.
long StreamingConv1d::context() const {
  long effective = long(kernel_ > 0 ? (kernel_ - 1) * dilation_ + 1 : 0);
  return effective - long(stride_);
}

ModuleState StreamingConv1d::init_state(std::size_t batch) const {
  ModuleState m;
  if (context() > 0) m["previous"] = Tensor::zeros({batch, in_, std::size_t(context())});
  return m;
}

Result<Tensor> StreamingConv1d::forward(const Tensor& x, ModelState& state, std::size_t offset) const {
  if (x.rank() != 3) return fail("conv1d: expected an input of three axes, got " + shape_text(x.shape()));
  std::size_t b = x.dim(0), c = x.dim(1), t = x.dim(2);
  // Whole strides per call keep the sampling grid aligned, so the number of steps to carry over is
  // the same after each chunk.
  if (t == 0 || t % stride_ != 0)
    return fail("Steps must be multiple of stride " + std::to_string(stride_) + ", got " + std::to_string(t));
  auto it = state.find(name_);
  if (it == state.end()) it = state.emplace(name_, init_state(b)).first;
  ModuleState& mine = it->second;
  long ctx = context();
  if (ctx <= 0) return conv1d(x, weight_, bias_, stride_, dilation_, groups_);
  Tensor previous = take_tensor(mine, "previous");
  if (!previous.defined()) return fail("previous state not found");
  const std::size_t keep = std::size_t(ctx);
  Tensor history = previous;
  // At the stream's start the zeros from init_state give way to each channel's first sample,
  // repeated. Only the offset decides this, so a caller must pass 0 for the first chunk and a
  // nonzero offset later on.
  if (offset == 0 && pad_mode_ == "replicate") {
    history = Tensor::empty({b, c, keep});
    for (std::size_t i = 0; i < b * c; ++i)
      for (std::size_t j = 0; j < keep; ++j) history.data()[i * keep + j] = x.data()[i * t];
  }
  // The chunk is read after the held steps where both lie: no joined copy.
  MTRY_ASSIGN(Tensor y, conv1d_after(history, x, weight_, bias_, stride_, dilation_, groups_));
  // The last `keep` steps of history and chunk together.
  if (t >= keep) {
    MTRY_ASSIGN(mine["previous"], narrow(x, 2, t - keep, keep));
  } else if (history.dim(2) == keep) {
    // A short chunk pushes out as many old steps as it brings: with keep = 6 and t = 2, the last 4
    // held steps and the 2 new ones remain.
    MTRY_ASSIGN(Tensor older, narrow(history, 2, t, keep - t));
    MTRY_ASSIGN(mine["previous"], cat({older, x}, 2));
  } else {
    // A held context of another length (a state not made by this layer).
    MTRY_ASSIGN(Tensor joined, cat({history, x}, 2));
    MTRY_ASSIGN(mine["previous"], narrow(joined, 2, joined.dim(2) - keep, keep));
  }
  return y;
}

Result<StreamingConvTranspose1d> StreamingConvTranspose1d::create(std::size_t in_channels,
                                                                  std::size_t out_channels, std::size_t kernel,
                                                                  std::size_t stride, std::size_t groups,
                                                                  bool bias, std::string name,
                                                                  const WeightSource& weights) {
  StreamingConvTranspose1d c;
  auto w = weights.pp("convtr");
  MTRY_ASSIGN(c.weight_, w.get("weight", {in_channels, groups ? out_channels / groups : 0, kernel}));
  if (bias) {
    MTRY_ASSIGN(c.bias_, w.get("bias", {out_channels}));
  }
  c.name_ = std::move(name);
  c.out_ = out_channels;
  c.kernel_ = kernel;
  c.stride_ = stride;
  c.groups_ = groups;
  return c;
}

ModuleState StreamingConvTranspose1d::init_state(std::size_t batch) const {
  ModuleState m;
  if (kernel_ > stride_) m["partial"] = Tensor::zeros({batch, out_, kernel_ - stride_});
  return m;
}

Result<Tensor> StreamingConvTranspose1d::forward(const Tensor& x, ModelState& state, std::size_t) const {
  if (x.rank() != 3) return fail("conv_transpose1d: expected an input of three axes, got " + shape_text(x.shape()));
  std::size_t b = x.dim(0);
  auto it = state.find(name_);
  if (it == state.end()) it = state.emplace(name_, init_state(b)).first;
  ModuleState& mine = it->second;
  // Neighbouring output frames overlap by kernel − stride samples. That tail goes into the step as
  // `carry` and is stored back afterwards for the next chunk.
  if (kernel_ > stride_) {
    Tensor carry = take_tensor(mine, "partial");
    MTRY_ASSIGN(Tensor y, conv_transpose1d_step(x, weight_, bias_, stride_, groups_, carry));
    mine["partial"] = std::move(carry);
    return y;
  }
  MTRY_ASSIGN(Tensor r, conv_transpose1d(x, weight_, bias_, stride_, groups_));
  if (kernel_ < stride_) {
    // A kernel shorter than the stride leaves the last stride − K samples of
    // each frame untouched by any tap: they are the bias alone. Emitting them
    // keeps T × stride samples per call, so chunks still join seamlessly.
    std::size_t full = x.dim(2) * stride_, len = r.dim(2), rows = r.dim(0) * r.dim(1);
    // The plain result ends with the last kernel tap: stride 4, kernel 3 and two frames give 7
    // samples, one short of 8. Without a bias the added sample stays zero.
    Tensor y = Tensor::zeros({r.dim(0), r.dim(1), full});
    for (std::size_t i = 0; i < rows; ++i) {
      std::copy_n(r.data() + i * len, len, y.data() + i * full);
      // Rows run through the channels batch by batch, so the remainder picks the channel's bias.
      if (bias_.defined())
        for (std::size_t j = len; j < full; ++j) y.data()[i * full + j] = bias_.data()[i % r.dim(1)];
    }
    return y;
  }
  return r;
}

Result<ConvDownsample1d> ConvDownsample1d::create(std::size_t stride, std::size_t dimension,
                                                  const std::string& name, const WeightSource& weights) {
  // A kernel of twice the stride leaves a context of one stride: stride 16 keeps 16 steps, filled
  // at the start by repeating the first.
  MTRY_ASSIGN(auto c, StreamingConv1d::create(dimension, dimension, 2 * stride, stride, 1, 1, false, "replicate",
                                              name + ".conv", weights.pp("conv")));
  return ConvDownsample1d(std::move(c));
}

Result<ConvTrUpsample1d> ConvTrUpsample1d::create(std::size_t stride, std::size_t dimension,
                                                  const std::string& name, const WeightSource& weights) {
  // One stride of output is carried between calls here; with groups equal to the dimension, the
  // weight shape is [dimension, 1, 2 × stride].
  MTRY_ASSIGN(auto c, StreamingConvTranspose1d::create(dimension, dimension, 2 * stride, stride, dimension, false,
                                                       name + ".convtr", weights.pp("convtr")));
  return ConvTrUpsample1d(std::move(c));
}

}  // namespace murrel
