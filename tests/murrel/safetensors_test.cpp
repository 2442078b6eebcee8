/*
 * Builds weight files byte by byte, sound and damaged, and checks what the reader makes of them. A
 * file is an eight-byte header length, a JSON header and the tensor data, and the helpers here
 * join those parts so that a test can spoil just one. The first tests work on bytes in memory,
 * down to single offsets and flipped bytes. The later ones write real files to a temporary folder
 * and read them through the weight source, which adds name prefixes and shape checks. Exact error
 * texts are part of what is tested.
 */
#include <cstring>
#include <fstream>

#include "murrel_support.hpp"
#include "weights/safetensors.hpp"
#include "weights/weight_source.hpp"

namespace safetensors_test {

using namespace murrel;
using namespace murrel::test;

namespace {

// Least significant byte first, whatever the machine's own order: 1000 is 0x3e8 and becomes e8 03
// followed by six zero bytes.
std::string le64(std::uint64_t n) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[std::size_t(i)] = char((n >> (8 * i)) & 0xff);
  return s;
}

// A file from a header text and data bytes, with the header length given.
std::string file_of(const std::string& header, const std::string& data) { return le64(header.size()) + header + data; }

// EXPECT_FALSE records a failure but does not return, so a file that parses after all must not be
// asked for its error. The empty string given instead contains none of the expected texts, and the
// caller's check fails too.
std::string error_of(std::string bytes) {
  auto f = SafetensorsFile::from_bytes(std::move(bytes));
  EXPECT_FALSE(f);
  return f ? std::string() : f.error();
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

}  // namespace

TEST(Safetensors, ReadsEveryFloatTypeAsF32) {
  std::string data;
  // The order of the appends fixes the offsets in the header below: 8, 4, 4, 16 and 8 bytes end at
  // 8, 12, 16, 32 and 40. A value added in the middle moves every later range.
  float f32[2] = {1.5f, -2.25f};
  data.append(reinterpret_cast<char*>(f32), 8);
  std::uint16_t f16[2] = {f32_to_f16(0.5f), f32_to_f16(-3.0f)};
  data.append(reinterpret_cast<char*>(f16), 4);
  // BF16 is the upper half of the 32-bit float, so 1.5f, 0x3fc00000, is stored as 0x3fc0.
  std::uint16_t bf16[2] = {0x3fc0, 0xc040};  // 1.5, -3.0
  data.append(reinterpret_cast<char*>(bf16), 4);
  double f64[2] = {0.125, 1e10};
  data.append(reinterpret_cast<char*>(f64), 16);
  std::int64_t i64 = 7;
  data.append(reinterpret_cast<char*>(&i64), 8);
  std::string header = R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
                       R"("b":{"dtype":"F16","shape":[1,2],"data_offsets":[8,12]},)"
                       R"("c":{"dtype":"BF16","shape":[2],"data_offsets":[12,16]},)"
                       R"("d":{"dtype":"F64","shape":[2,1],"data_offsets":[16,32]},)"
                       R"("e":{"dtype":"I64","shape":[],"data_offsets":[32,40]},)"
                       R"("__metadata__":{"format":"pt"}})";
  auto f = SafetensorsFile::from_bytes(file_of(header, data));
  ASSERT_TRUE(f) << f.error();
  // A failed ASSERT leaves only this lambda, so the remaining tensors are still checked. The
  // comparison is exact because each value, even 1e10, fits a 32-bit float without rounding.
  auto check = [&](const char* name, Shape shape, std::vector<float> want) {
    auto t = (*f)->read_f32(name);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->shape(), shape);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(t->data()[i], want[i]) << name;
  };
  check("a", {2}, {1.5f, -2.25f});
  check("b", {1, 2}, {0.5f, -3.0f});
  check("c", {2}, {1.5f, -3.0f});
  check("d", {2, 1}, {0.125f, 1e10f});
  // An integer tensor does not spoil the file: it is listed among the five and fails only when
  // read as floats. The metadata entry is not counted as a tensor.
  auto e = (*f)->read_f32("e");
  ASSERT_FALSE(e);
  EXPECT_TRUE(has(e.error(), "unsupported dtype I64")) << e.error();
  EXPECT_EQ((*f)->read_f32("zz").error(), "cannot find tensor zz");
  EXPECT_EQ((*f)->tensors().size(), 5u);
}

