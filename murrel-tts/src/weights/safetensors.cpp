/*
 * Reads a safetensors file, mapped from disk or held as a string, and hands out its tensors as
 * 32-bit floats. Both ways in set the base pointer and size and then run parse, which checks the
 * header and each tensor's byte range before recording it. Later lookups and read_f32 rely on
 * those checks and do not repeat them. The half-precision conversions work directly on the bit
 * patterns.
 */
#include "weights/safetensors.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "tensor/elementwise.hpp"

namespace murrel {

namespace {
// Real headers are a few hundred bytes per tensor; anything larger than this
// is a damaged or hostile file, refused before it is parsed.
constexpr std::uint64_t kMaxHeader = 16u << 20;

struct DTypeRow {
  DType d;
  const char* name;
  std::size_t size;
};
// The one table behind names, sizes and the parsing of "dtype", whose strings must match exactly.
// A new type needs a row here to be readable from a header.
constexpr DTypeRow kDTypes[] = {
    {DType::Bool, "BOOL", 1}, {DType::U8, "U8", 1},     {DType::I8, "I8", 1},
    {DType::F8E5M2, "F8_E5M2", 1}, {DType::F8E4M3, "F8_E4M3", 1}, {DType::I16, "I16", 2},
    {DType::U16, "U16", 2},   {DType::F16, "F16", 2},   {DType::BF16, "BF16", 2},
    {DType::I32, "I32", 4},   {DType::U32, "U32", 4},   {DType::F32, "F32", 4},
    {DType::F64, "F64", 8},   {DType::I64, "I64", 8},   {DType::U64, "U64", 8},
};

// Accepts non-negative integers; a number written as 8.0 is a float in JSON terms and is refused.
bool is_count(const nlohmann::json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); }
}  // namespace

const char* dtype_name(DType d) {
  for (auto& r : kDTypes)
    if (r.d == d) return r.name;
  return "?";
}

std::size_t dtype_size(DType d) {
  for (auto& r : kDTypes)
    if (r.d == d) return r.size;
  // Being nonzero, the fallback also keeps parse's division by the size defined.
  return 1;
}

