/*
 * Drives the user font commands through a test app and checks both the replies and the files left
 * in the library's Fonts folder. Each case builds its own Harness, writes source files into the
 * app's home, sends commands with JSON arguments, then compares the result or the exact error
 * text. Import stores a checked source under a chosen name, read hands back its bytes and delete
 * removes it, while the manifest sits in the same folder as fonts.json. Two cases write into that
 * folder directly, to see how reading copes with contents no command put there.
 */
#include <gtest/gtest.h>

#include "test_app.hpp"

namespace fonts_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {
// Only builds the path and creates nothing, so the checks that the folder doesn't exist stay
// meaningful.
fs::path fonts(Harness& h) { return h.app().library() / "Fonts"; }
// Real fonts, from the system's font packages.
std::string font_bytes() { return slurp("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"); }
std::string other_font_bytes() { return slurp("/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf"); }
}  // namespace

TEST(Fonts, ImportReadDeleteCycle) {
  Harness h;
  const std::string bytes = font_bytes();
  // The upper-case extension must be accepted too, and the stored name comes from destName alone,
  // not from this one.
  auto src = h.app().home() / "Serif.TTF";
  spit(src, bytes);
  EXPECT_EQ(h.ok("import_user_font_file", {{"sourcePath", src.string()}, {"destName", "user-1a2b3c4d-normal.ttf"}}), nullptr);
  EXPECT_EQ(slurp(fonts(h) / "user-1a2b3c4d-normal.ttf"), bytes);
  Reply r = h.call("read_user_font_file", {{"name", "user-1a2b3c4d-normal.ttf"}});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.is_bytes);
  EXPECT_EQ(r.bytes, bytes);
  // Importing again under the same name replaces the file.
  spit(src, other_font_bytes());
  h.ok("import_user_font_file", {{"sourcePath", src.string()}, {"destName", "user-1a2b3c4d-normal.ttf"}});
  EXPECT_EQ(h.call("read_user_font_file", {{"name", "user-1a2b3c4d-normal.ttf"}}).bytes, other_font_bytes());
  EXPECT_EQ(h.ok("delete_user_font_file", {{"name", "user-1a2b3c4d-normal.ttf"}}), nullptr);
  EXPECT_FALSE(fs::exists(fonts(h) / "user-1a2b3c4d-normal.ttf"));
  EXPECT_EQ(h.err("read_user_font_file", {{"name", "user-1a2b3c4d-normal.ttf"}}), "No such file or directory (os error 2)");
  // Deleting a name that has no file succeeds, unlike reading one, so a delete can be repeated.
  EXPECT_EQ(h.ok("delete_user_font_file", {{"name", "never-was"}}), nullptr);
}

TEST(Fonts, ManifestIsStoredAsText) {
  Harness h;
  // Reading before any list was written gives null rather than an error, and leaves the folder
  // created.
  EXPECT_EQ(h.ok("read_user_fonts_manifest"), nullptr);
  EXPECT_TRUE(fs::is_directory(fonts(h)));
  h.ok("write_user_fonts_manifest", {{"json", "not json\n"}});
  EXPECT_EQ(h.ok("read_user_fonts_manifest"), "not json\n");
  EXPECT_EQ(slurp(fonts(h) / "fonts.json"), "not json\n");
  // A font file can neither replace nor remove the list.
  spit(h.app().home() / "x.ttf", font_bytes());
  EXPECT_EQ(h.err("import_user_font_file", {{"sourcePath", (h.app().home() / "x.ttf").string()}, {"destName", "fonts.json"}}),
            "That font file name isn't allowed.");
  EXPECT_EQ(h.err("delete_user_font_file", {{"name", "fonts.json"}}), "That font file name isn't allowed.");
  EXPECT_EQ(slurp(fonts(h) / "fonts.json"), "not json\n");
  // 0xC3 opens a two-byte UTF-8 sequence that is never finished. The list needn't be JSON, but it
  // must be valid text.
  spit(fonts(h) / "fonts.json", "\xc3");
  EXPECT_EQ(h.err("read_user_fonts_manifest"), "stream did not contain valid UTF-8");
}

