/* The part of onnxruntime's C interface (API version 17) that the runner
 * uses, declared from the runtime's published documentation: the runtime
 * ships no header with the npm build we take it from. The table is a struct
 * of function pointers whose order is fixed for every API version; the slots
 * we call are typed, the others are placeholders, and every slot used is
 * pinned to its place below. */
#ifndef VERNACO_ORT_API_H
#define VERNACO_ORT_API_H

#include <stddef.h>
#include <stdint.h>

/* The version to hand to OrtApiBase's GetApi. The runtime answers null when it is older than the
   version asked for, so check the result before using the table. Raising the number alone adds
   nothing here, since a newly needed slot must also be declared in OrtApi at its place. */
#define ORT_API_VERSION 17

/* These types stay incomplete on purpose: the runtime allocates the objects and callers only hold
   pointers. For a call returning OrtStatus*, null means success. A non-null status belongs to the
   caller and goes back through ReleaseStatus, or it leaks. */
typedef struct OrtStatus OrtStatus;
typedef struct OrtEnv OrtEnv;
typedef struct OrtSession OrtSession;
typedef struct OrtSessionOptions OrtSessionOptions;
typedef struct OrtRunOptions OrtRunOptions;
typedef struct OrtMemoryInfo OrtMemoryInfo;
typedef struct OrtValue OrtValue;
typedef struct OrtTensorTypeAndShapeInfo OrtTensorTypeAndShapeInfo;

/* The numbers cross the binary interface as they are, so they must match the runtime's own. A
   higher level logs less: WARNING (2) lets 2, 3 and 4 through and drops 0 and 1. */
typedef enum OrtLoggingLevel {
  ORT_LOGGING_LEVEL_VERBOSE = 0,
  ORT_LOGGING_LEVEL_INFO = 1,
  ORT_LOGGING_LEVEL_WARNING = 2,
  ORT_LOGGING_LEVEL_ERROR = 3,
  ORT_LOGGING_LEVEL_FATAL = 4
} OrtLoggingLevel;

/* The values are not consecutive: ORT_ENABLE_ALL is 99, so never derive a level by counting up
   from ORT_ENABLE_EXTENDED. */
typedef enum GraphOptimizationLevel {
  ORT_DISABLE_ALL = 0,
  ORT_ENABLE_BASIC = 1,
  ORT_ENABLE_EXTENDED = 2,
  ORT_ENABLE_ALL = 99
} GraphOptimizationLevel;

typedef enum OrtAllocatorType { OrtInvalidAllocator = -1, OrtDeviceAllocator = 0, OrtArenaAllocator = 1 } OrtAllocatorType;

typedef enum OrtMemType { OrtMemTypeCPUInput = -2, OrtMemTypeCPUOutput = -1, OrtMemTypeDefault = 0 } OrtMemType;

/* Only a few of the ONNX element types are named. GetTensorElementType can report a number that is
   not listed, such as 10 for 16-bit floats, so code that reads a type needs a branch for
   everything else before it casts the data. */
typedef enum ONNXTensorElementDataType {
  ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED = 0,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 = 7
} ONNXTensorElementDataType;

/* A slot this library never calls. */
typedef void (*OrtUnusedFn)(void);

/* Only the position of a member matters to the runtime; its name and type matter only to the
   compiler. Use the struct through the pointer GetApi returns, never as a copy: it ends after slot
   100, so sizeof covers 101 pointers and not the whole table. To start using a placeholder,
   replace it in place with its real signature and add an ORT_SLOT line; inserting or removing a
   member shifts every later call to the wrong function. */
