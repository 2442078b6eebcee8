/* The fast voice runner's C interface (version 1): phoneme ids in, float
 * samples out, one handle per voice model. The caller owns every buffer. */
#ifndef VERNACO_VITS_H
#define VERNACO_VITS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VV_API __attribute__((visibility("default")))

typedef struct vv_voice vv_voice;

VV_API int32_t vv_version(void);
/* Null on any failure. A thread count below 1 means 2. */
VV_API vv_voice* vv_open(const char* model_path, int32_t threads);
/* Samples written (> 0); minus the needed count when `capacity` is too
 * small (nothing written then); 0 on failure. */
VV_API int32_t vv_run(vv_voice* h, const int64_t* ids, int32_t count, float noise_scale, float length_scale, float noise_w,
               int64_t speaker, float* out, int32_t capacity);
VV_API void vv_close(vv_voice* h);

#ifdef __cplusplus
}
#endif

#endif
