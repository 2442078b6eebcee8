/*
 * Feeds lines of JSON requests to run_invoke and checks the reply lines it returns: "ok" holds a
 * JSON result, "ok_bytes" a Base64 one and "err" a failure. The requests of one call share a
 * TestApp and are answered in order, so a later line can read what an earlier one created. Besides
 * the replies, the tests look into the app's temporary library to see what did or did not reach
 * the disk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "cloud/crypto.hpp"
#include "core/base64.hpp"
#include "test_app.hpp"

namespace harness_test {

using namespace vernaco;
using namespace vernaco::testing;
using vernaco::cloud::crypto::hex;

// Four lines go in and three replies come out, since the blank line is skipped without an answer.
// A line that fails does not stop the ones after it.
TEST(Harness, OneReplyLinePerRequest) {
  TestApp app;
  auto lines = run_invoke(app,
                          "{\"cmd\":\"no_such_command\"}\n"
                          "\n"
                          "not json\n"
                          "{\"cmd\":\"write_export_chunk\",\"raw\":\"!!\"}\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"err\":\"Command no_such_command not found\"}");
  // rfind with position 0 tests for a prefix. The column number is left out of the comparison.
  EXPECT_EQ(lines[1].rfind("{\"err\":\"expected ident at line 1 column", 0), 0u) << lines[1];
  // "!!" is not Base64, and the error is about the request's own "raw" field and not about an
  // argument of the command.
  EXPECT_EQ(lines[2], "{\"err\":\"\\\"raw\\\" must be Base64 text\"}");
}

TEST(Harness, ArgumentErrorsReachTheCallerVerbatim) {
  TestApp app;
  // The second request has no "args" at all and must read like the empty object in the first. The
  // third sends "aGk=", the Base64 of "hi", so the command meets a bytes payload where it wants
  // keys.
  auto lines = run_invoke(app,
                          "{\"cmd\":\"read_scene\",\"args\":{}}\n"
                          "{\"cmd\":\"read_scene\"}\n"
                          "{\"cmd\":\"read_scene\",\"raw\":\"aGk=\"}\n"
                          "{\"cmd\":\"import_cover_bytes\",\"args\":{\"folderName\":\"B.tamsuproj\",\"extension\":\"png\","
                          "\"bytes\":[1,2,256]}}\n");
  ASSERT_EQ(lines.size(), 4u);
  const std::string missing =
      "{\"err\":\"invalid args `folderName` for command `read_scene`: command read_scene missing required key "
      "folderName\"}";
  EXPECT_EQ(lines[0], missing);
  EXPECT_EQ(lines[1], missing);
  EXPECT_EQ(lines[2],
            "{\"err\":\"invalid args `folderName` for command `read_scene`: command read_scene expected a value for key "
            "folderName but the IPC call used a bytes payload\"}");
  // One bad element, the third, refuses the whole call, although the folder name and the extension
  // decode well.
  EXPECT_EQ(lines[3],
            "{\"err\":\"invalid args `bytes` for command `import_cover_bytes`: invalid value: integer `256`, expected "
            "u8\"}");
  // Nothing was written for the refused calls.
  EXPECT_FALSE(fs::exists(app.library() / "B.tamsuproj"));
}

TEST(Harness, JsonRepliesPrintAsOk) {
  TestApp app;
  // The folder name is made from the title: "Quay" becomes "Quay.tamsuproj", which the next two
  // requests rely on.
  auto lines = run_invoke(app,
                          "{\"cmd\":\"create_project\",\"args\":{\"title\":\"Quay\",\"subtitle\":\"\",\"revaro\":\"Ann\","
                          "\"synopsis\":\"\",\"bookType\":\"fiction\"}}\n"
                          "{\"cmd\":\"read_manifest\",\"args\":{\"folderName\":\"Quay.tamsuproj\"}}\n"
                          "{\"cmd\":\"get_book_word_count\",\"args\":{\"folderName\":\"Quay.tamsuproj\"}}\n");
  // On a wrong count the first line is printed, guarded because indexing an empty vector is
  // undefined.
  ASSERT_EQ(lines.size(), 3u) << (lines.empty() ? "" : lines[0]);
  auto created = json::parse(lines[0]);
  ASSERT_TRUE(created) << lines[0];
  ASSERT_TRUE(created->contains("ok")) << lines[0];
  // The result is a pair: the manifest at index 0 and the folder name at index 1.
  EXPECT_EQ((*created)["ok"][1], "Quay.tamsuproj");

  ASSERT_EQ(lines[1].rfind("{\"ok\":{", 0), 0u) << lines[1];
  auto manifest = json::parse(lines[1]);
  ASSERT_TRUE(manifest) << lines[1];
  EXPECT_EQ((*manifest)["ok"]["title"], "Quay");
  EXPECT_EQ((*manifest)["ok"]["revaro"], "Ann");
  // What was returned on creation equals what is read back afterwards.
  EXPECT_EQ((*manifest)["ok"], (*created)["ok"][0]);
  // The book really is in the temporary HOME's library.
  EXPECT_TRUE(fs::exists(app.library() / "Quay.tamsuproj" / "manifest.json"));
  EXPECT_EQ(lines[2], "{\"ok\":0}");
}

TEST(Harness, RawRepliesPrintAsBase64) {
  TestApp app;
  // The length is passed because the literal holds a zero byte, where a plain C string would end.
  std::string picture("\x89PNG\r\n\x1a\n\0\xff", 10);
  // Adds each of the 256 byte values once, for 266 bytes in all. That is not a multiple of three,
  // so the Base64 padding is exercised too.
  for (int i = 0; i < 256; ++i) picture.push_back(static_cast<char>(i));
  // The write has its body taken up by the picture, so its names travel in headers as hex, "e 1"
  // as 652031. The read below passes the same names as plain arguments.
  const std::string raster_headers = "{\"x-folder\":\"" + hex("Map.tamsuproj") + "\",\"x-entry\":\"" + hex("e 1") +
                                     "\",\"x-layer\":\"" + hex("marks") + "\"}";
  const fs::path font = app.home() / "source.ttf";
  // The test relies on this font being installed at this path.
  const std::string font_bytes = slurp("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  spit(font, font_bytes);
  // The order matters: the book must exist before its raster is written, and both the raster and
  // the font are stored before they are read. The last request asks for an entry that was never
  // written and expects empty bytes, not an error.
  auto lines = run_invoke(
      app,
      "{\"cmd\":\"create_project\",\"args\":{\"title\":\"Map\",\"subtitle\":\"\",\"revaro\":\"\",\"synopsis\":\"\","
      "\"bookType\":\"fiction\"}}\n"
      "{\"cmd\":\"write_painted_raster\",\"raw\":\"" + base64_encode(picture) + "\",\"headers\":" + raster_headers + "}\n"
      "{\"cmd\":\"read_painted_raster\",\"args\":{\"folderName\":\"Map.tamsuproj\",\"entryId\":\"e 1\",\"layer\":\"marks\"}}\n"
      "{\"cmd\":\"import_user_font_file\",\"args\":{\"sourcePath\":\"" + font.string() +
      "\",\"destName\":\"user-1a2b3c4d-normal.ttf\"}}\n"
      "{\"cmd\":\"read_user_font_file\",\"args\":{\"name\":\"user-1a2b3c4d-normal.ttf\"}}\n"
      "{\"cmd\":\"read_painted_raster\",\"args\":{\"folderName\":\"Map.tamsuproj\",\"entryId\":\"none\",\"layer\":\"marks\"}}\n");
  ASSERT_EQ(lines.size(), 6u) << (lines.empty() ? "" : lines.back());
  ASSERT_EQ(lines[0].rfind("{\"ok\":[", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "{\"ok\":null}");
  EXPECT_EQ(lines[2], "{\"ok_bytes\":\"" + base64_encode(picture) + "\"}");
  // On disk the picture is stored as its own bytes, not as Base64, under the entry and layer
  // names.
  EXPECT_EQ(slurp(app.library() / "Map.tamsuproj" / "lore" / "e 1.marks.png"), picture);
  EXPECT_EQ(lines[3], "{\"ok\":null}");
  EXPECT_EQ(lines[4], "{\"ok_bytes\":\"" + base64_encode(font_bytes) + "\"}");
  // An empty raw reply is still a raw reply.
  EXPECT_EQ(lines[5], "{\"ok_bytes\":\"\"}");
}

}  // namespace harness_test