std::string os_error_text(int err) {
  char buf[256];
  // This is the GNU form of strerror_r: the text is at the returned pointer, which need not be
  // `buf`.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

// Moves the exponent from bias 15 to bias 127 and widens the mantissa from 10 to 23 bits. 0x3C00
// has exponent 15, which becomes 127, so the result is 1.0.
float f16_to_f32(std::uint16_t h) {
  std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
  std::uint32_t exp = (h >> 10) & 0x1f, man = h & 0x3ff, bits;
  if (exp == 0) {
    if (man == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      // Shifts until the leading bit reaches the implicit place, counting the extra steps in `e`.
      // 0x0200 needs one shift, so e is 0 and the exponent 112, which is 2^-15.
      int e = -1;
      do {
        ++e;
        man <<= 1;
      } while (!(man & 0x400));
      bits = sign | (std::uint32_t(127 - 15 - e) << 23) | ((man & 0x3ff) << 13);
    }
  } else if (exp == 0x1f) {
    // Infinity has a zero mantissa and NaN a nonzero one; shifting keeps them apart.
    bits = sign | 0x7f800000u | (man << 13);
  } else {
    bits = sign | ((exp + 127 - 15) << 23) | (man << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A BF16 value is the upper half of a 32-bit float: 0x3F80 becomes 0x3F800000, which is 1.0.
float bf16_to_f32(std::uint16_t h) {
  std::uint32_t bits = std::uint32_t(h) << 16;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Rounds to the nearest half-precision value, ties to the even one. Too large values become
// infinity, too small ones a zero of the same sign.
std::uint16_t f32_to_f16(float f) {
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  std::uint32_t sign = (x >> 16) & 0x8000;
  std::int32_t exp = std::int32_t((x >> 23) & 0xff) - 127 + 15;
  std::uint32_t man = x & 0x7fffff;
  // A NaN keeps its sign but not its payload; the set mantissa bit stops it from turning into
  // infinity.
  if (((x >> 23) & 0xff) == 0xff) return std::uint16_t(sign | 0x7c00 | (man ? 0x200 : 0));
  if (exp >= 0x1f) return std::uint16_t(sign | 0x7c00);
  if (exp <= 0) {
    // Below 2^-25, half the smallest subnormal, so it rounds to zero.
    if (exp < -10) return std::uint16_t(sign);
    // Subnormals have no implicit bit, so it is made explicit before the shift. For 2^-15, exp is
    // 0 and the shift 14, giving 0x200.
    man |= 0x800000;
    std::uint32_t shift = std::uint32_t(14 - exp);
    std::uint32_t half = man >> shift;
    std::uint32_t rem = man & ((1u << shift) - 1), mid = 1u << (shift - 1);
    if (rem > mid || (rem == mid && (half & 1))) ++half;
    return std::uint16_t(sign | half);
  }
  std::uint32_t half = sign | (std::uint32_t(exp) << 10) | (man >> 13);
  // The 13 dropped bits decide the rounding. 65520 gives 0x7BFF with a remainder of exactly
  // 0x1000; the value is odd, so it goes up to 0x7C00, infinity.
  std::uint32_t rem = man & 0x1fff;
  if (rem > 0x1000 || (rem == 0x1000 && (half & 1))) ++half;  // may carry into the exponent, as it should
  return std::uint16_t(half);
}

// Ends the life of the mapped bytes, so pointers into them must not outlast the object.
SafetensorsFile::~SafetensorsFile() {
  if (map_) munmap(map_, map_len_);
}

Result<std::shared_ptr<const SafetensorsFile>> SafetensorsFile::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return fail(os_error_text(e));
  }
  // Opening a directory for reading succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(os_error_text(EISDIR));
  }
  std::shared_ptr<SafetensorsFile> f(new SafetensorsFile());
  f->size_ = std::size_t(st.st_size);
  // mmap refuses a length of zero. An empty file goes on to parse, which reports it as too short.
  if (f->size_ > 0) {
    void* p = mmap(nullptr, f->size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      int e = errno;
      ::close(fd);
      return fail(os_error_text(e));
    }
    // From here on the object owns the mapping, so a failing parse releases it too. The mapping
    // outlives the descriptor, which is closed next.
    f->map_ = p;
    f->map_len_ = f->size_;
    f->base_ = static_cast<const unsigned char*>(p);
  }
  ::close(fd);
  MTRY(f->parse(path.string()));
  return std::shared_ptr<const SafetensorsFile>(std::move(f));
}

Result<std::shared_ptr<const SafetensorsFile>> SafetensorsFile::from_bytes(std::string bytes) {
  std::shared_ptr<SafetensorsFile> f(new SafetensorsFile());
  f->owned_ = std::move(bytes);
  // Taken after the move, since a short string keeps its characters inside the string object
  // itself; `owned_` must not change afterwards.
  f->base_ = reinterpret_cast<const unsigned char*>(f->owned_.data());
  f->size_ = f->owned_.size();
  MTRY(f->parse("data"));
  return std::shared_ptr<const SafetensorsFile>(std::move(f));
}

// The layout is an 8-byte header length, the JSON header, then the data. Checks run from the
// outside in, so each read stays within what has already been measured. `what` names the source in
// messages.
Status SafetensorsFile::parse(const std::string& what) {
  auto bad = [&](const std::string& why) { return fail("invalid safetensors file " + what + ": " + why); };
  if (size_ < 8) return bad("file of " + std::to_string(size_) + " bytes is too short for a header");
  std::uint64_t n = 0;
  // Little-endian: bytes 10 01 followed by six zeros give 0x110, or 272, so the data begins at
  // byte 280.
  for (int i = 7; i >= 0; --i) n = (n << 8) | base_[i];
  if (n > kMaxHeader) return bad("header length " + std::to_string(n) + " is too large");
  // Comparing with size_ - 8 cannot wrap, as the size is known to be at least 8.
  if (n > size_ - 8)
    return bad("header length " + std::to_string(n) + " exceeds the file size " + std::to_string(size_));
  const char* text = reinterpret_cast<const char*>(base_ + 8);
  // With exceptions off, bad JSON comes back as a discarded value.
  auto header = nlohmann::json::parse(text, text + n, nullptr, false);
  if (header.is_discarded()) return bad("header is not valid JSON");
  if (!header.is_object()) return bad("header is not a JSON object");
  data_ = base_ + 8 + n;
  std::size_t data_len = size_ - 8 - std::size_t(n);
  for (auto& [name, v] : header.items()) {
    if (name == "__metadata__") {
      if (!v.is_object()) return bad("metadata is not an object");
      continue;
    }
    auto where = [&](const std::string& why) { return bad("tensor " + name + ": " + why); };
    if (!v.is_object()) return where("entry is not an object");
    auto dt = v.find("dtype");
    auto sh = v.find("shape");
    auto off = v.find("data_offsets");
    if (dt == v.end() || !dt->is_string()) return where("missing dtype");
    if (sh == v.end() || !sh->is_array()) return where("missing shape");
    if (off == v.end() || !off->is_array() || off->size() != 2 || !is_count((*off)[0]) || !is_count((*off)[1]))
      return where("missing or malformed data_offsets");
    TensorInfo info;
    bool known = false;
    for (auto& r : kDTypes)
      if (dt->get<std::string>() == r.name) {
        info.dtype = r.d;
        known = true;
      }
    if (!known) return where("unknown dtype " + dt->get<std::string>());
    for (auto& d : *sh) {
      if (!is_count(d)) return where("shape holds a value that is not a size");
      info.shape.push_back(std::size_t(d.get<std::uint64_t>()));
    }
    // Offsets count from the start of the data section, not of the file.
    std::uint64_t b = (*off)[0].get<std::uint64_t>(), e = (*off)[1].get<std::uint64_t>();
    if (b > e) return where("data_offsets end before they begin");
    if (e > data_len)
      return where("data_offsets [" + std::to_string(b) + ", " + std::to_string(e) + "] lie outside the " +
                   std::to_string(data_len) + " bytes of data");
    bool overflow = false;
    std::size_t numel = shape_numel(info.shape, &overflow);
    std::size_t esz = dtype_size(info.dtype);
    // Tested by division, because the product itself could wrap and then pass the comparison
    // below.
    if (overflow || numel > SIZE_MAX / esz) return where("shape " + shape_text(info.shape) + " is too large");
    // The range must fit exactly: shape [2, 3] of F16 needs 12 bytes, neither more nor fewer.
    if (numel * esz != e - b)
      return where("shape " + shape_text(info.shape) + " of " + dtype_name(info.dtype) + " needs " +
                   std::to_string(numel * esz) + " bytes, data_offsets give " + std::to_string(e - b));
    info.begin = std::size_t(b);
    info.end = std::size_t(e);
    tensors_.emplace(name, std::move(info));
  }
  return {};
}

// The pointer belongs to this object and is valid as long as it lives; an unknown name gives null.
const TensorInfo* SafetensorsFile::find(const std::string& name) const {
  auto it = tensors_.find(name);
  return it == tensors_.end() ? nullptr : &it->second;
}

// Copies into a new tensor, so the result does not depend on the file staying open.
Result<Tensor> SafetensorsFile::read_f32(const std::string& name) const {
  const TensorInfo* info = find(name);
  if (!info) return fail("cannot find tensor " + name);
  Tensor t = Tensor::empty(info->shape);
  const unsigned char* src = bytes(*info);
  float* dst = t.data();
  std::size_t n = t.numel();
  // Tensor data may begin at any byte offset, so values are copied or put together from bytes, not
  // read through a wider pointer.
  switch (info->dtype) {
    case DType::F32:
      if (n) std::memcpy(dst, src, n * 4);
      break;
    case DType::F16:
      parallel_range(n, [&](std::size_t s, std::size_t e) {
        for (std::size_t i = s; i < e; ++i) dst[i] = f16_to_f32(std::uint16_t(src[2 * i] | (src[2 * i + 1] << 8)));
      });
      break;
    case DType::BF16:
      parallel_range(n, [&](std::size_t s, std::size_t e) {
        for (std::size_t i = s; i < e; ++i) dst[i] = bf16_to_f32(std::uint16_t(src[2 * i] | (src[2 * i + 1] << 8)));
      });
      break;
    case DType::F64:
      for (std::size_t i = 0; i < n; ++i) {
        double d;
        std::memcpy(&d, src + 8 * i, 8);
        dst[i] = float(d);
      }
      break;
    default:
      return fail(std::string("unsupported dtype ") + dtype_name(info->dtype) + " for tensor " + name +
                  ", expected F32, F16, BF16 or F64");
  }
  return t;
}

}  // namespace murrel
