#pragma once
// The failure of every cloud, collaboration and exchange command.
#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "ipc/cloud_code.hpp"

namespace vernaco {

struct CloudError {
  CloudCode code = CloudCode::Error;
  std::string message;
  json::Json extra;  // null when there is nothing more to say
  // A code the service sent that the list lacks: passed on as sent, so a
  // newer service's refusal still reaches the interface unchanged.
  std::optional<std::string> unlisted_code;
  // The kind of the core failure this one came from; never sent.
  ErrorKind kind = ErrorKind::Other;

  static CloudError make(CloudCode code, std::string message, json::Json extra = nullptr) {
    CloudError e;
    e.code = code;
    e.message = std::move(message);
    e.extra = std::move(extra);
    return e;
  }
  // A refusal as the service named it.
  static CloudError from_service(std::string_view code, std::string message, json::Json extra = nullptr) {
    auto known = cloud_code_from_text(code);
    CloudError e = make(known.value_or(CloudCode::Error), std::move(message), std::move(extra));
    if (!known) e.unlisted_code = std::string(code);
    return e;
  }

  bool is(CloudCode c) const { return !unlisted_code && code == c; }
  std::string_view code_text() const { return unlisted_code ? std::string_view(*unlisted_code) : to_text(code); }

  static const json::RecordDef<CloudError>& record_def() {
    static const json::RecordDef<CloudError> def{
        "CloudError",
        {code_field(), json::field("message", &CloudError::message),
         json::field("extra", &CloudError::extra, json::Presence::Default)}};
    return def;
  }

 private:
  static json::FieldDef<CloudError> code_field() {
    json::FieldDef<CloudError> f;
    f.key = "code";
    f.read = [](json::Decoder& d, CloudError& e) -> json::DStatus {
      std::string text;
      if (auto r = d.read_string(text); !r) return r;
      const auto known = cloud_code_from_text(text);
      e.code = known.value_or(CloudCode::Error);
      e.unlisted_code.reset();
      if (!known) e.unlisted_code = std::move(text);
      return {};
    };
    f.write = [](json::Writer& w, const CloudError& e) { w.string(e.code_text()); };
    f.reset = [](CloudError& e) {
      e.code = CloudCode::Error;
      e.unlisted_code.reset();
    };
    return f;
  }
};

}  // namespace vernaco
