/*
 * Turns JPEG, PNG and WebP bytes into rows of 8-bit samples without padding, resamples them, and
 * encodes them again. The format is chosen from the leading bytes, and decoding checks the size
 * against the limits before it allocates the pixels. For JPEG and PNG a context object holds the
 * state of one run: a library error jumps back to the setjmp in the run function, which frees the
 * library's structs and leaves a message in the context for the caller. fit_jpeg chains the steps:
 * decode, drop alpha, resize, encode.
 */
#include "commands/image_codec.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

// libjpeg needs FILE and size_t declared before its header.
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

namespace vernaco::commands::image_codec {

namespace {

// substr stops at the end of the view, so input shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Widened before multiplying: 65,536 × 65,536 is 2^32, which would wrap to 0 in 32 bits.
std::uint64_t buffer_bytes(std::uint32_t w, std::uint32_t h, int channels) {
  return static_cast<std::uint64_t>(w) * h * static_cast<std::uint64_t>(channels);
}

// ---- JPEG -----------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg hands the callbacks a pointer to this part, and they cast
  // it back to the whole JpegError.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  const char* custom = nullptr;  // our own reason, when we abort
};

// libjpeg relies on error_exit not returning. The text is formatted before the jump, while the
// codec struct it describes is still intact; after the jump that struct is destroyed.
extern "C" void jpeg_error_exit_cb(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  if (!e->custom) (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings are not fatal and the program writes nothing to stderr.
extern "C" void jpeg_output_message_cb(j_common_ptr) {}

// A progressive JPEG can hold an unbounded number of scans, each costing a
// pass over the whole picture; a real photograph needs far fewer.
constexpr int kMaxJpegScans = 500;

extern "C" void jpeg_progress_cb(j_common_ptr c) {
  // The common struct serves compressors as well, and the cast below is only right for a
  // decompressor.
  if (!c->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  // Scan 500 still passes; reaching scan 501 ends the decode.
  if (d->input_scan_number > kMaxJpegScans) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    // Set before the jump, because jpeg_failure prefers it to libjpeg's own text.
    e->custom = "The JPEG picture has too many scans.";
    std::longjmp(e->jump, 1);
  }
}

std::string jpeg_failure(const JpegError& e, const char* what) {
  std::string reason = e.custom ? e.custom : e.message;
  return std::string(what) + ": " + reason;
}

// Routes libjpeg's errors into our jump buffer instead of exiting.
jpeg_error_mgr* init_jpeg_error(JpegError& e) {
  // jpeg_std_error fills in the whole table, so our callbacks have to be set after it. It returns
  // the address of e.pub, which the caller stores in cinfo->err.
  jpeg_error_mgr* mgr = jpeg_std_error(&e.pub);
  e.pub.error_exit = jpeg_error_exit_cb;
  e.pub.output_message = jpeg_output_message_cb;
  e.custom = nullptr;
  e.message[0] = '\0';
  return mgr;
}

// Everything the decoder touches lives behind this pointer, so nothing a
// longjmp skips over has a destructor or an indeterminate value.
struct JpegDecodeCtx {
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress;
  Image out;
  // Holds the four-channel rows of a CMYK picture until they are turned into RGB in out.
  std::vector<std::uint8_t> cmyk;
  std::string error;
  // Borrowed from the caller, so it must outlive the run.
  const Limits* limits = nullptr;
  bool header_only = false;
  Dimensions dims;
};

// The functions that call setjmp do no string work of their own (a local
// live across the jump could be clobbered); these helpers do it for them.
template <class Ctx>
[[gnu::noinline]] void set_failure(Ctx* ctx, const char* what) {
  ctx->error = jpeg_failure(ctx->err, what);
}

// Tests our own pixel buffer first, then the total with the library's buffers, so a picture can
// pass the first test and fail the second.
[[gnu::noinline]] bool jpeg_size_ok(JpegDecodeCtx* ctx, int channels, std::uint64_t need) {
  const std::uint32_t w = ctx->cinfo.image_width, h = ctx->cinfo.image_height;
  if (auto ok = check_size(w, h, channels, *ctx->limits); !ok) {
    ctx->error = ok.error();
    return false;
  }
  if (need > ctx->limits->max_bytes) {
    ctx->error = "The picture is too large to open (" + std::to_string(w) + " × " + std::to_string(h) + " pixels).";
    return false;
  }
  return true;
}

bool run_jpeg_decode(JpegDecodeCtx* ctx, const unsigned char* data, unsigned long size) {
  jpeg_decompress_struct* cinfo = &ctx->cinfo;
  // The error table must be in place before jpeg_create_decompress, which can itself report an
  // error.
  cinfo->err = init_jpeg_error(ctx->err);
  // libjpeg errors raised below land here. ctx and cinfo are set before this point and not changed
  // after it, so they still hold good values when the jump arrives.
  if (setjmp(ctx->err.jump)) {
    jpeg_destroy_decompress(cinfo);
    set_failure(ctx, "The JPEG picture cannot be read");
    return false;
  }
  jpeg_create_decompress(cinfo);
  ctx->progress.progress_monitor = jpeg_progress_cb;
  // Has to follow the create call, which clears the struct apart from its error and client
  // pointers.
  cinfo->progress = &ctx->progress;
  jpeg_mem_src(cinfo, data, size);
  // TRUE makes a stream that holds only tables an error, so the return value needs no test.
  jpeg_read_header(cinfo, TRUE);
  // Recorded before any limit is applied, so a probe can report the size of a picture that decode
  // would refuse.
  ctx->dims = Dimensions{Format::Jpeg, cinfo->image_width, cinfo->image_height};
  if (ctx->header_only) {
    jpeg_destroy_decompress(cinfo);
    return true;
  }

  const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  // libjpeg turns YCCK into CMYK but does not turn CMYK into RGB, so that last step is done by
  // hand further down.
  cinfo->out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  const int out_channels = grey ? 1 : 3;
  // The whole-picture buffers the library itself needs come on top of ours:
  // a progressive picture keeps all its coefficients (2 bytes each), a CMYK
  // one passes through a 4-channel buffer.
  std::uint64_t need = buffer_bytes(cinfo->image_width, cinfo->image_height, out_channels);
  // In bytes per pixel, a baseline RGB picture needs 3, a progressive one with three components 3
  // + 6 = 9, and a progressive CMYK one 3 + 4 + 8 = 15. Components stored at reduced resolution
  // are counted at full size, so the sum errs on the high side.
  if (cmyk) need += buffer_bytes(cinfo->image_width, cinfo->image_height, 4);
  if (cinfo->progressive_mode || cinfo->buffered_image)
    need += buffer_bytes(cinfo->image_width, cinfo->image_height, cinfo->num_components) * 2;
  // Must come before jpeg_start_decompress, which allocates the working buffers and, for a
  // progressive picture, reads the scans.
  if (!jpeg_size_ok(ctx, out_channels, need)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  // Set after the create call, which puts a default here.
  cinfo->mem->max_memory_to_use = static_cast<long>(ctx->limits->max_bytes);

  jpeg_start_decompress(cinfo);
  const std::uint32_t w = cinfo->output_width, h = cinfo->output_height;
  const int comps = cinfo->output_components;
  std::vector<std::uint8_t>& target = cmyk ? ctx->cmyk : ctx->out.pixels;
  target.resize(buffer_bytes(w, h, comps));
  // jpeg_read_scanlines advances output_scanline itself, so the loop has no counter and works out
  // the row address on each pass.
  while (cinfo->output_scanline < h) {
    JSAMPROW row = target.data() + static_cast<std::size_t>(cinfo->output_scanline) * w * comps;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  // Copied out while the decompressor still exists.
  const bool adobe_inverted = cinfo->saw_Adobe_marker;
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);

  ctx->out.width = w;
  ctx->out.height = h;
  ctx->out.channels = out_channels;
  if (cmyk) {
    // Adobe writes CMYK inverted; plain CMYK stores ink amounts.
    ctx->out.pixels.resize(buffer_bytes(w, h, 3));
    const std::size_t n = static_cast<std::size_t>(w) * h;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* s = &ctx->cmyk[i * 4];
      int c = s[0], m = s[1], y = s[2], k = s[3];
      // After this step 255 means no ink for both kinds, so the values act as light and can be
      // multiplied; a plain c of 55 becomes 200.
      if (!adobe_inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      // Each colour is dimmed by black, and the 127 rounds the division to nearest. With c = 200
      // and k = 128 the product is 25,600; adding 127 and dividing by 255 gives 100.
      ctx->out.pixels[i * 3 + 0] = static_cast<std::uint8_t>((c * k + 127) / 255);
      ctx->out.pixels[i * 3 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      ctx->out.pixels[i * 3 + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
    ctx->cmyk.clear();
    // clear alone would keep the memory; this asks for it to be given back.
    ctx->cmyk.shrink_to_fit();
  }
  return true;
}

Result<Image> decode_jpeg(std::string_view bytes, const Limits& limits) {
  auto ctx = std::make_unique<JpegDecodeCtx>();
  ctx->limits = &limits;
  if (!run_jpeg_decode(ctx.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned long>(bytes.size())))
    return fail(ctx->error);
  // out is a member, not a local, so without std::move the pixels would be copied.
  return std::move(ctx->out);
}

Result<Dimensions> probe_jpeg(std::string_view bytes) {
  auto ctx = std::make_unique<JpegDecodeCtx>();
  Limits limits;
  // These defaults are not consulted, because header_only returns before the size check.
  ctx->limits = &limits;
  ctx->header_only = true;
  if (!run_jpeg_decode(ctx.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned long>(bytes.size())))
    return fail(ctx->error);
  return ctx->dims;
}

struct JpegEncodeCtx {
  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  std::string error;
};

bool run_jpeg_encode(JpegEncodeCtx* ctx, const Image* img, int quality) {
  jpeg_compress_struct* cinfo = &ctx->cinfo;
  cinfo->err = init_jpeg_error(ctx->err);
  if (setjmp(ctx->err.jump)) {
    jpeg_destroy_compress(cinfo);
    set_failure(ctx, "The JPEG picture cannot be written");
    return false;
  }
  jpeg_create_compress(cinfo);
  // The buffer starts out null, so libjpeg allocates it with malloc. Its final address and length
  // are stored in ctx by jpeg_finish_compress, so they are meaningful only after a successful run.
  jpeg_mem_dest(cinfo, &ctx->buf, &ctx->size);
  cinfo->image_width = img->width;
  cinfo->image_height = img->height;
  cinfo->input_components = img->channels;
  cinfo->in_color_space = img->channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Reads in_color_space to choose how the file stores colour, so the input fields are set before
  // it. It also resets the quality, so jpeg_set_quality has to follow.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(img->width) * img->channels;
  while (cinfo->next_scanline < cinfo->image_height) {
    // libjpeg's row type is not const, but the compressor only reads from it.
    JSAMPROW row = const_cast<JSAMPROW>(img->pixels.data() + cinfo->next_scanline * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return true;
}

// ---- PNG ------------------------------------------------------------------

struct PngCtx {
  // A view, not a copy: the caller's bytes must stay alive until the run ends.
  std::string_view input;
  std::size_t pos = 0;
  std::string output;
  std::string error;
  const Limits* limits = nullptr;
  bool header_only = false;
  Dimensions dims;
  Image out;
  // Pointers into out.pixels, filled only once that vector has its final size. They are kept here
  // rather than in a local so that a longjmp skips no destructor.
  std::vector<png_bytep> rows;
};

// libpng must not get control back after an error, hence the jump. The text is copied first, and
// an earlier message is kept.
extern "C" void png_error_cb(png_structp png, png_const_charp msg) {
  auto* ctx = static_cast<PngCtx*>(png_get_error_ptr(png));
  if (ctx->error.empty()) ctx->error = msg ? msg : "unknown error";
  png_longjmp(png, 1);
}

extern "C" void png_warning_cb(png_structp, png_const_charp) {}

extern "C" void png_read_cb(png_structp png, png_bytep out, png_size_t n) {
  auto* ctx = static_cast<PngCtx*>(png_get_io_ptr(png));
  // pos does not pass the end of the input, so the subtraction cannot wrap, whereas pos + n could.
  // With 100 bytes, pos 90 and n 20, only 10 are left and the read fails. png_error does not
  // return, so the copy below is not reached.
  if (ctx->input.size() - ctx->pos < n) png_error(png, "the file is cut short");
  std::memcpy(out, ctx->input.data() + ctx->pos, n);
  ctx->pos += n;
}

extern "C" void png_write_cb(png_structp png, png_bytep data, png_size_t n) {
  auto* ctx = static_cast<PngCtx*>(png_get_io_ptr(png));
  ctx->output.append(reinterpret_cast<const char*>(data), n);
}

// Does nothing, but has to exist: given a null flush function, libpng may fall back to one that
// treats the io pointer as a FILE.
extern "C" void png_flush_cb(png_structp) {}

[[gnu::noinline]] bool png_size_ok(PngCtx* ctx, std::uint32_t w, std::uint32_t h, int channels) {
  if (auto ok = check_size(w, h, channels, *ctx->limits); !ok) {
    ctx->error = ok.error();
    return false;
  }
  return true;
}

// Keeps string work out of the functions that call setjmp, as set_failure does for JPEG.
[[gnu::noinline]] void set_text(std::string* target, const char* text) { *target = text; }

bool run_png_decode(PngCtx* ctx) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, ctx, png_error_cb, png_warning_cb);
  if (!png) {
    set_text(&ctx->error, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    set_text(&ctx->error, "out of memory");
    return false;
  }
  // png_error_cb has already stored the message when the jump lands here, so only the structs are
  // left to free.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, ctx, png_read_cb);
  // Ancillary chunks (text, profiles) may not balloon either.
  png_set_chunk_malloc_max(png, 64u * 1024 * 1024);
  png_read_info(png, info);
  const std::uint32_t w = png_get_image_width(png, info);
  const std::uint32_t h = png_get_image_height(png, info);
  // Recorded before the size check, so a probe also answers for pictures over the limit.
  ctx->dims = Dimensions{Format::Png, w, h};
  if (ctx->header_only) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  png_set_expand(png);  // palette -> RGB, grey below 8 bits -> 8, tRNS -> alpha
  // Brings 16-bit samples down to 8, so the depth is 8 whatever the file stores.
  png_set_scale_16(png);
  // Lets png_read_image run all the passes of an interlaced picture; it has to be asked for before
  // the update below.
  png_set_interlace_handling(png);
  // From here on the info describes the converted samples: a palette picture with transparency
  // reports 4 channels instead of 1.
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  if (channels < 1 || channels > 4 || png_get_bit_depth(png, info) != 8) {
    set_text(&ctx->error, "unsupported sample layout");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (!png_size_ok(ctx, w, h, channels)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  ctx->out.width = w;
  ctx->out.height = h;
  ctx->out.channels = channels;
  ctx->out.pixels.resize(buffer_bytes(w, h, channels));
  ctx->rows.resize(h);
  // Built after the resize above, which may move the pixels and leave earlier pointers dangling.
  for (std::uint32_t y = 0; y < h; ++y) ctx->rows[y] = ctx->out.pixels.data() + static_cast<std::size_t>(y) * w * channels;
  // png_read_end is not called, so chunks after the pixel data are left unread.
  png_read_image(png, ctx->rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool run_png_encode(PngCtx* ctx, const Image* img) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, ctx, png_error_cb, png_warning_cb);
  if (!png) {
    set_text(&ctx->error, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    set_text(&ctx->error, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, ctx, png_write_cb, png_flush_cb);
  // encode_png has already limited the channels to 1 to 4, so the last branch means 4.
  const int type = img->channels == 1   ? PNG_COLOR_TYPE_GRAY
                   : img->channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : img->channels == 3 ? PNG_COLOR_TYPE_RGB
                                        : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, img->width, img->height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(img->width) * img->channels;
  for (std::uint32_t y = 0; y < img->height; ++y)
    png_write_row(png, const_cast<png_bytep>(img->pixels.data() + y * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- WebP -----------------------------------------------------------------

Result<Dimensions> probe_webp(std::string_view bytes) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &f) != VP8_STATUS_OK)
    return fail("The WebP picture cannot be read.");
  return Dimensions{Format::Webp, static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height)};
}

Result<Image> decode_webp(std::string_view bytes, const Limits& limits) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures f;
  // The sides are signed, so they are tested before the casts below: -1 would turn into
  // 4,294,967,295.
  if (WebPGetFeatures(data, bytes.size(), &f) != VP8_STATUS_OK || f.width <= 0 || f.height <= 0)
    return fail("The WebP picture cannot be read.");
  if (f.has_animation) return fail("Animated WebP pictures are not supported.");
  const int channels = f.has_alpha ? 4 : 3;
  const auto w = static_cast<std::uint32_t>(f.width), h = static_cast<std::uint32_t>(f.height);
  VTRY(check_size(w, h, channels, limits));
  Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.pixels.resize(buffer_bytes(w, h, channels));
  // Fits in an int: the largest canvas side WebP can state is 2^24, and four channels make that
  // 2^26.
  const int stride = f.width * channels;
  const std::uint8_t* ok = f.has_alpha
                               ? WebPDecodeRGBAInto(data, bytes.size(), img.pixels.data(), img.pixels.size(), stride)
                               : WebPDecodeRGBInto(data, bytes.size(), img.pixels.data(), img.pixels.size(), stride);
  if (!ok) return fail("The WebP picture cannot be read.");
  return img;
}

// ---- resampling -----------------------------------------------------------

// For every output index along one axis: the first source index and the
// weights of the source samples from there on (summing to 1).
struct Taps {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> count;
  // Where this output's run of weights begins in weight. The runs lie back to back, and their
  // lengths may differ.
  std::vector<std::size_t> offset;
  std::vector<float> weight;
  std::uint32_t max_count = 0;
};

// Neither length may be zero; resize checks both before it calls this.
Taps make_taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  t.start.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  const double scale = static_cast<double>(src) / dst;
  for (std::uint32_t i = 0; i < dst; ++i) {
    t.offset[i] = t.weight.size();
    // Shrinking 5 samples to 2 gives scale 2.5. Output 0 covers 0 to 2.5 and takes samples 0, 1
    // and 2 with shares 1, 1 and 0.5, which become 0.4, 0.4 and 0.2. Output 1 covers 2.5 to 5 and
    // gets 0.2, 0.4 and 0.4, so sample 2 counts in both.
    if (scale >= 1.0) {
      // Shrinking: the mean of the covered source area, partial pixels by share.
      const double a = i * scale, b = std::min<double>(src, (i + 1) * scale);
      auto j0 = static_cast<std::uint32_t>(std::floor(a));
      auto j1 = static_cast<std::uint32_t>(std::ceil(b));
      // Keeps at least one sample and stays within the source, even when rounding puts a or b
      // slightly off.
      j1 = std::min(std::max(j1, j0 + 1), src);
      double total = 0;
      const std::size_t first = t.weight.size();
      for (std::uint32_t j = j0; j < j1; ++j) {
        // The length of the overlap between sample j, which spans j to j + 1, and the covered
        // stretch from a to b.
        const double w = std::min<double>(b, j + 1.0) - std::max<double>(a, j);
        t.weight.push_back(static_cast<float>(std::max(w, 0.0)));
        total += std::max(w, 0.0);
      }
      // Dividing by the real total makes the weights sum to 1, so an evenly coloured area keeps
      // its value.
      if (total > 0)
        for (std::size_t k = first; k < t.weight.size(); ++k) t.weight[k] = static_cast<float>(t.weight[k] / total);
      t.start[i] = j0;
      t.count[i] = j1 - j0;
    } else {
      // Enlarging: the two nearest source pixels, blended by distance.
      const double x = (i + 0.5) * scale - 0.5;
      // Positions are measured between pixel centres. Enlarging 2 samples to 4 gives x = -0.25,
      // 0.25, 0.75 and 1.25: the first is clamped to sample 0, the next two blend both samples
      // 0.75 to 0.25 and 0.25 to 0.75, and the last uses sample 1 alone.
      double j = std::floor(x);
      double f = x - j;
      if (j < 0) {
        j = 0;
        f = 0;
      }
      auto j0 = static_cast<std::uint32_t>(j);
      // The last sample has no right-hand neighbour to blend with; a source one sample long always
      // ends up here.
      if (j0 + 1 >= src) {
        t.start[i] = src - 1;
        t.count[i] = 1;
        t.weight.push_back(1.0f);
      } else {
        t.start[i] = j0;
        t.count[i] = 2;
        t.weight.push_back(static_cast<float>(1.0 - f));
        t.weight.push_back(static_cast<float>(f));
      }
    }
    t.max_count = std::max(t.max_count, t.count[i]);
  }
  return t;
}

}  // namespace

// ---- public ---------------------------------------------------------------

Format sniff(std::string_view b) {
  if (starts_with(b, "\xFF\xD8\xFF")) return Format::Jpeg;
  if (starts_with(b, std::string_view("\x89PNG\r\n\x1A\n", 8))) return Format::Png;
  // "WEBP" comes after the four-byte RIFF length. The size test comes first because substr throws
  // when its start lies past the end.
  if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return Format::Webp;
  // GIF, BMP and TIFF are recognised so that they can be named; probe and decode refuse them.
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return Format::Gif;
  if (starts_with(b, "BM")) return Format::Bmp;
  // The lengths are given because these signatures contain a NUL, which would end a plain string
  // literal early.
  if (starts_with(b, std::string_view("II*\0", 4)) || starts_with(b, std::string_view("MM\0*", 4)))
    return Format::Tiff;
  return Format::Unknown;
}

std::string_view format_name(Format f) {
  // With no default label a compiler can warn about a format that is missing here; Unknown falls
  // through to the return below.
  switch (f) {
    case Format::Jpeg: return "jpeg";
    case Format::Png: return "png";
    case Format::Webp: return "webp";
    case Format::Gif: return "gif";
    case Format::Bmp: return "bmp";
    case Format::Tiff: return "tiff";
    case Format::Unknown: break;
  }
  return "unknown";
}

Status check_size(std::uint32_t width, std::uint32_t height, int channels, const Limits& limits) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  if (width == 0 || height == 0) return fail("The picture has no pixels.");
  // The pixel count is tested first, so the product with channels is only formed for a count
  // within its limit.
  if (pixels > limits.max_pixels || pixels * static_cast<std::uint64_t>(channels) > limits.max_bytes)
    return fail("The picture is too large to open (" + std::to_string(width) + " × " + std::to_string(height) +
                " pixels; at most " + std::to_string(limits.max_pixels / 1'000'000) + " megapixels).");
  return {};
}

Result<Dimensions> probe(std::string_view bytes) {
  switch (sniff(bytes)) {
    case Format::Jpeg: return probe_jpeg(bytes);
    case Format::Png: {
      // limits stays null here, which works only because header_only returns before the size
      // check.
      auto ctx = std::make_unique<PngCtx>();
      ctx->input = bytes;
      ctx->header_only = true;
      if (!run_png_decode(ctx.get())) return fail("The PNG picture cannot be read: " + ctx->error);
      return ctx->dims;
    }
    case Format::Webp: return probe_webp(bytes);
    default: return fail("The file is not a JPEG, PNG or WebP picture.");
  }
}

Result<Image> decode(std::string_view bytes, const Limits& limits) {
  switch (sniff(bytes)) {
    case Format::Jpeg: return decode_jpeg(bytes, limits);
    case Format::Png: {
      auto ctx = std::make_unique<PngCtx>();
      ctx->input = bytes;
      ctx->limits = &limits;
      if (!run_png_decode(ctx.get())) {
        // Messages from check_size are full sentences that start with "The picture" and go out as
        // they are; libpng's short reasons get the prefix below. A change of wording there has to
        // be matched here.
        if (ctx->error.rfind("The picture", 0) == 0) return fail(ctx->error);
        return fail("The PNG picture cannot be read: " + ctx->error);
      }
      return std::move(ctx->out);
    }
    case Format::Webp: return decode_webp(bytes, limits);
    default: return fail("The file is not a JPEG, PNG or WebP picture.");
  }
}

Result<Image> resize(const Image& src, std::uint32_t width, std::uint32_t height, const Limits& limits) {
  // The loops below address samples by width, height and channels alone, so the buffer must have
  // exactly that size.
  if (src.width == 0 || src.height == 0 || src.channels < 1 || src.channels > 4 ||
      src.pixels.size() != buffer_bytes(src.width, src.height, src.channels))
    return fail("The picture has no pixels.");
  VTRY(check_size(width, height, src.channels, limits));
  const int ch = src.channels;
  Image out;
  out.width = width;
  out.height = height;
  out.channels = ch;
  out.pixels.resize(buffer_bytes(width, height, ch));
  // An unchanged size is a plain copy, though the limits above still apply to it.
  if (width == src.width && height == src.height) {
    out.pixels = src.pixels;
    return out;
  }
  // The weights depend only on the position along one axis, so one set serves all rows and the
  // other all columns.
  const Taps tx = make_taps(src.width, width);
  const Taps ty = make_taps(src.height, height);
  const std::size_t row_len = static_cast<std::size_t>(width) * ch;

  // Returns one source row at the new width, still as floats, so rounding happens once, after the
  // vertical pass.
  auto hresample = [&](std::uint32_t sy) {
    std::vector<float> row(row_len, 0.0f);
    const std::uint8_t* s = src.pixels.data() + static_cast<std::size_t>(sy) * src.width * ch;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Room for four channels, the most the check at the top lets through.
      float acc[4] = {0, 0, 0, 0};
      const float* w = &tx.weight[tx.offset[x]];
      const std::uint8_t* p = s + static_cast<std::size_t>(tx.start[x]) * ch;
      for (std::uint32_t k = 0; k < tx.count[x]; ++k, p += ch)
        for (int c = 0; c < ch; ++c) acc[c] += w[k] * p[c];
      for (int c = 0; c < ch; ++c) row[static_cast<std::size_t>(x) * ch + c] = acc[c];
    }
    return row;
  };

  // Source rows resampled horizontally, kept while output rows still need them.
  std::deque<std::vector<float>> cache;
  std::uint32_t cache_first = 0;
  std::vector<float> acc(row_len);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t first = ty.start[y], count = ty.count[y];
    // The first source row does not go down from one output row to the next, so a row dropped here
    // is not needed again.
    while (!cache.empty() && cache_first < first) {
      cache.pop_front();
      ++cache_first;
    }
    // With nothing cached, filling starts at the first row this output needs.
    if (cache.empty()) cache_first = first;
    while (cache_first + cache.size() < first + count)
      cache.push_back(hresample(cache_first + static_cast<std::uint32_t>(cache.size())));
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &ty.weight[ty.offset[y]];
    for (std::uint32_t k = 0; k < count; ++k) {
      // Rows are found relative to cache_first, the source row at the front of the deque.
      const std::vector<float>& r = cache[first - cache_first + k];
      for (std::size_t i = 0; i < row_len; ++i) acc[i] += w[k] * r[i];
    }
    std::uint8_t* d = out.pixels.data() + static_cast<std::size_t>(y) * row_len;
    // Float sums can land just outside the range, and without the clamp a 256 would be stored as
    // 0.
    for (std::size_t i = 0; i < row_len; ++i)
      d[i] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[i]), 0L, 255L));
  }
  return out;
}

Size fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t max_w, std::uint32_t max_h) {
  // Avoids dividing by zero; each side still comes back as at least 1.
  if (width == 0 || height == 0) return {std::max(1u, std::min(width, max_w)), std::max(1u, std::min(height, max_h))};
  // One ratio for both sides keeps the proportions: 4000 × 3000 within 1000 × 1000 uses 0.25 and
  // gives 1000 × 750. It is not capped at 1, so 100 × 50 within 200 × 200 grows to 200 × 100.
  const double r = std::min(static_cast<double>(max_w) / width, static_cast<double>(max_h) / height);
  auto side = [r](std::uint32_t v) {
    const double s = std::round(v * r);
    // A very thin picture keeps one pixel: 4000 × 1 within 100 × 100 scales its height to 0.025,
    // which would round to 0.
    return s < 1 ? 1u : static_cast<std::uint32_t>(s);
  };
  return {side(width), side(height)};
}

// Alpha is dropped, not blended, so the colour stored under a transparent pixel becomes visible.
Image without_alpha(Image img) {
  if (!img.has_alpha()) return img;
  const int from = img.channels, to = img.channels - 1;
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
  // Packing in place works because writing does not get ahead of reading: for RGBA, pixel 2 is
  // read from 8 to 10 and written to 6 to 8.
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < to; ++c) img.pixels[i * to + c] = img.pixels[i * from + c];
  img.pixels.resize(n * to);
  img.pixels.shrink_to_fit();
  img.channels = to;
  return img;
}

