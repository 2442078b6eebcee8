/* A thin wrapper around LAME: one mono encoder per handle, constant bit rate,
 * quality 5. No global state, no output besides return values. */
#include "vernaco_lame.h"

#include <lame/lame.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>

struct vl_encoder {
  lame_global_flags* lame;
};

/* Requested kbit/s divided by 32, less 2; 224 and 288 are not offered. */
static const int kRates[9] = {64, 96, 128, 160, 192, 192, 256, 192, 320};

static int pick_rate(int32_t kbps) {
  if (kbps < 64 || kbps > 320 || kbps % 32 != 0) return 192;
  return kRates[kbps / 32 - 2];
}

static int clamp_rate(uint32_t hz) { return hz > (uint32_t)INT_MAX ? INT_MAX : (int)hz; }

/* LAME prints its remarks to standard error unless told otherwise; the
 * library reports through return values only. */
static void quiet(const char* format, va_list args) {
  (void)format;
  (void)args;
}

int32_t vl_version(void) { return 1; }

vl_encoder* vl_open(uint32_t in_rate, uint32_t out_rate, int32_t kbps) {
  lame_global_flags* lame = lame_init();
  if (!lame) return NULL;
  lame_set_errorf(lame, quiet);
  lame_set_debugf(lame, quiet);
  lame_set_msgf(lame, quiet);
  if (lame_set_in_samplerate(lame, clamp_rate(in_rate)) < 0 || lame_set_out_samplerate(lame, clamp_rate(out_rate)) < 0 ||
      lame_set_num_channels(lame, 1) < 0 || lame_set_mode(lame, MONO) < 0 || lame_set_brate(lame, pick_rate(kbps)) < 0 ||
      lame_set_VBR(lame, vbr_off) < 0 || lame_set_quality(lame, 5) < 0 || lame_init_params(lame) < 0) {
    lame_close(lame);
    return NULL;
  }
  vl_encoder* h = malloc(sizeof *h);
  if (!h) {
    lame_close(lame);
    return NULL;
  }
  h->lame = lame;
  return h;
}

/* LAME's own bound for one call: 1.25 bytes per output sample plus 7200,
 * where resampling up multiplies the samples. */
static size_t worst_case(const vl_encoder* h, int32_t count) {
  double in = lame_get_in_samplerate(h->lame), out = lame_get_out_samplerate(h->lame);
  double ratio = in > 0 && out > in ? out / in : 1.0;
  return (size_t)(1.25 * (double)count * ratio) + 7200;
}

int32_t vl_encode(vl_encoder* h, const int16_t* samples, int32_t count, uint8_t* out, int32_t capacity) {
  if (!h || !samples || !out || count < 0 || capacity < 0) return -1;
  if (capacity == 0) {
    /* LAME reads a size of 0 as "unchecked"; encode into room of our own
     * and report that nothing produced fits. */
    size_t room = worst_case(h, count);
    if (room > INT_MAX) return -1;
    uint8_t* scratch = malloc(room);
    if (!scratch) return -1;
    int r = lame_encode_buffer(h->lame, samples, NULL, count, scratch, (int)room);
    free(scratch);
    return r == 0 ? 0 : -1;
  }
  int r = lame_encode_buffer(h->lame, samples, NULL, count, out, capacity);
  return r < 0 ? -1 : r;
}

int32_t vl_flush(vl_encoder* h, uint8_t* out, int32_t capacity) {
  if (!h || !out || capacity < 0) return -1;
  if (capacity == 0) {
    uint8_t scratch[7200];
    int r = lame_encode_flush_nogap(h->lame, scratch, (int)sizeof scratch);
    return r == 0 ? 0 : -1;
  }
  int r = lame_encode_flush_nogap(h->lame, out, capacity);
  return r < 0 ? -1 : r;
}

void vl_close(vl_encoder* h) {
  if (!h) return;
  lame_close(h->lame);
  free(h);
}
