/*
 * Turns text into token ids with a unigram model, and builds that pipeline from a JSON definition
 * or a SentencePiece file. load_tokenizer picks the reader by extension; the JSON reader
 * translates the normalizer, pre-tokenizer and post-processor sections into steps, a metaspace
 * rule and two id lists, which a UnigramTokenizer then holds. When encoding, added tokens are cut
 * out of the raw text first, and the stretches between them pass through normalizer, metaspace
 * rule and model in that order, with the prefix ids in front and the suffix ids behind.
 */
#include "text/tokenizer.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "config.hpp"
#include "text/sentencepiece.hpp"

namespace murrel {

using nlohmann::json;

// The normalizer steps of a definition, applied in order to each part of the
// text that is not an added token.
struct TextNormalizer {
  struct Step {
    enum class Kind { Unicode, Replace, Prepend } kind;
    // Set for Unicode steps alone; it points at a shared ICU instance, which must not be deleted.
    const icu::Normalizer2* form = nullptr;
    // Replace uses both strings, Prepend takes its text from `to`.
    std::string from, to;
  };
  std::vector<Step> steps;

  // Each step works on the result of the one before, so the order of `steps` is part of the
  // definition. An empty text stays empty through the whole chain, which encode_plain relies on
  // for the gaps between added tokens.
  Result<std::string> apply(std::string text) const {
    for (const auto& s : steps) {
      switch (s.kind) {
        case Step::Kind::Unicode: {
          UErrorCode err = U_ZERO_ERROR;
          icu::UnicodeString u = s.form->normalize(icu::UnicodeString::fromUTF8(text), err);
          if (U_FAILURE(err)) return fail(std::string("normalization failed: ") + u_errorName(err));
          // toUTF8String appends, so the old text has to go first.
          text.clear();
          u.toUTF8String(text);
          break;
        }
        case Step::Kind::Replace: {
          // An empty `from` would be found at every position without moving `pos`, and the loop
          // would not end.
          if (s.from.empty()) break;
          std::string out;
          // One pass from left to right: inserted text is not searched again and matches do not
          // overlap. Replacing "aa" by "a" in "aaa" takes the match at 0, goes on at 2 and copies
          // the tail, giving "aa".
          for (std::size_t pos = 0;;) {
            std::size_t hit = text.find(s.from, pos);
            out.append(text, pos, hit == std::string::npos ? std::string::npos : hit - pos);
            if (hit == std::string::npos) break;
            out += s.to;
            pos = hit + s.from.size();
          }
          text = std::move(out);
          break;
        }
        case Step::Kind::Prepend:
          if (!text.empty()) text.insert(0, s.to);
          break;
      }
    }
    return text;
  }
};

UnigramTokenizer::UnigramTokenizer(UnigramModel model, std::optional<Metaspace> metaspace,
                                   std::vector<AddedToken> added, std::shared_ptr<const TextNormalizer> normalizer,
                                   std::vector<std::uint32_t> prefix, std::vector<std::uint32_t> suffix)
    : model_(std::move(model)),
      metaspace_(std::move(metaspace)),
      added_(std::move(added)),
      normalizer_(std::move(normalizer)),
      prefix_(std::move(prefix)),
      suffix_(std::move(suffix)) {
  // encode takes the first added token that matches, so this order makes the longest win. The sort
  // is stable, so of two entries with the same content the one listed first supplies the id.
  std::stable_sort(added_.begin(), added_.end(),
                   [](const AddedToken& a, const AddedToken& b) { return a.content.size() > b.content.size(); });
  // Added tokens count once each, also when the model has the same piece.
  std::vector<std::string> extra;
  for (const auto& a : added_)
    if (!model_.id_of(a.content) && std::find(extra.begin(), extra.end(), a.content) == extra.end())
      extra.push_back(a.content);
  // With 4000 model pieces and added tokens "<a>" (already a piece) and "<b>" listed twice, the
  // size is 4001.
  vocab_size_ = model_.size() + extra.size();
}

UnigramTokenizer::~UnigramTokenizer() = default;

// Appends to `out` the ids of a stretch without added tokens. `at_start` tells whether the stretch
// opens the whole text, which matters for the First scheme only.
Status UnigramTokenizer::encode_plain(std::string_view text, bool at_start, std::vector<std::uint32_t>& out) const {
  std::string s(text);
  if (normalizer_) {
    MTRY_ASSIGN(s, normalizer_->apply(std::move(s)));
  }
  // Tested after normalizing and before the prepend, so an empty stretch yields no ids instead of
  // a lone replacement character.
  if (s.empty()) return {};
  if (!metaspace_) return model_.encode(s, out);

  const std::string& rep = metaspace_->replacement;
  std::string m;
  m.reserve(s.size() + rep.size());
  // Going byte by byte is fine in UTF-8, since the byte of a space does not occur inside a longer
  // character.
  for (char c : s) {
    if (c == ' ') m += rep;
    else m += c;
  }
  const bool prepend = metaspace_->prepend == Metaspace::Prepend::Always ||
                       (metaspace_->prepend == Metaspace::Prepend::First && at_start);
  // A text that already starts with the replacement gets no second one, so "hi" and " hi" both
  // become "▁hi".
  if (prepend && m.rfind(rep, 0) != 0) m.insert(0, rep);
  // An empty replacement would be found at each byte and cut characters apart, so it takes the
  // unsplit way too.
  if (!metaspace_->split || rep.empty()) return model_.encode(m, out);
  // Each replacement character starts a new word.
  std::size_t begin = 0;
  // The search starts at 1 so that a leading replacement does not cut off an empty word. "▁a▁b" is
  // encoded as "▁a" and then "▁b", and no piece can span the two.
  for (std::size_t pos = m.find(rep, 1); pos != std::string::npos; pos = m.find(rep, pos + 1)) {
    MTRY(model_.encode(std::string_view(m).substr(begin, pos - begin), out));
    begin = pos;
  }
  return model_.encode(std::string_view(m).substr(begin), out);
}

// `plain` marks where the text not yet encoded begins and `pos` looks for the next added token.
// With "<b>" added, "a<b>c" encodes "a" as the start of the text, pushes the token's id, sets
// `plain` to 4 and encodes "c" as a continuation.
Result<std::vector<std::uint32_t>> UnigramTokenizer::encode(std::string_view text) const {
  std::vector<std::uint32_t> ids = prefix_;
  std::size_t plain = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const AddedToken* hit = nullptr;
    // Tokens are compared with the raw text, before any normalizing. An empty content has to be
    // skipped, because it would match without moving `pos`.
    for (const auto& a : added_)
      if (!a.content.empty() && text.compare(pos, a.content.size(), a.content) == 0) {
        hit = &a;
        break;
      }
    if (!hit) {
      ++pos;
      continue;
    }
    // `plain` is 0 only until the first added token has been passed, so it doubles as the
    // start-of-text flag. Adjacent tokens give an empty stretch here, which adds nothing.
    MTRY(encode_plain(text.substr(plain, pos - plain), plain == 0, ids));
    ids.push_back(hit->id);
    pos += hit->content.size();
    plain = pos;
  }
  MTRY(encode_plain(text.substr(plain), plain == 0, ids));
  ids.insert(ids.end(), suffix_.begin(), suffix_.end());
  return ids;
}

