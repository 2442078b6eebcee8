/*
 * Fixes the memory layout and the calls through which recorded speech becomes text in a separately
 * built library. The configuration records nest by value into one 608-byte block, so the size of
 * each inner record decides where the later fields lie, and records for unused model kinds must
 * stay in place. A recogniser is created from that block; a clip then gets a stream, which takes
 * the samples, is decoded and gives a result. The result and the stream are destroyed after use,
 * and the recogniser last.
 */
#pragma once
// Our own declaration of the part of the speech recogniser's C interface
// (sherpa-onnx 1.13.8, libsherpa-onnx-c-api.so) that dictation uses: the
// offline recogniser's configuration records, in the library's field order,
// and the eight calls. The library ships no header; a test checks this
// layout against the library itself (it prints the configuration it read).
#include <cstddef>
#include <cstdint>

extern "C" {

struct SherpaOnnxFeatureConfig {
  int32_t sample_rate;
  int32_t feature_dim;
};

// Three pointers, 24 bytes; with the two one-pointer records after it, this puts whisper at offset
// 40 of the model record.
struct SherpaOnnxOfflineTransducerModelConfig {
  const char* encoder;
  const char* decoder;
  const char* joiner;
};
struct SherpaOnnxOfflineParaformerModelConfig {
  const char* model;
};
struct SherpaOnnxOfflineNemoEncDecCtcModelConfig {
  const char* model;
};
// Four pointers and three 32-bit values end at byte 44; alignment to eight pads the record to 48.
struct SherpaOnnxOfflineWhisperModelConfig {
  const char* encoder;
  const char* decoder;
  const char* language;
  const char* task;
  int32_t tail_paddings;
  int32_t enable_token_timestamps;
  int32_t enable_segment_timestamps;
};
struct SherpaOnnxOfflineTdnnModelConfig {
  const char* model;
};
struct SherpaOnnxOfflineSenseVoiceModelConfig {
  const char* model;
  const char* language;
  int32_t use_itn;
};
struct SherpaOnnxOfflineMoonshineModelConfig {
  const char* preprocessor;
  const char* encoder;
  const char* uncached_decoder;
  const char* cached_decoder;
  const char* merged_decoder;
};
struct SherpaOnnxOfflineFireRedAsrModelConfig {
  const char* encoder;
  const char* decoder;
};
struct SherpaOnnxOfflineOneModelConfig {  // dolphin, zipformer CTC, wenet CTC, omnilingual, MedASR, FireRed CTC
  const char* model;
};
struct SherpaOnnxOfflineCanaryModelConfig {
  const char* encoder;
  const char* decoder;
  const char* src_lang;
  const char* tgt_lang;
  int32_t use_pnc;
};
// Numbers and pointers alternate here: itn ends at byte 76, so four bytes of padding come before
// hotwords at 80, and the record takes 88.
struct SherpaOnnxOfflineFunASRNanoModelConfig {
  const char* encoder_adaptor;
  const char* llm;
  const char* embedding;
  const char* tokenizer;
  const char* system_prompt;
  const char* user_prompt;
  int32_t max_new_tokens;
  float temperature;
  float top_p;
  int32_t seed;
  const char* language;
  int32_t itn;
  const char* hotwords;
};

struct SherpaOnnxOfflineQwen3ASRModelConfig {
  const char* conv_frontend;
  const char* encoder;
  const char* decoder;
  const char* tokenizer;
  int32_t max_total_len;
  int32_t max_new_tokens;
  float temperature;
  float top_p;
  int32_t seed;
  const char* hotwords;
};
struct SherpaOnnxOfflineCohereTranscribeModelConfig {
  const char* encoder;
  const char* decoder;
  const char* language;
  int32_t use_punct;
  int32_t use_itn;
};

// Takes 504 bytes in all. The library finds a field by its offset alone, so one added in the wrong
// place makes it read the later ones from the wrong bytes.
struct SherpaOnnxOfflineModelConfig {
  SherpaOnnxOfflineTransducerModelConfig transducer;
  SherpaOnnxOfflineParaformerModelConfig paraformer;
  SherpaOnnxOfflineNemoEncDecCtcModelConfig nemo_ctc;
  SherpaOnnxOfflineWhisperModelConfig whisper;
  SherpaOnnxOfflineTdnnModelConfig tdnn;
  const char* tokens;
  int32_t num_threads;
  int32_t debug;
  const char* provider;
  const char* model_type;
  const char* modeling_unit;
  const char* bpe_vocab;
  const char* telespeech_ctc;
  SherpaOnnxOfflineSenseVoiceModelConfig sense_voice;
  SherpaOnnxOfflineMoonshineModelConfig moonshine;
  SherpaOnnxOfflineFireRedAsrModelConfig fire_red_asr;
  SherpaOnnxOfflineOneModelConfig dolphin;
  SherpaOnnxOfflineOneModelConfig zipformer_ctc;
  SherpaOnnxOfflineCanaryModelConfig canary;
  SherpaOnnxOfflineOneModelConfig wenet_ctc;
  SherpaOnnxOfflineOneModelConfig omnilingual;
  SherpaOnnxOfflineOneModelConfig medasr;
  SherpaOnnxOfflineFunASRNanoModelConfig funasr_nano;
  SherpaOnnxOfflineOneModelConfig fire_red_asr_ctc;
  SherpaOnnxOfflineQwen3ASRModelConfig qwen3_asr;
  SherpaOnnxOfflineCohereTranscribeModelConfig cohere_transcribe;
};

// Twelve bytes padded to 16, which puts decoding_method at 8 + 504 + 16 = 528, the 0x210 checked
// below.
struct SherpaOnnxOfflineLMConfig {
  const char* model;
  float scale;
};

struct SherpaOnnxHomophoneReplacerConfig {
  const char* dict_dir;
  const char* lexicon;
  const char* rule_fsts;
};

// max_active_paths, hotwords_score and blank_penalty are each followed by four bytes of padding,
// since a pointer comes next; the first of these gaps moves hotwords_file from 540 to 544, or
// 0x220.
struct SherpaOnnxOfflineRecognizerConfig {
  SherpaOnnxFeatureConfig feat_config;
  SherpaOnnxOfflineModelConfig model_config;
  SherpaOnnxOfflineLMConfig lm_config;
  const char* decoding_method;
  int32_t max_active_paths;
  const char* hotwords_file;
  float hotwords_score;
  const char* rule_fsts;
  const char* rule_fars;
  float blank_penalty;
  SherpaOnnxHomophoneReplacerConfig hr;
};

// Only `text` is read; the rest of the record belongs to the library.
struct SherpaOnnxOfflineRecognizerResult {
  // First in the record, so it can be read through the library's pointer; our sizeof is not the
  // library's, so a result must not be copied or created here.
  const char* text;
};

struct SherpaOnnxOfflineRecognizer;
struct SherpaOnnxOfflineStream;

const SherpaOnnxOfflineRecognizer* SherpaOnnxCreateOfflineRecognizer(const SherpaOnnxOfflineRecognizerConfig* config);
void SherpaOnnxDestroyOfflineRecognizer(const SherpaOnnxOfflineRecognizer* recognizer);
const SherpaOnnxOfflineStream* SherpaOnnxCreateOfflineStream(const SherpaOnnxOfflineRecognizer* recognizer);
void SherpaOnnxAcceptWaveformOffline(const SherpaOnnxOfflineStream* stream, int32_t sample_rate, const float* samples,
                                     int32_t n);
void SherpaOnnxDecodeOfflineStream(const SherpaOnnxOfflineRecognizer* recognizer, const SherpaOnnxOfflineStream* stream);
// The text lives inside the result, so it has to be copied out before the result is destroyed.
const SherpaOnnxOfflineRecognizerResult* SherpaOnnxGetOfflineStreamResult(const SherpaOnnxOfflineStream* stream);
void SherpaOnnxDestroyOfflineRecognizerResult(const SherpaOnnxOfflineRecognizerResult* result);
void SherpaOnnxDestroyOfflineStream(const SherpaOnnxOfflineStream* stream);
}

// The record's size and a few offsets on x86-64, as the library's own
// declaration lays them out; a change in this file that moves a field the
// library reads fails to compile.
static_assert(sizeof(SherpaOnnxOfflineWhisperModelConfig) == 48);
static_assert(offsetof(SherpaOnnxOfflineModelConfig, whisper) == 40);
static_assert(offsetof(SherpaOnnxOfflineModelConfig, tokens) == 96);
// 96 for the start of tokens, 8 for that pointer, 8 for the two integers and 24 for three more
// pointers make 136.
static_assert(offsetof(SherpaOnnxOfflineModelConfig, bpe_vocab) == 136);
static_assert(offsetof(SherpaOnnxOfflineRecognizerConfig, decoding_method) == 0x210);
static_assert(offsetof(SherpaOnnxOfflineRecognizerConfig, hotwords_file) == 0x220);
static_assert(sizeof(SherpaOnnxOfflineRecognizerConfig) == 608);