typedef struct OrtApi {
  OrtUnusedFn CreateStatus;                                  /* 0 */
  OrtUnusedFn GetErrorCode;                                  /* 1 */
  OrtUnusedFn GetErrorMessage;                               /* 2 */
  /* On success the new environment is the caller's, to be given to ReleaseEnv after the sessions
     made from it are released. */
  OrtStatus* (*CreateEnv)(OrtLoggingLevel level, const char* logid, OrtEnv** out); /* 3 */
  OrtUnusedFn CreateEnvWithCustomLogger;                     /* 4 */
  OrtUnusedFn EnableTelemetryEvents;                         /* 5 */
  OrtUnusedFn DisableTelemetryEvents;                        /* 6 */
  /* The path is a char string, as on Linux and macOS; on Windows the runtime takes wide characters
     in this slot. */
  OrtStatus* (*CreateSession)(const OrtEnv* env, const char* model_path, const OrtSessionOptions* options,
                              OrtSession** out);             /* 7 */
  OrtUnusedFn CreateSessionFromArray;                        /* 8 */
  /* Names and values pair up by index: input_names[i] belongs to inputs[i], and output_names[i] to
     outputs[i]. Set the entries of outputs to null beforehand to have the runtime allocate them,
     because a non-null entry is taken as an existing value to write into. Each value allocated
     this way needs its own ReleaseValue. */
  OrtStatus* (*Run)(OrtSession* session, const OrtRunOptions* run_options, const char* const* input_names,
                    const OrtValue* const* inputs, size_t input_len, const char* const* output_names,
                    size_t output_names_len, OrtValue** outputs); /* 9 */
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out); /* 10 */
  OrtUnusedFn SetOptimizedModelFilePath;                     /* 11 */
  OrtUnusedFn CloneSessionOptions;                           /* 12 */
  OrtUnusedFn SetSessionExecutionMode;                       /* 13 */
  OrtUnusedFn EnableProfiling;                               /* 14 */
  OrtUnusedFn DisableProfiling;                              /* 15 */
  OrtUnusedFn EnableMemPattern;                              /* 16 */
  OrtUnusedFn DisableMemPattern;                             /* 17 */
  OrtUnusedFn EnableCpuMemArena;                             /* 18 */
  OrtUnusedFn DisableCpuMemArena;                            /* 19 */
  OrtUnusedFn SetSessionLogId;                               /* 20 */
  OrtUnusedFn SetSessionLogVerbosityLevel;                   /* 21 */
  OrtUnusedFn SetSessionLogSeverityLevel;                    /* 22 */
  OrtStatus* (*SetSessionGraphOptimizationLevel)(OrtSessionOptions* options, GraphOptimizationLevel level); /* 23 */
  /* A count of 0 leaves the choice to the runtime. Options take effect when a session is created,
     so set them before CreateSession. */
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions* options, int threads); /* 24 */
  OrtUnusedFn SetInterOpNumThreads;                          /* 25 */
  OrtUnusedFn CreateCustomOpDomain;                          /* 26 */
  OrtUnusedFn CustomOpDomain_Add;                            /* 27 */
  OrtUnusedFn AddCustomOpDomain;                             /* 28 */
  OrtUnusedFn RegisterCustomOpsLibrary;                      /* 29 */
  OrtStatus* (*SessionGetInputCount)(const OrtSession* session, size_t* out); /* 30 */
  OrtUnusedFn SessionGetOutputCount;                         /* 31 */
  OrtUnusedFn SessionGetOverridableInitializerCount;         /* 32 */
  OrtUnusedFn SessionGetInputTypeInfo;                       /* 33 */
  OrtUnusedFn SessionGetOutputTypeInfo;                      /* 34 */
  OrtUnusedFn SessionGetOverridableInitializerTypeInfo;      /* 35 */
  OrtUnusedFn SessionGetInputName;                           /* 36 */
  OrtUnusedFn SessionGetOutputName;                          /* 37 */
  OrtUnusedFn SessionGetOverridableInitializerName;          /* 38 */
  OrtUnusedFn CreateRunOptions;                              /* 39 */
  OrtUnusedFn RunOptionsSetRunLogVerbosityLevel;             /* 40 */
  OrtUnusedFn RunOptionsSetRunLogSeverityLevel;              /* 41 */
  OrtUnusedFn RunOptionsSetRunTag;                           /* 42 */
  OrtUnusedFn RunOptionsGetRunLogVerbosityLevel;             /* 43 */
  OrtUnusedFn RunOptionsGetRunLogSeverityLevel;              /* 44 */
  OrtUnusedFn RunOptionsGetRunTag;                           /* 45 */
  OrtUnusedFn RunOptionsSetTerminate;                        /* 46 */
  OrtUnusedFn RunOptionsUnsetTerminate;                      /* 47 */
  OrtUnusedFn CreateTensorAsOrtValue;                        /* 48 */
  /* Wraps the caller's buffer without copying it, so the buffer must outlive the value, and
     ReleaseValue does not free it. The size is in bytes, not elements: an INT64 tensor of shape
     {1, 50} needs 1 * 50 * 8 = 400. */
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data, size_t data_bytes,
                                               const int64_t* shape, size_t shape_len,
                                               ONNXTensorElementDataType type, OrtValue** out); /* 49 */
  OrtUnusedFn IsTensor;                                      /* 50 */
  /* The pointer leads into the value's own storage: it is not to be freed and is dead once
     ReleaseValue runs, so copy the results out first. */
  OrtStatus* (*GetTensorMutableData)(OrtValue* value, void** out); /* 51 */
  OrtUnusedFn FillStringTensor;                              /* 52 */
  OrtUnusedFn GetStringTensorDataLength;                     /* 53 */
  OrtUnusedFn GetStringTensorContent;                        /* 54 */
  OrtUnusedFn CastTypeInfoToTensorInfo;                      /* 55 */
  OrtUnusedFn GetOnnxTypeFromTypeInfo;                       /* 56 */
  OrtUnusedFn CreateTensorTypeAndShapeInfo;                  /* 57 */
  OrtUnusedFn SetTensorElementType;                          /* 58 */
  OrtUnusedFn SetDimensions;                                 /* 59 */
  OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo* info, ONNXTensorElementDataType* out); /* 60 */
  OrtUnusedFn GetDimensionsCount;                            /* 61 */
  OrtUnusedFn GetDimensions;                                 /* 62 */
  OrtUnusedFn GetSymbolicDimensions;                         /* 63 */
  /* The product of all dimensions, so shape {1, 1, 256} gives 256. Multiply by the element size to
     get bytes. */
  OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo* info, size_t* out); /* 64 */
  /* Makes a new info object on each call; release it through slot 99, separately from the value. */
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue* value, OrtTensorTypeAndShapeInfo** out); /* 65 */
  OrtUnusedFn GetTypeInfo;                                   /* 66 */
  OrtUnusedFn GetValueType;                                  /* 67 */
  OrtUnusedFn CreateMemoryInfo;                              /* 68 */
  OrtStatus* (*CreateCpuMemoryInfo)(OrtAllocatorType type, OrtMemType mem_type, OrtMemoryInfo** out); /* 69 */
  OrtUnusedFn CompareMemoryInfo;                             /* 70 */
  OrtUnusedFn MemoryInfoGetName;                             /* 71 */
  OrtUnusedFn MemoryInfoGetId;                               /* 72 */
  OrtUnusedFn MemoryInfoGetMemType;                          /* 73 */
  OrtUnusedFn MemoryInfoGetType;                             /* 74 */
  OrtUnusedFn AllocatorAlloc;                                /* 75 */
  OrtUnusedFn AllocatorFree;                                 /* 76 */
  OrtUnusedFn AllocatorGetInfo;                              /* 77 */
  OrtUnusedFn GetAllocatorWithDefaultOptions;                /* 78 */
  OrtUnusedFn AddFreeDimensionOverride;                      /* 79 */
  OrtUnusedFn GetValue;                                      /* 80 */
  OrtUnusedFn GetValueCount;                                 /* 81 */
  OrtUnusedFn CreateValue;                                   /* 82 */
  OrtUnusedFn CreateOpaqueValue;                             /* 83 */
  OrtUnusedFn GetOpaqueValue;                                /* 84 */
  OrtUnusedFn KernelInfoGetAttribute_float;                  /* 85 */
  OrtUnusedFn KernelInfoGetAttribute_int64;                  /* 86 */
  OrtUnusedFn KernelInfoGetAttribute_string;                 /* 87 */
  OrtUnusedFn KernelContext_GetInputCount;                   /* 88 */
  OrtUnusedFn KernelContext_GetOutputCount;                  /* 89 */
  OrtUnusedFn KernelContext_GetInput;                        /* 90 */
  OrtUnusedFn KernelContext_GetOutput;                       /* 91 */
  /* The release functions return nothing, so there is no status to check after them. */
  void (*ReleaseEnv)(OrtEnv* env);                           /* 92 */
  void (*ReleaseStatus)(OrtStatus* status);                  /* 93 */
  void (*ReleaseMemoryInfo)(OrtMemoryInfo* info);            /* 94 */
  void (*ReleaseSession)(OrtSession* session);               /* 95 */
  void (*ReleaseValue)(OrtValue* value);                     /* 96 */
  OrtUnusedFn ReleaseRunOptions;                             /* 97 */
  OrtUnusedFn ReleaseTypeInfo;                               /* 98 */
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo* info); /* 99 */
  void (*ReleaseSessionOptions)(OrtSessionOptions* options); /* 100 */
  /* Later slots are not declared; the runtime's table goes on past here. */
} OrtApi;

