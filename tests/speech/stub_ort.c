/* An onnxruntime that does not offer the API version the runner asks for. */
#include <stddef.h>
#include <stdint.h>

typedef struct {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)(void);
} ApiBase;

static const void* no_api(uint32_t version) {
  (void)version;
  return NULL;
}
static const char* version_string(void) { return "0.0.0"; }
static const ApiBase base = {no_api, version_string};

__attribute__((visibility("default"))) const ApiBase* OrtGetApiBase(void) { return &base; }