TEST(Safetensors, HalfPrecisionRoundTripsIncludingSubnormalsAndSpecials) {
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    float f = f16_to_f32(std::uint16_t(h));
    // Many bit patterns are NaN and the way back need not keep their payload, so only the other
    // patterns must return unchanged, both zeros included.
    if (std::isnan(f)) continue;
    EXPECT_EQ(f32_to_f16(f), h) << std::hex << h;
  }
  EXPECT_EQ(f16_to_f32(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(f16_to_f32(0x7c00), INFINITY);
  EXPECT_TRUE(std::isnan(f16_to_f32(0x7e00)));
}

TEST(Safetensors, DamagedFilesAreErrorsNeverCrashes) {
  std::string good_header = R"({"w":{"dtype":"F32","shape":[2,2],"data_offsets":[0,16]}})";
  std::string data(16, '\0');
  // The undamaged file has to parse first, or the refusals below could come from something other
  // than the damage.
  ASSERT_TRUE(SafetensorsFile::from_bytes(file_of(good_header, data)));

  EXPECT_TRUE(has(error_of(""), "too short"));
  EXPECT_TRUE(has(error_of("abc"), "too short"));
  // Header length beyond the file, and absurdly large.
  EXPECT_TRUE(has(error_of(le64(1000) + good_header + data), "exceeds the file size"));
  EXPECT_TRUE(has(error_of(le64(~0ull) + good_header), "too large"));
  EXPECT_TRUE(has(error_of(le64(1ull << 40) + good_header), "too large"));
  // Not JSON, not an object, entries of the wrong form.
  EXPECT_TRUE(has(error_of(file_of("{\"w\":", "")), "not valid JSON"));
  EXPECT_TRUE(has(error_of(file_of("[1,2]", "")), "not a JSON object"));
  EXPECT_TRUE(has(error_of(file_of(R"({"w":3})", "")), "not an object"));
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"shape":[1],"data_offsets":[0,4]}})", "abcd")), "missing dtype"));
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F32","data_offsets":[0,4]}})", "abcd")), "missing shape"));
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F32","shape":[1]}})", "abcd")), "data_offsets"));
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[0]}})", "abcd")), "data_offsets"));
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F33","shape":[1],"data_offsets":[0,4]}})", "abcd")), "unknown dtype F33"));
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", "abcd")), "not a size"));
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[-4,0]}})", "abcd")), "data_offsets"));
  // Offsets outside the data, or reversed.
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F32","shape":[2,2],"data_offsets":[0,17]}})", data)), "outside"));
  // The range has the right length, 16 bytes, but starts at 8 and so ends at 24, past the 16 bytes
  // of data.
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F32","shape":[2,2],"data_offsets":[8,24]}})", data)), "outside"));
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F32","shape":[0],"data_offsets":[8,4]}})", data)), "end before"));
  // Start and end are equal, so their order is right and their difference is zero; only a
  // comparison with the data size catches them. Adding a base to such an offset would wrap around.
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[18446744073709551615,18446744073709551615]}})", data)), "outside"));
  // Shape and byte count disagreeing, and shapes whose size overflows.
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F32","shape":[2,3],"data_offsets":[0,16]}})", data)), "needs 24 bytes"));
  // The range may not be larger than the shape needs either: four F16 values take 8 bytes and the
  // range holds 16.
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F16","shape":[2,2],"data_offsets":[0,16]}})", data)), "needs 8 bytes"));
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,16]}})", data)), "too large"));
  EXPECT_TRUE(has(error_of(file_of(R"({"w":{"dtype":"F64","shape":[4611686018427387904],"data_offsets":[0,16]}})", data)), "too large"));
}