/* The entry point to the table: OrtGetApiBase is the only function here that is linked by name,
   and everything else is reached through the pointer GetApi returns. */
typedef struct OrtApiBase {
  const OrtApi* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)(void);
} OrtApiBase;

const OrtApiBase* OrtGetApiBase(void);

/* Compares a member's byte offset with its index times the pointer size: with 8-byte pointers, Run
   at index 9 must sit at 72. A lost or doubled line above a pinned slot then stops the build
   instead of calling a wrong function. The check covers position only, so a mistaken signature
   still compiles. */
#define ORT_SLOT(name, index) _Static_assert(offsetof(OrtApi, name) == (index) * sizeof(void*), #name " slot")
ORT_SLOT(CreateEnv, 3);
ORT_SLOT(CreateSession, 7);
ORT_SLOT(Run, 9);
ORT_SLOT(CreateSessionOptions, 10);
ORT_SLOT(SetSessionGraphOptimizationLevel, 23);
ORT_SLOT(SetIntraOpNumThreads, 24);
ORT_SLOT(SessionGetInputCount, 30);
ORT_SLOT(CreateTensorWithDataAsOrtValue, 49);
ORT_SLOT(GetTensorMutableData, 51);
ORT_SLOT(GetTensorElementType, 60);
ORT_SLOT(GetTensorShapeElementCount, 64);
ORT_SLOT(GetTensorTypeAndShape, 65);
ORT_SLOT(CreateCpuMemoryInfo, 69);
ORT_SLOT(ReleaseEnv, 92);
ORT_SLOT(ReleaseStatus, 93);
ORT_SLOT(ReleaseMemoryInfo, 94);
ORT_SLOT(ReleaseSession, 95);
ORT_SLOT(ReleaseValue, 96);
ORT_SLOT(ReleaseTensorTypeAndShapeInfo, 99);
/* The last declared slot, so this pin also catches a shift anywhere among the placeholders before
   it. */
ORT_SLOT(ReleaseSessionOptions, 100);
_Static_assert(offsetof(OrtApiBase, GetApi) == 0, "GetApi slot");
#undef ORT_SLOT

#endif