namespace {

// Flattens the normalizer tree into one list of steps. A null section or an empty sequence gives a
// null pointer, and encode_plain then leaves the text as it is. Missing keys throw a json
// exception, which tokenizer_from_json catches.
Result<std::shared_ptr<const TextNormalizer>> read_normalizer(const json& j) {
  auto out = std::make_shared<TextNormalizer>();
  // Depth first, so a sequence's steps keep their order.
  auto add = [&](auto&& self, const json& n) -> Status {
    if (n.is_null()) return {};
    const std::string type = n.value("type", "");
    using Kind = TextNormalizer::Step::Kind;
    if (type == "Sequence") {
      for (const auto& child : n.at("normalizers")) MTRY(self(self, child));
      return {};
    }
    if (type == "NFC" || type == "NFD" || type == "NFKC" || type == "NFKD") {
      UErrorCode err = U_ZERO_ERROR;
      const icu::Normalizer2* form = type == "NFC"    ? icu::Normalizer2::getNFCInstance(err)
                                     : type == "NFD"  ? icu::Normalizer2::getNFDInstance(err)
                                     : type == "NFKC" ? icu::Normalizer2::getNFKCInstance(err)
                                                      : icu::Normalizer2::getNFKDInstance(err);
      if (U_FAILURE(err)) return fail(std::string("normalization is not available: ") + u_errorName(err));
      out->steps.push_back({Kind::Unicode, form, {}, {}});
      return {};
    }
    if (type == "Replace") {
      const json& pattern = n.at("pattern");
      // A pattern given in another form, such as a regular expression, cannot be run by the plain
      // search in apply.
      if (!pattern.contains("String")) return fail("only plain-text Replace patterns are supported");
      out->steps.push_back({Kind::Replace, nullptr, pattern.at("String").get<std::string>(),
                            n.at("content").get<std::string>()});
      return {};
    }
    if (type == "Prepend") {
      out->steps.push_back({Kind::Prepend, nullptr, {}, n.at("prepend").get<std::string>()});
      return {};
    }
    return fail("unsupported normalizer " + n.dump());
  };
  MTRY(add(add, j));
  if (out->steps.empty()) return std::shared_ptr<const TextNormalizer>();
  return std::shared_ptr<const TextNormalizer>(out);
}

// A null section gives no metaspace rule, so spaces reach the model unchanged.
Result<std::optional<UnigramTokenizer::Metaspace>> read_pre_tokenizer(const json& j) {
  using Metaspace = UnigramTokenizer::Metaspace;
  if (j.is_null()) return std::optional<Metaspace>();
  const json* m = &j;
  // A sequence is accepted only as a wrapper around a single entry, since the tokenizer holds one
  // rule.
  if (j.value("type", "") == "Sequence") {
    const json& list = j.at("pretokenizers");
    if (list.size() != 1) return fail("unsupported pre-tokenizer " + j.dump());
    m = &list[0];
  }
  if (m->value("type", "") != "Metaspace") return fail("unsupported pre-tokenizer " + j.dump());
  Metaspace out;
  // Two spellings of the key are understood; "replacement" wins when both are there, and with
  // neither the default of the struct stays.
  if (m->contains("replacement")) out.replacement = m->at("replacement").get<std::string>();
  else if (m->contains("str_rep")) out.replacement = m->at("str_rep").get<std::string>();
  // "prepend_scheme" takes precedence over the boolean "add_prefix_space", which can express
  // Always and Never but not First. With neither key the rule prepends always.
  if (m->contains("prepend_scheme")) {
    const std::string scheme = m->at("prepend_scheme").get<std::string>();
    if (scheme == "always") out.prepend = Metaspace::Prepend::Always;
    else if (scheme == "first") out.prepend = Metaspace::Prepend::First;
    else if (scheme == "never") out.prepend = Metaspace::Prepend::Never;
    else return fail("unknown prepend_scheme " + scheme);
  } else if (m->contains("add_prefix_space")) {
    out.prepend = m->at("add_prefix_space").get<bool>() ? Metaspace::Prepend::Always : Metaspace::Prepend::Never;
  }
  // A definition that does not mention splitting gets it, unlike a default-made Metaspace, where
  // it is off.
  out.split = m->value("split", true);
  return std::optional<Metaspace>(out);
}

// The ids a single-text template puts before and after the text's own.
Status read_post_processor(const json& j, std::vector<std::uint32_t>& prefix, std::vector<std::uint32_t>& suffix) {
  if (j.is_null()) return {};
  if (j.value("type", "") != "TemplateProcessing") return fail("unsupported post-processor " + j.dump());
  bool seen_text = false;
  for (const auto& item : j.at("single")) {
    if (item.contains("Sequence")) {
      if (seen_text) return fail("a single-text template names the text twice");
      seen_text = true;
      continue;
    }
    const std::string name = item.at("SpecialToken").at("id").get<std::string>();
    const json& token = j.at("special_tokens").at(name);
    // The text's place in the template divides the lists: for a start token, the text and an end
    // token, the first one's ids go to `prefix` and the last one's to `suffix`. One special token
    // may stand for several ids.
    for (const auto& id : token.at("ids")) (seen_text ? suffix : prefix).push_back(id.get<std::uint32_t>());
  }
  return {};
}

Result<std::shared_ptr<const Tokenizer>> from_json_document(const json& doc) {
  const json& model = doc.at("model");
  if (model.value("type", "") != "Unigram") return fail("unsupported model " + model.value("type", "(none)"));
  std::vector<std::pair<std::string, double>> vocab;
  // A piece's id is its position in this list, so entries must be neither reordered nor dropped.
  for (const auto& entry : model.at("vocab")) vocab.emplace_back(entry.at(0).get<std::string>(), entry.at(1).get<double>());
  // Without an unknown id the model still loads, but encoding fails at the first character that
  // has no piece of its own.
  std::optional<std::size_t> unk;
  if (model.contains("unk_id") && !model.at("unk_id").is_null()) unk = model.at("unk_id").get<std::size_t>();
  auto unigram = UnigramModel::create(std::move(vocab), unk, model.value("byte_fallback", false));
  if (!unigram) return fail("Failed to create unigram model: " + unigram.error());

  std::vector<UnigramTokenizer::AddedToken> added;
  if (doc.contains("added_tokens") && !doc.at("added_tokens").is_null())
    for (const auto& a : doc.at("added_tokens"))
      added.push_back({a.at("content").get<std::string>(), a.at("id").get<std::uint32_t>()});
  // A missing section is read as null, which the three readers accept as nothing to do.
  MTRY_ASSIGN(auto normalizer, read_normalizer(doc.value("normalizer", json())));
  MTRY_ASSIGN(auto metaspace, read_pre_tokenizer(doc.value("pre_tokenizer", json())));
  std::vector<std::uint32_t> prefix, suffix;
  MTRY(read_post_processor(doc.value("post_processor", json()), prefix, suffix));
  return std::shared_ptr<const Tokenizer>(std::make_shared<UnigramTokenizer>(
      std::move(*unigram), std::move(metaspace), std::move(added), std::move(normalizer), std::move(prefix),
      std::move(suffix)));
}

}  // namespace

