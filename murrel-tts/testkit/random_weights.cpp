/*
 * Makes a model file out of random numbers in three stages: model_tensor_shapes walks a
 * configuration and lists names with shapes, random_tensors fills them in list order, and
 * safetensors_bytes encodes the result. One generator runs through the whole list, so adding,
 * removing or moving an entry changes the values of those after it. The same seed gives the same
 * values only with the same standard library, since std::normal_distribution leaves its algorithm
 * open.
 */
#include "random_weights.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "models/codec.hpp"
#include "weights/safetensors.hpp"

namespace murrel::testkit {

namespace {
using Shapes = std::vector<std::pair<std::string, Shape>>;

// Weights are listed as {outputs, inputs}. With d = 32 and ff = 128, in_proj is {96, 32}, linear1
// {128, 32} and linear2 {32, 128}. The norms carry a bias; the projections and linear layers have
// none.
void transformer_layers(Shapes& out, const std::string& prefix, std::size_t layers, std::size_t d, std::size_t ff,
                        bool layer_scale) {
  for (std::size_t i = 0; i < layers; ++i) {
    std::string p = prefix + ".layers." + std::to_string(i) + ".";
    out.push_back({p + "self_attn.in_proj.weight", {3 * d, d}});
    out.push_back({p + "self_attn.out_proj.weight", {d, d}});
    out.push_back({p + "norm1.weight", {d}});
    out.push_back({p + "norm1.bias", {d}});
    out.push_back({p + "norm2.weight", {d}});
    out.push_back({p + "norm2.bias", {d}});
    out.push_back({p + "linear1.weight", {ff, d}});
    out.push_back({p + "linear2.weight", {d, ff}});
    if (layer_scale) {
      out.push_back({p + "layer_scale_1.scale", {d}});
      out.push_back({p + "layer_scale_2.scale", {d}});
    }
  }
}

// Output channels come first, so random_tensors can take the fan-in from the remaining dimensions,
// in * k.
void conv(Shapes& out, const std::string& p, std::size_t in, std::size_t o, std::size_t k) {
  out.push_back({p + ".conv.weight", {o, in, k}});
  out.push_back({p + ".conv.bias", {o}});
}

// A bottleneck: the first convolution narrows dim to dim / compress, the second widens it again
// with a kernel of 1. With dim 64 and compress 2 the weights are {32, 64, k} and {64, 32, 1}.
// Positions 0 and 2 of the block hold no tensors, hence the names 1 and 3.
void resblock(Shapes& out, const std::string& p, std::size_t dim, const SEANetConfig& s) {
  std::size_t h = dim / s.compress;
  conv(out, p + ".block.1", dim, h, s.residual_kernel_size);
  conv(out, p + ".block.3", h, dim, 1);
}

void encoder(Shapes& out, const std::string& p, const SEANetConfig& s) {
  std::size_t i = 0, mult = 1, nf = s.n_filters;
  // Hands out the next module's name and moves the counter on. Modules without weights still take
  // a number, so a bare ++i skips them; leaving one out would misname all later tensors.
  auto at = [&] { return p + ".model." + std::to_string(i++); };
  conv(out, at(), s.channels, nf, s.kernel_size);
  // The ratios run backwards here and forwards in the decoder. Each step doubles the channels and
  // uses a kernel of twice its ratio. With 64 filters, ratios {6, 5, 4} and one residual layer,
  // module 1 is the residual block, 2 the ELU and 3 a convolution shaped {128, 64, 8}; the last
  // downsampling is module 9, shaped {512, 256, 12}.
  for (auto it = s.ratios.rbegin(); it != s.ratios.rend(); ++it) {
    for (std::size_t j = 0; j < s.n_residual_layers; ++j) resblock(out, at(), mult * nf, s);
    ++i;  // ELU
    conv(out, at(), mult * nf, 2 * mult * nf, 2 * *it);
    mult *= 2;
  }
  ++i;
  conv(out, at(), mult * nf, s.dimension, s.last_kernel_size);
}

void decoder(Shapes& out, const std::string& p, const SEANetConfig& s) {
  // Starts at the width where the encoder ended: three ratios give mult = 8, so 512 channels for
  // 64 filters. Each ratio halves it, and the final convolution sees nf channels again.
  std::size_t i = 0, nf = s.n_filters, mult = std::size_t(1) << s.ratios.size();
  auto at = [&] { return p + ".model." + std::to_string(i++); };
  conv(out, at(), s.dimension, mult * nf, s.kernel_size);
  for (auto r : s.ratios) {
    ++i;  // ELU
    // The name is kept because weight and bias belong to one module; a second call of at() would
    // move to the next number.
    std::string c = at();
    // A transposed convolution stores its input channels first, the reverse of conv. With 64
    // filters and ratios {6, 5, 4} the first one is {512, 256, 12}.
    out.push_back({c + ".convtr.weight", {mult * nf, mult * nf / 2, 2 * r}});
    out.push_back({c + ".convtr.bias", {mult * nf / 2}});
    for (std::size_t j = 0; j < s.n_residual_layers; ++j) resblock(out, at(), mult * nf / 2, s);
    mult /= 2;
  }
  ++i;
  conv(out, at(), nf, s.channels, s.last_kernel_size);
}

void codec_transformer(Shapes& out, const std::string& p, const CodecTransformerConfig& t) {
  transformer_layers(out, p + ".transformer", t.num_layers, t.d_model, t.dim_feedforward, true);
  // Projections are listed only where a width differs from d_model; equal widths need no tensor.
  // The position j stays in the name even when earlier outputs were skipped.
  if (t.input_dimension != t.d_model) out.push_back({p + ".input_proj.weight", {t.d_model, t.input_dimension}});
  for (std::size_t j = 0; j < t.output_dimensions.size(); ++j)
    if (t.output_dimensions[j] != t.d_model)
      out.push_back({p + ".output_projs." + std::to_string(j) + ".weight", {t.output_dimensions[j], t.d_model}});
}

void linear(Shapes& out, const std::string& p, std::size_t in, std::size_t o) {
  out.push_back({p + ".weight", {o, in}});
  out.push_back({p + ".bias", {o}});
}

bool ends_with(const std::string& s, std::string_view e) {
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}
}  // namespace

Config full_config(const std::string& weights, const std::string& tokenizer) {
  auto c = read_config(build_config_text(weights, tokenizer));
  return *c;  // the built-in document always reads
}

Config tiny_config(const std::string& weights, const std::string& tokenizer) {
  Config c = full_config(weights, tokenizer);
  c.flow_lm.flow = {16, 2};
  c.flow_lm.transformer = {2, 10000, 32, 4, 2};
  c.flow_lm.lookup_table.dim = 32;
  c.flow_lm.lookup_table.n_bins = 20;
  // These codec widths depend on each other. The SEANet dimension, the transformer's input and its
  // single output all equal d_model = 16, so codec_transformer lists no projections, and 2 heads
  // divide 16 evenly. Ratios and kernel sizes keep their full values.
  auto& s = c.mimi.seanet;
  s.dimension = 16;
  s.n_filters = 2;
  auto& t = c.mimi.transformer;
  t.d_model = 16;
  t.num_heads = 2;
  t.num_layers = 1;
  t.context = 8;
  t.dim_feedforward = 32;
  t.input_dimension = 16;
  t.output_dimensions = {16};
  c.mimi.quantizer = {8, 16};
  return c;
}

Shapes model_tensor_shapes(const Config& cfg) {
  Shapes out;
  const auto& fl = cfg.flow_lm;
  std::size_t d = fl.transformer.d_model, latent = cfg.mimi.quantizer.dimension, fd = fl.flow.dim;
  // The table has one row more than n_bins, so the tiny configuration's 20 bins give 21 rows.
  out.push_back({"flow_lm.conditioner.embed.weight", {fl.lookup_table.n_bins + 1, fl.lookup_table.dim}});
  out.push_back({"flow_lm.speaker_proj_weight", {d, cfg.mimi.quantizer.output_dimension}});
  out.push_back({"flow_lm.input_linear.weight", {d, latent}});
  out.push_back({"flow_lm.out_norm.weight", {d}});
  out.push_back({"flow_lm.out_norm.bias", {d}});
  out.push_back({"flow_lm.out_eos.weight", {1, d}});
  out.push_back({"flow_lm.out_eos.bias", {1}});
  out.push_back({"flow_lm.bos_emb", {latent}});
  out.push_back({"flow_lm.emb_mean", {latent}});
  out.push_back({"flow_lm.emb_std", {latent}});
  transformer_layers(out, "flow_lm.transformer", fl.transformer.num_layers, d, d * fl.transformer.hidden_scale, false);
  const std::string fn = "flow_lm.flow_net";
  // Both time embeddings take 256 inputs, a width set here and not read from the configuration.
  for (int k = 0; k < 2; ++k) {
    std::string p = fn + ".time_embed." + std::to_string(k);
    linear(out, p + ".mlp.0", 256, fd);
    linear(out, p + ".mlp.2", fd, fd);
    out.push_back({p + ".mlp.3.alpha", {fd}});
  }
  linear(out, fn + ".cond_embed", d, fd);
  linear(out, fn + ".input_proj", latent, fd);
  for (std::size_t i = 0; i < fl.flow.depth; ++i) {
    std::string p = fn + ".res_blocks." + std::to_string(i);
    out.push_back({p + ".in_ln.weight", {fd}});
    out.push_back({p + ".in_ln.bias", {fd}});
    linear(out, p + ".mlp.0", fd, fd);
    linear(out, p + ".mlp.2", fd, fd);
    // The modulation layer gives three values per channel in each residual block, but two in the
    // final layer below.
    linear(out, p + ".adaLN_modulation.1", fd, 3 * fd);
  }
  linear(out, fn + ".final_layer.linear", fd, latent);
  linear(out, fn + ".final_layer.adaLN_modulation.1", fd, 2 * fd);

  const auto& m = cfg.mimi;
  encoder(out, "mimi.encoder", m.seanet);
  decoder(out, "mimi.decoder", m.seanet);
  codec_transformer(out, "mimi.encoder_transformer", m.transformer);
  codec_transformer(out, "mimi.decoder_transformer", m.transformer);
  out.push_back({"mimi.quantizer.output_proj.weight", {m.quantizer.output_dimension, m.quantizer.dimension, 1}});
  // The product of the ratios is the number of samples per encoder frame: 6 * 5 * 4 = 120, so
  // 24000 samples a second make 200 frames. The resampling tensors are listed only when that rate
  // differs from frame_rate. Their kernels span two strides, and the upsampler holds one kernel
  // per channel, where the downsampler mixes all channels.
  double hop = 1;
  for (auto r : m.seanet.ratios) hop *= double(r);
  double enc_rate = double(m.sample_rate) / hop;
  if (!(enc_rate == m.frame_rate)) {
    std::size_t stride = resample_stride(enc_rate, m.frame_rate), od = m.quantizer.output_dimension;
    out.push_back({"mimi.downsample.conv.conv.weight", {od, od, 2 * stride}});
    out.push_back({"mimi.upsample.convtr.convtr.weight", {od, 1, 2 * stride}});
  }
  return out;
}

std::vector<NamedTensor> random_tensors(const Shapes& shapes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<NamedTensor> out;
  for (auto& [name, shape] : shapes) {
    NamedTensor t{name, shape, {}};
    std::size_t n = shape_numel(shape);
    // The fan-in is the product of all dimensions but the first. A {512, 256, 3} weight has 768,
    // so its values get a deviation of 1 / sqrt(768), about 0.036, and a sum over that many inputs
    // of order one stays of order one.
    std::size_t fan_in = 1;
    for (std::size_t i = 1; i < shape.size(); ++i) fan_in *= shape[i];
    // Gains are drawn close to 1 so that they pass a signal through nearly unchanged, and emb_std
    // stays well away from zero. They are one-dimensional and so count as bias too; testing gain
    // and layer_scale first keeps them from being drawn around zero.
    bool gain = ends_with(name, "norm1.weight") || ends_with(name, "norm2.weight") || ends_with(name, "alpha") ||
                ends_with(name, "in_ln.weight") || ends_with(name, "out_norm.weight") || ends_with(name, "emb_std");
    bool layer_scale = ends_with(name, ".scale");
    bool bias = ends_with(name, "bias") || shape.size() == 1;
    float sd = 1.0f / std::sqrt(float(fan_in));
    t.values.resize(n);
    for (auto& v : t.values) {
      float z = normal(rng);
      if (gain) v = 1.0f + 0.1f * z;
      else if (layer_scale) v = 0.01f + 0.001f * z;
      else if (bias) v = 0.1f * z;
      else v = sd * z;
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string safetensors_bytes(const std::vector<NamedTensor>& tensors, StoreType type) {
  nlohmann::json header = nlohmann::json::object();
  std::size_t esz = type == StoreType::F32 ? 4 : 2, at = 0;
  // Offsets count from the start of the data section, in the order of the vector, which the second
  // loop must follow. The JSON object sorts its keys by name, so the header's own order says
  // nothing about the data. Names must be unique, because a repeated one replaces the earlier
  // header entry.
  for (auto& t : tensors) {
    std::size_t len = t.values.size() * esz;
    header[t.name] = {{"dtype", type == StoreType::F32 ? "F32" : "F16"}, {"shape", t.shape}, {"data_offsets", {at, at + len}}};
    at += len;
  }
  header["__metadata__"] = {{"format", "pt"}};
  std::string h = header.dump();
  while ((8 + h.size()) % 8) h += ' ';  // keeps the data aligned, as writers do
  std::string out(8, '\0');
  // Taken after the padding, which belongs to the header's length, and written lowest byte first
  // whatever the machine's own order.
  std::uint64_t n = h.size();
  for (int i = 0; i < 8; ++i) out[std::size_t(i)] = char((n >> (8 * i)) & 0xff);
  out += h;
  out.reserve(out.size() + at);
  for (auto& t : tensors)
    for (float v : t.values) {
      if (type == StoreType::F32) {
        char b[4];
        std::memcpy(b, &v, 4);
        out.append(b, 4);
      } else {
        std::uint16_t hv = f32_to_f16(v);
        out += char(hv & 0xff);
        out += char(hv >> 8);
      }
    }
  return out;
}

Status write_safetensors(const std::filesystem::path& path, const std::vector<NamedTensor>& tensors, StoreType type) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return fail("cannot write " + path.string());
  std::string bytes = safetensors_bytes(tensors, type);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  if (!f) return fail("cannot write " + path.string());
  return {};
}

Status write_random_weights(const std::filesystem::path& path, const Config& cfg, std::uint64_t seed, StoreType type) {
  return write_safetensors(path, random_tensors(model_tensor_shapes(cfg), seed), type);
}

}  // namespace murrel::testkit
