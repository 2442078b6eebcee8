#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "test_app.hpp"

using namespace vernaco;
using namespace vernaco::testing;

namespace {

// Runs the real vernaco-invoke with HOME set to a fresh folder.
std::vector<std::string> run_invoke(const TestApp& app, const std::string& input) {
  auto in_path = app.home() / "input.jsonl";
  spit(in_path, input);
  std::string cmd = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='" + app.home().string() + "' '" VERNACO_INVOKE "' < '" +
                    in_path.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  std::vector<std::string> lines;
  std::istringstream ss(out);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  return lines;
}

}  // namespace

TEST(Harness, OneReplyLinePerRequest) {
  TestApp app;
  auto lines = run_invoke(app,
                          "{\"cmd\":\"no_such_command\"}\n"
                          "\n"
                          "not json\n"
                          "{\"cmd\":\"write_export_chunk\",\"raw\":\"!!\"}\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"err\":\"Command no_such_command not found\"}");
  EXPECT_EQ(lines[1].rfind("{\"err\":\"expected ident at line 1 column", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "{\"err\":\"\\\"raw\\\" must be Base64 text\"}");
}
