#pragma once
// The voice's tokenizer: a unigram model behind the metaspace rule (spaces
// become "▁", one "▁" in front), read either from a tokenizer definition in
// its JSON format or from the vocabulary of a SentencePiece model file.
//
// Of the JSON format this reads what a unigram tokenizer uses: added tokens
// (matched in the text as they are written, longest first), the Unicode
// normalization forms, "Replace" of a plain string, "Prepend" and their
// "Sequence"; the "Metaspace" pre-tokenizer; a template post-processor for a
// single text. Anything else is refused when the file is loaded, never
// ignored, so ids never silently differ from the definition's.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/conditioner.hpp"
#include "text/unigram.hpp"

namespace murrel {

struct TextNormalizer;

class UnigramTokenizer final : public Tokenizer {
 public:
  struct AddedToken {
    std::string content;
    std::uint32_t id = 0;
  };
  struct Metaspace {
    std::string replacement = "\xE2\x96\x81";
    enum class Prepend { Always, First, Never } prepend = Prepend::Always;
    bool split = false;
  };

  UnigramTokenizer(UnigramModel model, std::optional<Metaspace> metaspace, std::vector<AddedToken> added,
                   std::shared_ptr<const TextNormalizer> normalizer, std::vector<std::uint32_t> prefix,
                   std::vector<std::uint32_t> suffix);
  ~UnigramTokenizer() override;

  Result<std::vector<std::uint32_t>> encode(std::string_view text) const override;
  std::size_t vocab_size() const override { return vocab_size_; }

 private:
  Status encode_plain(std::string_view text, bool at_start, std::vector<std::uint32_t>& out) const;

  UnigramModel model_;
  std::optional<Metaspace> metaspace_;
  std::vector<AddedToken> added_;  // longest content first
  std::shared_ptr<const TextNormalizer> normalizer_;
  std::vector<std::uint32_t> prefix_, suffix_;  // what the post-processor puts around the ids
  std::size_t vocab_size_ = 0;
};

// A tokenizer definition in the JSON format.
Result<std::shared_ptr<const Tokenizer>> tokenizer_from_json(std::string_view text);
// The unigram model over a SentencePiece file's pieces, byte fallback on,
// the metaspace rule without splitting, nothing added around the ids.
Result<std::shared_ptr<const Tokenizer>> tokenizer_from_sentencepiece(std::string_view bytes);

// By the file's extension: exactly "model" reads a SentencePiece file, any
// other a JSON definition.
Result<std::shared_ptr<const Tokenizer>> load_tokenizer(const std::filesystem::path& path);
bool is_sentencepiece_path(const std::filesystem::path& path);

}  // namespace murrel