TEST(Safetensors, EveryTruncationAndManyByteFlipsFailCleanly) {
  auto tensors = testkit::random_tensors({{"a", {3, 4}}, {"b.c", {5}}, {"d", {2, 2, 2}}}, 9);
  std::string good = testkit::safetensors_bytes(tensors, testkit::StoreType::F16);
  // The full length is left out, since the whole file parses.
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto f = SafetensorsFile::from_bytes(good.substr(0, n));
    EXPECT_FALSE(f) << "truncated to " << n;
  }
  std::mt19937_64 rng(3);
  // Reads only the two lowest bytes of the header length, which is enough while the header stays
  // below 65,536 bytes. The flips are kept to the length and the header text, as changed tensor
  // data would still be valid floats.
  std::size_t header_end = 8 + std::size_t(std::uint8_t(good[0]) | (std::uint8_t(good[1]) << 8));
  for (int round = 0; round < 3000; ++round) {
    std::string bad = good;
    for (int k = 0; k < 3; ++k) bad[rng() % header_end] = char(rng());
    auto f = SafetensorsFile::from_bytes(bad);
    if (!f) continue;
    // Whatever still parses is self-consistent: every tensor reads.
    for (auto& [name, info] : (*f)->tensors()) {
      // A flip may turn the type into another known one that read_f32 refuses, as it does I64
      // above, so only these two must read.
      if (info.dtype == DType::F16 || info.dtype == DType::F32) {
        EXPECT_TRUE((*f)->read_f32(name));
      }
    }
  }
}

TEST(WeightSource, OpensFilesAndChecksNamesAndShapes) {
  TempDir dir;
  auto path = dir.path() / "w.safetensors";
  ASSERT_TRUE(testkit::write_safetensors(path, testkit::random_tensors({{"mimi.decoder.model.0.conv.weight", {4, 2, 3}}}, 1),
                                         testkit::StoreType::F16));
  auto ws = WeightSource::open(path);
  ASSERT_TRUE(ws) << ws.error();
  // Each pp adds a part to the prefix, joined by a dot, and a part may hold dots itself. Errors
  // give the full name, not the one passed to get.
  auto child = ws->pp("mimi").pp("decoder.model.0");
  EXPECT_EQ(child.prefix(), "mimi.decoder.model.0");
  EXPECT_TRUE(child.contains("conv.weight"));
  auto t = child.get("conv.weight", {4, 2, 3});
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->numel(), 24u);
  auto wrong = child.get("conv.weight", {4, 2, 7});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "shape mismatch for mimi.decoder.model.0.conv.weight, expected [4, 2, 7], got [4, 2, 3]");
  EXPECT_EQ(child.get("conv.bias", {4}).error(), "cannot find tensor mimi.decoder.model.0.conv.bias");

  EXPECT_EQ(WeightSource::open(dir.path() / "missing.safetensors").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(WeightSource::open(dir.path()).error(), "Is a directory (os error 21)");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(dir.path() / "garbage.safetensors") << "this is not a weights file at all";
  // The first eight characters are taken as the header length, which makes a number above 2^61.
  auto garbage = WeightSource::open(dir.path() / "garbage.safetensors");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(has(garbage.error(), "invalid safetensors file")) << garbage.error();
}

TEST(WeightSource, EveryTensorOfTheTinyModelLoadsInBothStorageTypes) {
  TempDir dir;
  auto cfg = testkit::tiny_config();
  auto shapes = testkit::model_tensor_shapes(cfg);
  for (auto type : {testkit::StoreType::F32, testkit::StoreType::F16}) {
    auto path = dir.path() / "m.safetensors";
    ASSERT_TRUE(testkit::write_random_weights(path, cfg, 11, type));
    auto ws = WeightSource::open(path);
    ASSERT_TRUE(ws);
    // Relies on write_random_weights drawing the same shapes in the same order from the same seed;
    // otherwise the values would not correspond.
    auto want = testkit::random_tensors(shapes, 11);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      auto t = ws->get(shapes[i].first, shapes[i].second);
      ASSERT_TRUE(t) << t.error();
      // F32 must come back exactly. F16 keeps 11 significant bits, so rounding costs at most about
      // 0.0005 of a value, and the 1 in the bound covers values near zero.
      double tol = type == testkit::StoreType::F32 ? 0.0 : 1e-3;
      for (std::size_t j = 0; j < t->numel(); ++j)
        ASSERT_NEAR(t->data()[j], want[i].values[j], tol * (1 + std::abs(want[i].values[j]))) << shapes[i].first;
    }
  }
}

}  // namespace safetensors_test