Result<std::string> encode_jpeg(const Image& input, int quality) {
  if (input.width == 0 || input.height == 0 || input.channels < 1 || input.channels > 4 ||
      input.pixels.size() != buffer_bytes(input.width, input.height, input.channels))
    return fail("The picture has no pixels.");
  if (input.width > JPEG_MAX_DIMENSION || input.height > JPEG_MAX_DIMENSION)
    return fail("The picture is too large for JPEG.");
  const Image* img = &input;
  // Declared outside the if, because img may point to it until the encoder has finished.
  Image flat;
  if (input.has_alpha()) {
    flat = without_alpha(input);
    img = &flat;
  }
  auto ctx = std::make_unique<JpegEncodeCtx>();
  // A quality outside 1 to 100 is moved to the nearer end instead of being refused.
  const bool ok = run_jpeg_encode(ctx.get(), img, std::clamp(quality, 1, 100));
  std::string out;
  if (ok && ctx->buf) out.assign(reinterpret_cast<const char*>(ctx->buf), ctx->size);
  std::free(ctx->buf);
  if (!ok) return fail(ctx->error);
  return out;
}

Result<std::string> encode_png(const Image& img) {
  if (img.width == 0 || img.height == 0 || img.channels < 1 || img.channels > 4 ||
      img.pixels.size() != buffer_bytes(img.width, img.height, img.channels))
    return fail("The picture has no pixels.");
  auto ctx = std::make_unique<PngCtx>();
  if (!run_png_encode(ctx.get(), &img)) return fail("The PNG picture cannot be written: " + ctx->error);
  return std::move(ctx->output);
}

