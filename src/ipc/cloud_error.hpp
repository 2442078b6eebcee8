#pragma once
// The failure of every cloud, collaboration and exchange command.
#include <string>

#include "core/record.hpp"

namespace vernaco {

struct CloudError {
  std::string code;
  std::string message;
  json::Json extra;  // null when there is nothing more to say

  static CloudError make(std::string code, std::string message, json::Json extra = nullptr) {
    return CloudError{std::move(code), std::move(message), std::move(extra)};
  }
  static const json::RecordDef<CloudError>& record_def() {
    static const json::RecordDef<CloudError> def{"CloudError",
                                                 {json::field("code", &CloudError::code),
                                                  json::field("message", &CloudError::message),
                                                  json::field("extra", &CloudError::extra, json::Presence::Default)}};
    return def;
  }
};

}  // namespace vernaco
