/*
 * Keeps the cloud error codes here and in the interface's TypeScript source in step, and checks
 * how errors carry them. One side's list is cut out of the source text and the other comes from
 * all_cloud_codes(). The remaining tests map core failure kinds to codes and send errors through
 * JSON and back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/record.hpp"
#include "ipc/cloud_error.hpp"

namespace cloud_code_test {

using namespace vernaco;

namespace {

// The codes the interface lists, in its order.
std::vector<std::string> interface_codes() {
  std::ifstream in(std::string(VERNACO_SOURCE_DIR) + "/interface/src/bridge/cloudCodes.ts");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const auto start = text.find("CLOUD_CODES = [");
  const auto end = text.find("] as const", start);
  // A file that cannot be read gives empty text and ends here too, so the comparison with the
  // program's own list fails instead of passing unnoticed.
  if (start == std::string::npos || end == std::string::npos) return {};
  const std::string list = text.substr(start, end - start);
  std::vector<std::string> out;
  // The group captures what stands between the quotes; the marker at the start of the list has
  // none, so only codes match.
  const std::regex quoted("\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

}  // namespace

TEST(CloudCodes, BothSidesListTheSameCodesInOrderAndEachReadsBack) {
  std::vector<std::string> ours;
  for (CloudCode c : all_cloud_codes()) {
    const std::string text(to_text(c));
    ours.push_back(text);
    EXPECT_EQ(cloud_code_from_text(text), c) << text;
    EXPECT_TRUE(std::regex_match(text, std::regex("[a-z]+(_[a-z]+)*"))) << text;
  }
  // Vectors compare item by item, so a code in another place fails just as a missing one does.
  EXPECT_EQ(interface_codes(), ours);
  EXPECT_GE(ours.size(), 45u);
}

TEST(CloudCodes, CoreFailureKindsMapToTheCodesTheInterfaceAlreadySees) {
  const std::pair<ErrorKind, std::string_view> cases[] = {
      {ErrorKind::Other, "error"},     {ErrorKind::Invalid, "error"},     {ErrorKind::NotFound, "error"},
      {ErrorKind::Corrupt, "error"},   {ErrorKind::Conflict, "error"},    {ErrorKind::Unavailable, "error"},
      {ErrorKind::Busy, "busy"},       {ErrorKind::Offline, "offline"},
  };
  for (const auto& [kind, code] : cases) EXPECT_EQ(to_text(cloud_code_for(kind)), code) << static_cast<int>(kind);
}

TEST(CloudCodes, ErrorsWriteTheirCodeAsTextAndAServiceCodeOutsideTheListPassesUnchanged) {
  struct Case {
    const char* code;  // as the service or this program named it
    bool listed;
    CloudCode as;
  };
  // Matching is exact, so "Behind" with a capital is not listed. For unlisted codes
  // is(CloudCode::Error) must be false: they do not pass for the real "error".
  const Case cases[] = {
      {"behind", true, CloudCode::Behind},      {"data_deleted", true, CloudCode::DataDeleted},
      {"error", true, CloudCode::Error},        {"gone", false, CloudCode::Error},
      {"", false, CloudCode::Error},            {"Behind", false, CloudCode::Error},
  };
  for (const auto& c : cases) {
    const CloudError e = CloudError::from_service(c.code, "Said.", json::Json{{"error", c.code}});
    EXPECT_EQ(e.code_text(), c.code);
    EXPECT_EQ(e.is(c.as), c.listed) << c.code;
    const std::string written = json::to_compact(e);
    // Parsed values are compared, so the order of keys in the text does not matter here.
    EXPECT_EQ(json::parse(written).value(),
              (json::Json{{"code", c.code}, {"message", "Said."}, {"extra", {{"error", c.code}}}}))
        << written;
    auto back = json::from_text<CloudError>(written);
    ASSERT_TRUE(back) << written;
    EXPECT_EQ(back->code_text(), c.code);
    EXPECT_EQ(back->is(c.as), c.listed) << c.code;
    // Writing what was read back must give the identical text, also for a code outside the list.
    EXPECT_EQ(json::to_compact(*back), written);
  }
}

}  // namespace cloud_code_test