Result<std::string> encode_webp(const Image& input, float quality, bool lossless) {
  if (input.width == 0 || input.height == 0 || input.channels < 1 || input.channels > 4 ||
      input.pixels.size() != buffer_bytes(input.width, input.height, input.channels))
    return fail("The picture has no pixels.");
  if (input.width > WEBP_MAX_DIMENSION || input.height > WEBP_MAX_DIMENSION)
    return fail("The picture is too large for WebP.");
  // The encoder takes RGB or RGBA only.
  const Image* img = &input;
  // Lives as long as img, which may point to it; it stays empty when the input already has 3 or 4
  // channels.
  Image rgb;
  if (input.channels <= 2) {
    rgb.width = input.width;
    rgb.height = input.height;
    rgb.channels = input.channels == 1 ? 3 : 4;
    const std::size_t n = static_cast<std::size_t>(input.width) * input.height;
    rgb.pixels.resize(n * rgb.channels);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t g = input.pixels[i * input.channels];
      std::uint8_t* d = &rgb.pixels[i * rgb.channels];
      // Grey is repeated into all three colours: grey 90 with alpha 40 becomes 90, 90, 90, 40.
      d[0] = d[1] = d[2] = g;
      if (rgb.channels == 4) d[3] = input.pixels[i * 2 + 1];
    }
    img = &rgb;
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) return fail("The WebP picture cannot be written.");
  // In lossless mode libwebp takes this number as compression effort, not as picture quality.
  config.quality = std::clamp(quality, 0.0f, 100.0f);
  config.lossless = lossless ? 1 : 0;
  // Keep the colour under transparent pixels, as every other path here does.
  config.exact = 1;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return fail("The WebP picture cannot be written.");
  // Must be set before the import, which converts the pixels to the layout chosen here: ARGB for
  // lossless, YUV for lossy.
  pic.use_argb = lossless ? 1 : 0;
  pic.width = static_cast<int>(img->width);
  pic.height = static_cast<int>(img->height);
  const int stride = pic.width * img->channels;
  // The import copies the samples into buffers the picture owns, so the exits below have to free
  // it.
  const int imported = img->channels == 4 ? WebPPictureImportRGBA(&pic, img->pixels.data(), stride)
                                          : WebPPictureImportRGB(&pic, img->pixels.data(), stride);
  if (!imported) {
    WebPPictureFree(&pic);
    return fail("The WebP picture cannot be written.");
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  const int ok = WebPEncode(&config, &pic);
  // Can go before the result is looked at, since the encoded bytes are in the writer, not in the
  // picture.
  WebPPictureFree(&pic);
  if (!ok) {
    WebPMemoryWriterClear(&writer);
    return fail("The WebP picture cannot be written.");
  }
  // Copied into the string before the writer's own memory is released.
  std::string bytes(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  return bytes;
}

// A failure at any step gives nullopt and its reason is dropped. A JPEG that already fits is still
// decoded and compressed again.
std::optional<std::string> fit_jpeg(std::string_view bytes, std::uint32_t max_w, std::uint32_t max_h, int quality,
                                    const Limits& limits) {
  auto img = decode(bytes, limits);
  if (!img) return std::nullopt;
  const Size size = fit_within(img->width, img->height, max_w, max_h);
  // Alpha goes before resampling: less work, same pixels.
  Image flat = without_alpha(std::move(*img));
  // The limits apply a second time here, to the target size.
  auto scaled = resize(flat, size.width, size.height, limits);
  if (!scaled) return std::nullopt;
  auto jpeg = encode_jpeg(*scaled, quality);
  if (!jpeg) return std::nullopt;
  return std::move(*jpeg);
}

}  // namespace vernaco::commands::image_codec
