/* An MP3 library of another interface version, for the binding's check. */
#include <stdint.h>
/* Default visibility keeps the functions findable by name even in a build that hides symbols; the
   2 is what gets this library refused. */
__attribute__((visibility("default"))) int32_t vl_version(void) { return 2; }
/* Opening yields a null handle, and encoding and flushing return -1. */
__attribute__((visibility("default"))) void* vl_open(uint32_t a, uint32_t b, int32_t c) {
  (void)a, (void)b, (void)c;
  return 0;
}
__attribute__((visibility("default"))) int32_t vl_encode(void* h, const int16_t* s, int32_t n, uint8_t* o, int32_t c) {
  (void)h, (void)s, (void)n, (void)o, (void)c;
  return -1;
}
__attribute__((visibility("default"))) int32_t vl_flush(void* h, uint8_t* o, int32_t c) {
  (void)h, (void)o, (void)c;
  return -1;
}
__attribute__((visibility("default"))) void vl_close(void* h) { (void)h; }
