/*
 * Encodes by a forward pass that records, for each byte position reached, the best-scoring piece
 * ending there, and a walk back from the end that recovers the chosen pieces. The spans found are
 * then turned into ids in text order, with byte pieces or the unknown id for what the vocabulary
 * lacks. create prepares the lookup map, the longest piece length and the unknown score that the
 * forward pass depends on.
 */
#include "text/unigram.hpp"

#include <algorithm>
#include <cstdio>

namespace murrel {

namespace {

constexpr double kUnknownPenalty = 10.0;

// Bytes of the UTF-8 character starting with `lead`; a stray byte counts one.
std::size_t char_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Best way found so far to reach one byte position: `start` is where the last piece begins,
// `score` the sum up to its end.
struct Node {
  double score = 0;
  std::size_t start = 0;
  std::uint32_t id = 0;
  bool reached = false;
};

}  // namespace

Result<UnigramModel> UnigramModel::create(std::vector<std::pair<std::string, double>> vocab,
                                          std::optional<std::size_t> unk_id, bool byte_fallback) {
  if (vocab.empty()) return fail("The vocabulary is empty but at least <unk> is needed");
  if (unk_id && *unk_id >= vocab.size()) return fail("The `unk_id` is larger than vocabulary size");
  UnigramModel m;
  double lowest = vocab.front().second;
  for (std::size_t i = 0; i < vocab.size(); ++i) {
    m.ids_.insert_or_assign(vocab[i].first, std::uint32_t(i));
    lowest = std::min(lowest, vocab[i].second);
    m.longest_ = std::max(m.longest_, vocab[i].first.size());
  }
  m.vocab_ = std::move(vocab);
  m.unk_id_ = unk_id;
  m.byte_fallback_ = byte_fallback;
  // With a lowest score of -12 an unknown character costs -22, less than any real piece.
  m.unk_score_ = lowest - kUnknownPenalty;
  return m;
}

std::optional<std::uint32_t> UnigramModel::id_of(std::string_view piece) const {
  auto it = ids_.find(std::string(piece));
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

Status UnigramModel::encode(std::string_view text, std::vector<std::uint32_t>& out) const {
  if (text.empty()) return {};
  const std::size_t n = text.size();
  std::vector<Node> best(n + 1);
  best[0].reached = true;
  std::string key;
  for (std::size_t start = 0; start < n;) {
    // Starts move by characters, piece lengths by bytes. The clip keeps a cut-off last character
    // from stepping past the end.
    const std::size_t step = std::min(char_length(static_cast<unsigned char>(text[start])), n - start);
    const double here = best[start].score;
    bool single = false;
    const std::size_t limit = std::min(longest_, n - start);
    for (std::size_t len = 1; len <= limit; ++len) {
      key.assign(text.substr(start, len));
      auto it = ids_.find(key);
      if (it == ids_.end()) continue;
      const double score = here + vocab_[it->second].second;
      Node& node = best[start + len];
      // Ties keep the shorter piece, found first.
      if (!node.reached || score > node.score) node = {score, start, it->second, true};
      if (len == step) single = true;
    }
    // Without a piece for exactly this character, the unknown one competes with any longer pieces.
    // It also makes sure the next start is reached, so the walk back always has a path.
    if (!single) {
      if (!unk_id_) return fail("Encountered an unknown token but `unk_id` is missing");
      const double score = here + unk_score_;
      Node& node = best[start + step];
      if (!node.reached || score > node.score) node = {score, start, std::uint32_t(*unk_id_), true};
    }
    start += step;
  }

  // Back from the end: pieces in reverse, runs of unknown pieces joined.
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [start, end) of each piece
  std::vector<bool> unknown;
  for (std::size_t end = n; end > 0;) {
    const Node& node = best[end];
    const bool unk = unk_id_ && node.id == *unk_id_;
    // In "xyz" with y and z unknown, the walk opens [2,3) for z, widens it to [1,3) for y and then
    // adds [0,1) for x.
    if (unk && !unknown.empty() && unknown.back()) spans.back().first = node.start;
    else {
      spans.push_back({node.start, end});
      unknown.push_back(unk);
    }
    end = node.start;
  }

  char byte_piece[8];
  for (std::size_t i = spans.size(); i-- > 0;) {
    const std::string_view piece = text.substr(spans[i].first, spans[i].second - spans[i].first);
    if (auto id = id_of(piece)) {
      out.push_back(*id);
      continue;
    }
    // All bytes or none: "é" becomes "<0xC3>" and "<0xA9>", but if either is missing the span
    // falls through to a single unknown id.
    if (byte_fallback_) {
      std::vector<std::uint32_t> bytes;
      for (unsigned char c : piece) {
        std::snprintf(byte_piece, sizeof byte_piece, "<0x%02X>", c);
        auto id = id_of(byte_piece);
        if (!id) break;
        bytes.push_back(*id);
      }
      if (bytes.size() == piece.size()) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        continue;
      }
    }
    if (!unk_id_) return fail("Encountered an unknown token but `unk_id` is missing");
    out.push_back(std::uint32_t(*unk_id_));
  }
  return {};
}

}  // namespace murrel
