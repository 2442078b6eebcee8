/* The MP3 encoder library's C interface (version 1). Mono 16-bit PCM in,
 * raw MPEG audio frames out; the caller owns every buffer it passes. */
#ifndef VERNACO_LAME_H
#define VERNACO_LAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VL_API __attribute__((visibility("default")))

typedef struct vl_encoder vl_encoder;

VL_API int32_t vl_version(void);
/* Null when LAME refuses a setting; nothing is left open then. */
VL_API vl_encoder* vl_open(uint32_t in_rate, uint32_t out_rate, int32_t kbps);
/* Bytes written (0 or more), or -1. */
VL_API int32_t vl_encode(vl_encoder* h, const int16_t* samples, int32_t count, uint8_t* out, int32_t capacity);
VL_API int32_t vl_flush(vl_encoder* h, uint8_t* out, int32_t capacity);
VL_API void vl_close(vl_encoder* h);

#ifdef __cplusplus
}
#endif

#endif