// Parse errors, missing keys and wrong value types all arrive as json exceptions and become an
// ordinary failure here.
Result<std::shared_ptr<const Tokenizer>> tokenizer_from_json(std::string_view text) {
  try {
    auto made = from_json_document(json::parse(text));
    // The message of a failed unigram model goes out unchanged; other errors get the general
    // prefix.
    if (!made && made.error().rfind("Failed to create unigram model: ", 0) != 0)
      return fail("Failed to load tokenizer from file: " + made.error());
    return made;
  } catch (const json::exception& e) {
    return fail(std::string("Failed to load tokenizer from file: ") + e.what());
  }
}

Result<std::shared_ptr<const Tokenizer>> tokenizer_from_sentencepiece(std::string_view bytes) {
  MTRY_ASSIGN(auto vocab, parse_sentencepiece_vocab(bytes));
  auto unigram = UnigramModel::create(std::move(vocab.pieces), vocab.unknown_id, true);
  if (!unigram) return fail("Failed to create unigram model: " + unigram.error());
  UnigramTokenizer::Metaspace metaspace;
  // Without splitting, "a b" reaches the model as the one string "▁a▁b", so a piece may reach
  // across a word boundary.
  metaspace.split = false;
  return std::shared_ptr<const Tokenizer>(
      std::make_shared<UnigramTokenizer>(std::move(*unigram), metaspace, std::vector<UnigramTokenizer::AddedToken>{},
                                         nullptr, std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{}));
}

// Only the last extension counts, and case matters: "voice.model" is accepted, while ".model",
// "voice.MODEL" and "voice.model.json" are not.
bool is_sentencepiece_path(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  // A name that only begins with a dot has no extension.
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "model") == 0;
}

Result<std::shared_ptr<const Tokenizer>> load_tokenizer(const std::filesystem::path& path) {
  // Decided before opening, because the wording of a read error depends on the kind of file too.
  const bool sentencepiece = is_sentencepiece_path(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const std::string why = std::strerror(errno);
    if (sentencepiece) return fail("Failed to read model file: " + why);
    return fail("Failed to load tokenizer from file: " + why);
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    const std::string why = std::strerror(errno);
    return fail((sentencepiece ? "Failed to read model file: " : "Failed to load tokenizer from file: ") + why);
  }
  // The temporary string lives until the call has returned, so the view passed on stays valid
  // while it is parsed.
  if (sentencepiece) return tokenizer_from_sentencepiece(buf.str());
  return tokenizer_from_json(buf.str());
}

}  // namespace murrel
