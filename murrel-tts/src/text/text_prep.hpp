#pragma once
// Text as the flow model wants it: pause markers out, whitespace tidied, a
// capital first letter and a closing full stop, short texts padded in front;
// and the cut into segments of about 50 tokens that are spoken one by one.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murrel {

// Every [pause:<number>ms] or [pause:<number>s] becomes one space.
std::string strip_pause_markers(std::string_view text);

// Maximal runs of characters that are not Unicode white space.
std::vector<std::string_view> split_words(std::string_view text);
std::size_t count_words(std::string_view text);

std::string prepare_text_prompt(std::string_view text);

// Pieces of the prepared text cut after . ! ? ; and :, trimmed, empty ones
// dropped; views into `prepared`.
std::vector<std::string_view> sentence_pieces(std::string_view prepared);

// Token count of a text with special tokens; nullopt when it cannot encode.
using TokenCounter = std::function<std::optional<std::size_t>(std::string_view)>;

inline constexpr std::size_t kMaxSegmentTokens = 50;
inline constexpr std::size_t kLongSentenceChunkWords = 35;

// Never empty: a blank text is the one segment ".".
std::vector<std::string> split_into_best_sentences(std::string_view text, const TokenCounter& tokens);

}  // namespace murrel
