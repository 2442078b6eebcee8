// The value decoder: records read from an already parsed value; its errors
// carry no position.
#include "core/json.hpp"

namespace vernaco::json {

// ---- value decoder --------------------------------------------------------

DecodeError ValueDecoder::mismatch(std::string_view expect) const {
  return DecodeError{"invalid type: " + describe(*cur_) + ", expected " + std::string(expect)};
}

DStatus ValueDecoder::read_string(std::string& out) {
  // cur_ is the value the next read looks at. The read methods do not move it; seq_next and
  // map_next_key do.
  if (!cur_->is_string()) return tl::unexpected(mismatch("a string"));
  out = cur_->get_ref<const std::string&>();
  return {};
}

DStatus ValueDecoder::read_bool(bool& out) {
  if (!cur_->is_boolean()) return tl::unexpected(mismatch("a boolean"));
  out = cur_->get<bool>();
  return {};
}

DStatus ValueDecoder::read_number(Number& out, std::string_view expect) {
  // Unsigned comes first because is_number_integer is true for unsigned values too.
  if (cur_->is_number_unsigned()) {
    out.kind = Number::U;
    out.u = cur_->get<std::uint64_t>();
  } else if (cur_->is_number_integer()) {
    auto v = cur_->get<std::int64_t>();
    // A non-negative signed value is given as U, as the text decoder does, so a 5 stored either
    // way reads the same.
    if (v >= 0) {
      out.kind = Number::U;
      out.u = static_cast<std::uint64_t>(v);
    } else {
      out.kind = Number::I;
      out.i = v;
    }
  } else if (cur_->is_number_float()) {
    out.kind = Number::F;
    out.f = cur_->get<double>();
  } else {
    return tl::unexpected(mismatch(expect));
  }
  return {};
}

DStatus ValueDecoder::read_any(Json& out) {
  out = *cur_;
  return {};
}

DResult<bool> ValueDecoder::try_null() { return cur_->is_null(); }

DStatus ValueDecoder::begin_seq(std::string_view expect) {
  if (!cur_->is_array()) return tl::unexpected(mismatch(expect));
  // The frame remembers the container, since cur_ is about to move on to its elements.
  frames_.push_back(Frame{cur_, 0, {}});
  return {};
}

DResult<bool> ValueDecoder::seq_next() {
  Frame& f = frames_.back();
  if (f.index >= f.container->size()) return false;
  // Points into the container without copying, so the parsed value must outlive the decoder and
  // stay unchanged meanwhile.
  cur_ = &(*f.container)[f.index++];
  return true;
}

DStatus ValueDecoder::seq_end() {
  Frame f = frames_.back();
  frames_.pop_back();
  // cur_ goes back to the container even when the check below fails. With three elements and one
  // taken, index 1 is below 3 and the error reads "invalid length 3".
  cur_ = f.container;
  if (f.index < f.container->size())
    return tl::unexpected(DecodeError{"invalid length " + std::to_string(f.container->size()) +
                                      ", expected fewer elements in array"});
  return {};
}

DResult<Shape> ValueDecoder::begin_record(std::string_view expect) {
  if (cur_->is_array()) {
    frames_.push_back(Frame{cur_, 0, {}});
    return Shape::Array;
  }
  if (!cur_->is_object()) return tl::unexpected(mismatch(expect));
  frames_.push_back(Frame{cur_, 0, cur_->begin()});
  return Shape::Object;
}

DResult<bool> ValueDecoder::map_next_key(std::string& key) {
  Frame& f = frames_.back();
  if (f.it == f.container->end()) return false;
  key = f.it.key();
  // Set before the iterator moves on, so the next read sees the value of this key.
  cur_ = &*f.it;
  ++f.it;
  return true;
}

DStatus ValueDecoder::map_end() {
  cur_ = frames_.back().container;
  frames_.pop_back();
  return {};
}

// Nothing to do: map_next_key advances its own iterator whether or not the value was read.
DStatus ValueDecoder::skip_value() { return {}; }

DResult<std::string> ValueDecoder::describe_next() { return describe(*cur_); }

}  // namespace vernaco::json
