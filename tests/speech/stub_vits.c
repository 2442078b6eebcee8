/* A stand-in voice runner for tests that need to see what the program
 * passes. Its behaviour comes from the "model" file's first word:
 *   echo      samples = each id as (id + 0.5) / 32767, then the three scales,
 *             the speaker id and the thread count / 100
 *   need N    asks for N samples until given room for them, then N samples
 *   grow      always asks for one sample more than it was given
 *   fail      every run fails
 *   refuse    the open fails */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define API __attribute__((visibility("default")))

#ifndef STUB_VERSION
#define STUB_VERSION 1
#endif

typedef struct {
  char mode[16];
  long need;
  int threads;
} stub;

API int32_t vv_version(void) { return STUB_VERSION; }

API void* vv_open(const char* path, int32_t threads) {
  FILE* f = fopen(path, "r");
  if (!f) return NULL;
  stub* s = calloc(1, sizeof *s);
  if (fscanf(f, "%15s %ld", s->mode, &s->need) < 1 || strcmp(s->mode, "refuse") == 0) {
    fclose(f);
    free(s);
    return NULL;
  }
  fclose(f);
  s->threads = threads;
  return s;
}

#ifndef STUB_NO_RUN
API int32_t vv_run(void* h, const int64_t* ids, int32_t n, float noise, float length, float noise_w, int64_t sid,
                   float* out, int32_t cap) {
  stub* s = h;
  if (!s || !ids || n <= 0 || !out) return 0;
  if (strcmp(s->mode, "fail") == 0) return 0;
  if (strcmp(s->mode, "grow") == 0) return -(cap + 1);
  if (strcmp(s->mode, "need") == 0) {
    if (cap < s->need) return -(int32_t)s->need;
    for (long i = 0; i < s->need; ++i) out[i] = 0.25f;
    return (int32_t)s->need;
  }
  const int32_t total = n + 5;
  if (cap < total) return -total;
  for (int32_t i = 0; i < n; ++i) out[i] = ((float)ids[i] + 0.5f) / 32767.0f;
  out[n] = noise;
  out[n + 1] = length;
  out[n + 2] = noise_w;
  out[n + 3] = ((float)sid + 0.5f) / 32767.0f;
  out[n + 4] = ((float)s->threads + 0.5f) / 32767.0f;
  return total;
}
#endif

API void vv_close(void* h) { free(h); }