TEST(Fonts, NamesExtensionsAndSize) {
  Harness h;
  auto home = h.app().home();
  spit(home / "a.otf", font_bytes());
  // The last entry needs its explicit length, because a plain literal would end at the NUL and
  // arrive as the name "a".
  for (const std::string& bad :
       std::vector<std::string>{"", ".hidden", "a/b", "a b", "caf\xc3\xa9", "..", "a\\b", std::string("a\0b", 3)}) {
    EXPECT_EQ(h.err("import_user_font_file", {{"sourcePath", (home / "a.otf").string()}, {"destName", bad}}),
              "That font file name isn't allowed.");
    EXPECT_EQ(h.err("read_user_font_file", {{"name", bad}}), "That font file name isn't allowed.");
    EXPECT_EQ(h.err("delete_user_font_file", {{"name", bad}}), "That font file name isn't allowed.");
  }
  EXPECT_FALSE(fs::exists(fonts(h)));  // nothing created before the name passes
  h.ok("import_user_font_file", {{"sourcePath", (home / "a.otf").string()}, {"destName", "-a..b"}});
  // None of these sources exists, yet the error is about the extension, so that is checked before
  // the file is opened. ".ttf" counts as a bare name without an extension, and in "dir.ttf/x" only
  // the last component matters.
  for (const char* src : {"f.woff2", "noext", ".ttf", "dir.ttf/x"}) {
    EXPECT_EQ(h.err("import_user_font_file", {{"sourcePath", (home / src).string()}, {"destName", "n"}}),
              "Choose a .ttf, .otf or .woff font file.")
        << src;
  }
  EXPECT_EQ(h.err("import_user_font_file", {{"sourcePath", (home / "missing.woff").string()}, {"destName", "n"}}),
            "No such file or directory (os error 2)");
  fs::create_directories(home / "folder.ttf");
  EXPECT_EQ(h.err("import_user_font_file", {{"sourcePath", (home / "folder.ttf").string()}, {"destName", "n"}}),
            "Is a directory (os error 21)");
  // /dev/null isn't a directory, so the system fails while walking the path. Collapsing the ".."
  // parts as text first would give /dev/zero.ttf and another error.
  EXPECT_EQ(h.err("import_user_font_file", {{"sourcePath", "/dev/null/../../dev/zero.ttf"}, {"destName", "n"}}),
            "Not a directory (os error 20)");

  // A real font with bytes after its tables, up to the size limit.
  auto big = home / "big.woff";
  spit(big, font_bytes());
  // Growing the file pads it with zeros to 25 * 1024 * 1024 = 26,214,400 bytes, the largest size
  // accepted. One byte more is refused below.
  fs::resize_file(big, 26'214'400);
  h.ok("import_user_font_file", {{"sourcePath", big.string()}, {"destName", "big"}});
  EXPECT_EQ(fs::file_size(fonts(h) / "big"), 26'214'400u);
  fs::resize_file(big, 26'214'401);
  EXPECT_EQ(h.err("import_user_font_file", {{"sourcePath", big.string()}, {"destName", "big2"}}),
            "That font file is too large (over 25 MB).");
  EXPECT_FALSE(fs::exists(fonts(h) / "big2"));
}

TEST(Fonts, AFontThatCantBeUsedIsRefusedWhenAddedNamingTheFile) {
  Harness h;
  auto home = h.app().home();
  const std::string good = font_bytes();
  const struct {
    const char* file;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"Empty.ttf", "", "\"Empty.ttf\" is empty, so it can't be used as a font."},
      {"Half.ttf", good.substr(0, good.size() / 2), "\"Half.ttf\" is damaged or cut short, so it can't be used as a font."},
      {"Random.otf", std::string(4096, '\x5a'), "\"Random.otf\" isn't a TrueType, OpenType or WOFF font, so it can't be used."},
  };
  for (const auto& c : cases) {
    // The message must name the source file the user picked, not the destName it would have been
    // stored under.
    spit(home / c.file, c.bytes);
    EXPECT_EQ(h.err("import_user_font_file", {{"sourcePath", (home / c.file).string()}, {"destName", "user-1a2b3c4d-normal.ttf"}}),
              c.message);
  }
  // Nothing was taken in, not even the folder.
  EXPECT_FALSE(fs::exists(fonts(h)));
}

TEST(Fonts, AStoredFontThatCantBeUsedNeverReachesAnExport) {
  Harness h;
  fs::create_directories(fonts(h));
  // Written past the import checks, so reading has to check the contents itself. With no source
  // file to name, the message uses the stored name.
  spit(fonts(h) / "user-1a2b3c4d-normal.ttf", "");
  spit(fonts(h) / "user-1a2b3c4d-bold.ttf", font_bytes().substr(0, 1000));
  EXPECT_EQ(h.err("read_user_font_file", {{"name", "user-1a2b3c4d-normal.ttf"}}),
            "\"user-1a2b3c4d-normal.ttf\" is empty, so it can't be used as a font.");
  EXPECT_EQ(h.err("read_user_font_file", {{"name", "user-1a2b3c4d-bold.ttf"}}),
            "\"user-1a2b3c4d-bold.ttf\" is damaged or cut short, so it can't be used as a font.");
}

}  // namespace fonts_test
