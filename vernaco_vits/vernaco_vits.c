/* Runs a VITS voice (an ONNX model) with onnxruntime on the CPU. Failures
 * come back only as return values; onnxruntime logs errors at most. */
#include "vernaco_vits.h"

#include <limits.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "ort_api.h"

struct vv_voice {
  OrtEnv* env;
  OrtSession* session;
  bool takes_speaker;
};

/* Fetched once when the library is loaded. A runtime without API version 17
 * leaves it null, and every open is then refused. */
static const OrtApi* ort;

__attribute__((constructor)) static void fetch_api(void) {
  const OrtApiBase* base = OrtGetApiBase();
  ort = base && base->GetApi ? base->GetApi(ORT_API_VERSION) : NULL;
}

/* True when the call succeeded; a failure's status is released. */
static bool ok(OrtStatus* status) {
  if (!status) return true;
  ort->ReleaseStatus(status);
  return false;
}

int32_t vv_version(void) { return 1; }

vv_voice* vv_open(const char* model_path, int32_t threads) {
  if (!ort || !model_path) return NULL;
  vv_voice* h = calloc(1, sizeof *h);
  if (!h) return NULL;
  OrtSessionOptions* options = NULL;
  size_t inputs = 0;
  bool good = ok(ort->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "vernaco_vits", &h->env)) &&
              ok(ort->CreateSessionOptions(&options)) &&
              ok(ort->SetIntraOpNumThreads(options, threads > 0 ? threads : 2)) &&
              ok(ort->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL)) &&
              ok(ort->CreateSession(h->env, model_path, options, &h->session)) &&
              ok(ort->SessionGetInputCount(h->session, &inputs));
  if (options) ort->ReleaseSessionOptions(options);
  if (!good) {
    vv_close(h);
    return NULL;
  }
  h->takes_speaker = inputs > 3;
  return h;
}

int32_t vv_run(vv_voice* h, const int64_t* ids, int32_t count, float noise_scale, float length_scale, float noise_w,
               int64_t speaker, float* out, int32_t capacity) {
  if (!h || !ids || count <= 0 || !out) return 0;
  int32_t result = 0;
  OrtMemoryInfo* memory = NULL;
  OrtValue* values[4] = {NULL, NULL, NULL, NULL};
  OrtValue* output = NULL;
  OrtTensorTypeAndShapeInfo* info = NULL;

  int64_t lengths[1] = {count};
  float scales[3] = {noise_scale, length_scale, noise_w};
  int64_t sid[1] = {speaker};
  const int64_t ids_shape[2] = {1, count};
  const int64_t one[1] = {1};
  const int64_t three[1] = {3};
  const char* names[4] = {"input", "input_lengths", "scales", "sid"};
  const char* output_name = "output";
  const size_t n_inputs = h->takes_speaker ? 4 : 3;
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  size_t produced = 0;
  void* data = NULL;

  /* The inputs wrap the caller's ids and our locals; onnxruntime reads them
   * and never writes. */
  if (!ok(ort->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory)) ||
      !ok(ort->CreateTensorWithDataAsOrtValue(memory, (void*)ids, (size_t)count * sizeof(int64_t), ids_shape, 2,
                                              ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &values[0])) ||
      !ok(ort->CreateTensorWithDataAsOrtValue(memory, lengths, sizeof lengths, one, 1,
                                              ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &values[1])) ||
      !ok(ort->CreateTensorWithDataAsOrtValue(memory, scales, sizeof scales, three, 1,
                                              ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &values[2])) ||
      !ok(ort->CreateTensorWithDataAsOrtValue(memory, sid, sizeof sid, one, 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64,
                                              &values[3])) ||
      !ok(ort->Run(h->session, NULL, names, (const OrtValue* const*)values, n_inputs, &output_name, 1, &output)) ||
      !ok(ort->GetTensorTypeAndShape(output, &info)) || !ok(ort->GetTensorElementType(info, &type)) ||
      !ok(ort->GetTensorShapeElementCount(info, &produced)))
    goto done;
  /* Only float samples can be copied out; a count past what the interface
   * can express fails like any other model fault. */
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || produced > (size_t)INT32_MAX) goto done;
  if ((size_t)capacity < produced || capacity < 0) {
    result = -(int32_t)produced;
    goto done;
  }
  if (produced > 0) {
    if (!ok(ort->GetTensorMutableData(output, &data)) || !data) goto done;
    memcpy(out, data, produced * sizeof(float));
  }
  result = (int32_t)produced;

done:
  if (info) ort->ReleaseTensorTypeAndShapeInfo(info);
  if (output) ort->ReleaseValue(output);
  for (int i = 3; i >= 0; --i)
    if (values[i]) ort->ReleaseValue(values[i]);
  if (memory) ort->ReleaseMemoryInfo(memory);
  return result;
}

void vv_close(vv_voice* h) {
  if (!h) return;
  if (h->session) ort->ReleaseSession(h->session);
  if (h->env) ort->ReleaseEnv(h->env);
  free(h);
}
