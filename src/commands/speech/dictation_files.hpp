#pragma once
// The form of the recogniser's model files, checked before the linked
// library reads them: on a file it cannot parse (a tokens line it does not
// expect, a model without the header values it needs) the library ends the
// whole process instead of failing, so such files must never reach it.
#include <filesystem>

namespace vernaco::commands::dictation {

// Every line is empty, one field, or a token and a whole number that fits 32
// bits, and there is at least one token.
bool tokens_file_readable(const std::filesystem::path& tokens);

// A well-formed ONNX model file: protobuf fields to its very end, a graph,
// and, for the encoder, every header value the recogniser reads, each of the
// form it parses.
bool model_file_readable(const std::filesystem::path& model, bool encoder);

}  // namespace vernaco::commands::dictation
