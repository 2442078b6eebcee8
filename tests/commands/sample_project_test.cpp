// The built-in sample books, through the real dispatcher in a temporary HOME.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "commands/sample_project.hpp"
#include "commands/sample_project_content.hpp"
#include "test_app.hpp"

namespace sample_project_test {

namespace {

using namespace vernaco;
using namespace vernaco::testing;
namespace content = vernaco::commands::sample_content;

// Each ensure command answers with its book's folder name. The tests compare the reply with these
// constants and also build their paths from them.
const std::string kTutorial = "Vernaco Tutorial Sample.tamsuproj";
const std::string kMap = "Vernaco Map Sample.tamsuproj";
const std::string kPictures = "Vernaco Picture Book Sample.tamsuproj";

// Uses EXPECT because googletest allows ASSERT only in functions that return void. Text that
// cannot be read therefore marks the test as failed and yields a null value, with which the caller
// goes on.
Json read_json(const fs::path& p) {
  auto v = json::parse(slurp(p));
  EXPECT_TRUE(v.has_value()) << p;
  return v ? *v : Json();
}

// Every file below `dir` with its bytes, by relative path.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Two snapshots are equal only if the same paths exist with the same bytes. File times are not
  // part of it.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).generic_string();
    // Folders are entered with a marker in place of bytes, so an added or removed empty folder
    // shows up as well.
    out[rel] = e.is_regular_file() ? slurp(e.path()) : std::string("<dir>");
  }
  return out;
}

// Looks at one level and counts folders as well as files, which several tests rely on. A missing
// folder gives an empty list, so a check for empty does not tell the two cases apart. Sorting is
// needed because directory order is unspecified.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The keys of a pretty-printed object's top level, in file order.
std::vector<std::string> top_keys(const std::string& text) {
  std::vector<std::string> keys;
  // Exactly two spaces and then a quote: a nested key is indented further, so its third character
  // is a space and it does not match. Working on the text keeps the order in which the keys were
  // written.
  std::regex key_re("^  \"([^\"]+)\":");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line has no line feed after it. In a text of 12 bytes whose closing brace is byte
    // 11, the end becomes 12 and the next start 13, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::smatch m;
    std::string line = text.substr(start, end - start);
    if (std::regex_search(line, m, key_re)) keys.push_back(m[1]);
    start = end + 1;
  }
  return keys;
}

// Checks the fixed parts of a random id: the third group starts with 4 and the fourth with 8, 9, a
// or b. Capital letters are refused.
bool is_uuid_v4(const std::string& s) {
  static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(s, re);
}

// ---- word counts and scene documents ---------------------------------------

TEST(SampleText, WordCountFollowsUnicodeWhiteSpace) {
  // The count is the sum over the paragraphs, so "one" and "two three" give 3. In the case with
  // the no-break space the literal is cut in two, because the following e would otherwise be read
  // as another digit of the hex escape.
  struct Case {
    std::vector<std::string> paragraphs;
    std::uint32_t words;
  } cases[] = {
      {{}, 0},
      {{"", " \t "}, 0},
      {{"  two  words  "}, 2},
      {{"a \xE2\x80\x94 b"}, 3},             // a lone dash is a word
      {{"well-known 42. end."}, 3},
      {{"a\tb\nc\rd\xC2\xA0" "e"}, 5},        // tab, LF, CR, no-break space
      {{"joined\xE2\x80\x8Bword"}, 1},        // zero-width space joins
      {{"x\xE3\x80\x80y\xE2\x80\xA8z"}, 3},   // ideographic space, line separator
      {{"one", "two three"}, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::word_count(c.paragraphs), c.words) << c.paragraphs.size();
}

TEST(SampleText, SceneDocKeepsEveryParagraphAsOneTextNode) {
  // An empty paragraph still gets a text node with an empty string, and a line feed inside a
  // paragraph stays in its text and does not split it.
  Json doc = commands::scene_doc({"", "line\nbreak"});
  EXPECT_EQ(json::write_compact(doc),
            R"({"content":[{"content":[{"text":"","type":"text"}],"type":"paragraph"},)"
            R"({"content":[{"text":"line\nbreak","type":"text"}],"type":"paragraph"}],"type":"doc"})");
}

TEST(SampleText, TutorialParagraphsHaveTheirLengths) {
  // Lengths in bytes, so a character outside ASCII counts more than once. The loop runs to the
  // size of kParagraphs, so this table needs one number for each paragraph and must grow with it.
  const std::size_t bytes[] = {171, 148, 156, 171, 154, 168, 130, 152, 154, 157, 182, 130, 128};
  for (std::size_t i = 0; i < content::kParagraphs.size(); ++i) EXPECT_EQ(content::kParagraphs[i].size(), bytes[i]);
  EXPECT_EQ(content::kWorldNotes.size(), 198u);
  EXPECT_EQ(content::kHistoryNotes.size(), 174u);
}

// ---- the picture-book document ------------------------------------------------

// The document rebuilt from its description, in its own layout: sorted keys,
// one space per level, CR LF line ends, nothing after the last brace.
std::string expected_picturebook() {
  // One scene id serves all four pages and the single entry under sections, so the pages and the
  // section list must agree on it.
  const std::string scene = "23a487cf-abb7-47e7-9308-8d78c0e092d5";
  // Height comes first, then width, x and y: fr(76, 36, 59, 12) is 76 high and 36 wide at x 59, y
  // 12. The parameters are Json and not double so that whole numbers print as 100 and not as
  // 100.0, which would break the comparison by text.
  auto fr = [](Json h, Json w, Json x, Json y) { return Json{{"h", h}, {"w", w}, {"x", x}, {"y", y}}; };
  // Within these helpers the name fs is the font size and hides the file system alias.
  auto style = [](std::string backing, std::string color, int fs, Json frame) {
    return Json{{"align", "center"}, {"backing", backing}, {"bold", false},  {"color", color},
                {"fontFamily", "Lora"}, {"fontSize", fs},   {"frame", frame}, {"italic", false},
                {"valign", "middle"}};
  };
  // Builds what is remembered for one layout name. The full argument matters for the layout of
  // that name alone, which takes over the page's own text frame; the others have fixed frames. A
  // new name needs its own branch, or it would get an imageFit and nothing else.
  auto mem = [&](const std::string& name, int fs, Json full) {
    Json e;
    if (name == "full") e = Json{{"bgColor", "#ffffff"}, {"imageFrame", fr(100, 100, 0, 0)}, {"text", style("outline", "#ffffff", fs, full)}};
    // Picture and text stand side by side: the picture covers 0 to 55 and the text 59 to 95. The
    // right layout mirrors this, with text from 5 to 41 and the picture from 45 to 100.
    if (name == "left") e = Json{{"bgColor", "#ffffff"}, {"imageFrame", fr(100, 55, 0, 0)}, {"text", style("none", "#1f1f1f", fs, fr(76, 36, 59, 12))}};
    if (name == "right") e = Json{{"bgColor", "#ffffff"}, {"imageFrame", fr(100, 55, 45, 0)}, {"text", style("none", "#1f1f1f", fs, fr(76, 36, 5, 12))}};
    if (name == "text") e = Json{{"bgColor", "#fffaf0"}, {"imageFrame", fr(0, 0, 0, 0)}, {"text", style("none", "#1f1f1f", fs, fr(56, 76, 12, 22))}};
    // Here they are stacked: the picture takes the upper 68 and the text runs from 72 to 94.
    if (name == "top") e = Json{{"bgColor", "#ffffff"}, {"imageFrame", fr(68, 100, 0, 0)}, {"text", style("none", "#1f1f1f", fs, fr(22, 84, 8, 72))}};
    e["imageFit"] = "fill";
    return e;
  };
  struct Box {
    std::string id, text, color;
    Json frame;
  };
  // The layout in use is full on each page; mems lists just the layouts that have remembered
  // settings. A null image stays in the document as null.
  auto page = [&](std::string id, std::string beat, std::string brief, Json image, int fs,
                  std::vector<std::string> mems, Json full, std::vector<Box> boxes) {
    Json p{{"beat", beat}, {"bgColor", "#ffffff"}, {"brief", brief}, {"id", id},
           {"image", image}, {"layout", "full"},  {"sceneId", scene}};
    Json tb = Json::array();
    for (auto& b : boxes) {
      // A box shares the page's font size and differs from its neighbours in colour, frame, id and
      // text.
      Json s = style("outline", b.color, fs, b.frame);
      s["id"] = b.id;
      s["text"] = b.text;
      tb.push_back(s);
    }
    p["textBoxes"] = tb;
    // With no remembered layouts the key is left out altogether and not written as an empty
    // object, as on the last page.
    if (!mems.empty()) {
      Json m = Json::object();
      for (auto& n : mems) m[n] = mem(n, fs, full);
      p["layoutMemory"] = m;
    }
    return p;
  };
  // The path is relative to the book folder and must match the files that the build writes into
  // manuscript. The natural size of 1024 is the one that the picture test reads from the JPEG
  // headers.
  auto img = [&](int n) {
    return Json{{"fit", "fill"}, {"frame", fr(100, 100, 0, 0)}, {"naturalH", 1024}, {"naturalW", 1024},
                {"path", "manuscript/lucy-" + std::to_string(n) + ".jpg"}};
  };
  // The document is compared as text, so these long fractions have to print with exactly the
  // digits given here.
  Json f1 = fr(24, 84, 7.866488651535381, 68), f2 = fr(26.937249666221632, 85.60213618157543, 8, 68),
       f3 = fr(24, 84, 8, 68);
  Json doc;
  doc["format"] = Json{{"heightIn", 8.5}, {"presetId", "8.5x8.5"}, {"widthIn", 8.5}};
  doc["pages"] = Json::array({
      page("2bb914d4-c596-4d82-ad7a-2774e3103c27", "Lucy hunts for bugs in the forest.",
           "A girl crouched in a sunny forest, magnifying glass in hand, a green beetle on an oak leaf.", img(1), 35,
           {"full", "left", "right"}, f1, {{"dfcc6693-185c-40fb-a78f-adf7fcc71186", "Lucy likes to hunt bugs.", "#ffffff", f1}}),
      page("fdfcb79c-af33-4173-92b1-f19f953a6235", "She likes to climb trees, too.", "", img(2), 35, {"full", "left"}, f2,
           {{"0a505b9c-ae7e-465d-bfa3-99d73d7e78c9", "And she likes to climb trees.", "#ffffff", f2}}),
      page("987e7d1e-dcfd-4ddd-81d4-b1c701f27f30", "A friend wonders what she's up to.", "", img(3), 20,
           {"full", "left", "right", "text", "top"}, f3,
           {{"46618c5a-fe80-4143-b57d-3e178b1a635b", "", "#ffffff", f3},
            {"2bd4bed4-4d3e-4a97-8cea-54727d836bd3", "\"What are you doing?\" asked Bill", "#ffffff",
             fr(20, 70, 6.054739652870493, 18.204272363150867)}}),
      page("3ffe712e-deaa-42dd-9b51-903eda2c7de2", "The end.", "", nullptr, 20, {}, nullptr,
           {{"78e4cca7-c654-4f42-a2f2-ef24015d3c6e", "", "#ffffff", f3},
            {"45f1b94a-899a-4e97-9328-f05e389b0289", "The end.", "#000000",
             fr(20, 70, 14.73297730307076, 37.56341789052069)}}),
  });
  doc["schemaVersion"] = 1;
  doc["sections"] = Json::array({Json{{"id", "caca78d4-a53c-4ffa-b30c-87c80fa2e4c4"},
                                      {"scenes", Json::array({Json{{"id", scene}, {"title", "Scene 1"}}})},
                                      {"title", "Section 1"}}});
  std::string lf = doc.dump(1);
  std::string out;
  for (char c : lf) {
    // A line feed inside a string value is written by dump as an escape, so the real ones seen
    // here are all line ends of the layout and each gets its carriage return.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(SamplePictureBook, BuiltInDocumentIsPinned) {
  const std::string_view doc = content::picturebook_json();
  // The size and the counts come first because they give a short message when something is off.
  // Equal counts do not prove that the two characters stand in pairs; the full comparison at the
  // end does.
  EXPECT_EQ(doc.size(), 9557u);
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 472);
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\r'), 472);
  EXPECT_EQ(doc.back(), '}');
  EXPECT_EQ(std::string(doc), expected_picturebook());
}

// Width and height from the baseline frame header, or 0 when there is none.
std::pair<int, int> jpeg_size(std::string_view b) {
  // Starts after the two bytes of the start marker and walks from segment to segment. The
  // condition keeps the furthest read, byte i + 8, inside the data, so a cut-off file ends in 0 by
  // 0 and not in a read past the end.
  for (std::size_t i = 2; i + 9 < b.size();) {
    // The cast is needed because char may be signed, and then the byte FF would compare as -1 and
    // not as 255.
    if (static_cast<unsigned char>(b[i]) != 0xFF) return {0, 0};
    const auto marker = static_cast<unsigned char>(b[i + 1]);
    const std::size_t len = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
    if (marker == 0xC0) {
      // Byte i + 4 is the sample precision, so the height starts at i + 5 and the width at i + 7,
      // high byte first. For 709 the bytes are 02 and C5: 2 * 256 + 197.
      const int h = (static_cast<unsigned char>(b[i + 5]) << 8) | static_cast<unsigned char>(b[i + 6]);
      const int w = (static_cast<unsigned char>(b[i + 7]) << 8) | static_cast<unsigned char>(b[i + 8]);
      return {w, h};
    }
    if (marker == 0xE1 || marker == 0xFE) return {0, 0};  // Exif or comment: not allowed
    // The length counts its own two bytes but not the two of the marker. A first segment of length
    // 16 at offset 2 therefore leads to offset 20.
    i += 2 + len;
  }
  return {0, 0};
}

TEST(SamplePictureBook, BuiltInPicturesAreBaselineJfif) {
  struct Pic {
    std::string_view bytes;
    int size;
  } pics[] = {{content::portrait_jpeg(), 709}, {content::lucy_jpeg(1), 1024}, {content::lucy_jpeg(2), 1024},
              {content::lucy_jpeg(3), 1024}};
  for (const auto& p : pics) {
    ASSERT_GT(p.bytes.size(), 20u);
    // The lengths are given outright because the name in the next check ends in a zero byte, at
    // which a plain literal would be cut. That name starts at 6, after the start marker, the
    // segment marker and the length, two bytes each.
    EXPECT_EQ(p.bytes.substr(0, 4), std::string_view("\xFF\xD8\xFF\xE0", 4));
    EXPECT_EQ(p.bytes.substr(6, 5), std::string_view("JFIF\0", 5));
    EXPECT_EQ(jpeg_size(p.bytes), std::make_pair(p.size, p.size));
  }
  // The portrait says 300 dpi; the pages name no unit.
  EXPECT_EQ(content::portrait_jpeg().substr(11, 7), std::string_view("\x01\x01\x01\x01\x2C\x01\x2C", 7));
  // Byte 13 is the unit, after the name at 6 to 10 and the version at 11 and 12. In the portrait
  // it is 1, for inches, followed twice by 01 2C, which is 256 + 44 = 300.
  EXPECT_EQ(content::lucy_jpeg(1)[13], '\0');
}

// ---- the tutorial -------------------------------------------------------------

TEST(SampleTutorial, CreatedOnceWithItsContent) {
  Harness h;
  EXPECT_EQ(h.ok("ensure_sample_project"), kTutorial);
  const fs::path book = h.app().library() / kTutorial;
  const std::string manifestText = slurp(book / "manifest.json");
  // The order of the keys is part of what is checked, so the text is used here and the parsed
  // value further down.
  EXPECT_EQ(top_keys(manifestText),
            (std::vector<std::string>{"schemaVersion", "id", "title", "subtitle", "revaro", "synopsis", "coverImage",
                                      "createdAt", "updatedAt", "lastEditPosition", "structure", "characters", "lore",
                                      "isSample", "boardColumns", "argumentBoardColumns", "bookType"}));
  Json m = read_json(book / "manifest.json");
  EXPECT_EQ(m["title"], "The Long Road");
  EXPECT_EQ(m["isSample"], true);
  // Both times must come from one reading of the clock; two readings could differ.
  EXPECT_EQ(m["createdAt"], m["updatedAt"]);
  EXPECT_EQ(m["lore"], (Json{{"hasContent", true}}));
  EXPECT_EQ(m["coverImage"]["kind"], "generated");
  EXPECT_TRUE(m["coverImage"]["path"].is_null());
  EXPECT_TRUE(m["coverImage"]["generatedSeed"]["gradientFrom"].is_string());
  EXPECT_EQ(m["characters"], Json::array());
  EXPECT_EQ(m["argumentBoardColumns"], Json::array());

  // Scenes: in order, with their word counts and first paragraphs.
  const std::uint32_t words[] = {116, 80, 86, 82};
  // The index in kParagraphs at which each scene begins. The first scene has paragraphs 0 to 3 and
  // the second 4 to 6. Only the first paragraph is compared; the word count stands for the rest.
  const std::size_t first[] = {0, 4, 7, 10};
  const char* titles[] = {"Arrival", "The Stranger", "A Reckoning", "Departure"};
  // Collects the ids of the book, its scenes and its chapters. A repeated id would leave the set
  // smaller than expected.
  std::set<std::string> ids{m["id"].get<std::string>()};
  ASSERT_EQ(m["structure"].size(), 2u);
  EXPECT_EQ(m["structure"][0]["title"], "Chapter 1: The Long Road");
  EXPECT_EQ(m["structure"][1]["title"], "Chapter 2: Old Debts");
  EXPECT_EQ(m["lastEditPosition"]["chapterId"], m["structure"][0]["id"]);
  EXPECT_EQ(m["lastEditPosition"]["sceneId"], m["structure"][0]["scenes"][0]["id"]);
  EXPECT_EQ(files_in(book / "scenes").size(), 4u);
  for (int s = 0; s < 4; ++s) {
    // Two scenes to a chapter: s = 3 gives chapter 1 and scene 1 within it, the one titled
    // Departure.
    const Json& node = m["structure"][s / 2]["scenes"][s % 2];
    EXPECT_EQ(node["title"], titles[s]);
    const std::string id = node["id"];
    ids.insert(id);
    const std::string text = slurp(book / "scenes" / (id + ".json"));
    // A scene's title is kept in the manifest alone, so the scene file must not contain it.
    EXPECT_EQ(text.find(titles[s]), std::string::npos);
    Json scene = read_json(book / "scenes" / (id + ".json"));
    EXPECT_EQ(scene["id"], id);
    EXPECT_EQ(scene["wordCount"], words[s]);
    // Compared as text, which follows time only while both stamps have the same layout and offset.
    EXPECT_GE(scene["updatedAt"].get<std::string>(), m["createdAt"].get<std::string>());
    EXPECT_EQ(scene["doc"]["content"][0]["content"][0]["text"], content::kParagraphs[first[s]]);
  }
  ids.insert(m["structure"][0]["id"].get<std::string>());
  ids.insert(m["structure"][1]["id"].get<std::string>());
  // One book, four scenes and two chapters make seven different ids.
  EXPECT_EQ(ids.size(), 7u);

  // The character, her portrait and the two lore entries.
  auto chars = files_in(book / "characters");
  ASSERT_EQ(chars.size(), 2u);
  // The folder holds the record and the portrait, so the record is picked by its extension and not
  // by its place in the sorted list.
  const fs::path charFile = chars[0].extension() == ".json" ? chars[0] : chars[1];
  const std::string charText = slurp(charFile);
  EXPECT_EQ(top_keys(charText), (std::vector<std::string>{"schemaVersion", "id", "name", "fields", "portraitPath"}));
  Json c = read_json(charFile);
  EXPECT_EQ(c["name"], "Mira Voss");
  // The section is expected as an explicit null, since an object without that key would not be
  // equal.
  EXPECT_EQ(c["fields"][1], (Json{{"key", "age"}, {"label", "Age"}, {"value", "24"}, {"section", nullptr}}));
  EXPECT_EQ(c["portraitPath"], "characters/" + c["id"].get<std::string>() + "-portrait.jpg");
  EXPECT_EQ(slurp(book / c["portraitPath"].get<std::string>()), content::portrait_jpeg());
  // Keyed by category, so two entries of the same category would fall together and the size check
  // below would fail.
  std::map<std::string, Json> lore;
  for (const auto& p : files_in(book / "lore")) {
    Json e = read_json(p);
    EXPECT_EQ(top_keys(slurp(p)),
              (std::vector<std::string>{"schemaVersion", "id", "category", "mapKind", "title", "updatedAt", "notes",
                                        "displayDate", "sortKey", "track", "claimedAccount", "actualAccount",
                                        "fields", "images"}));
    lore[e["category"]] = e;
  }
  ASSERT_EQ(lore.size(), 2u);
  // Fields that do not apply to an entry are written as null and not left out, which is why both
  // entries have the same list of keys.
  EXPECT_TRUE(lore["world"]["displayDate"].is_null());
  EXPECT_EQ(lore["history"]["sortKey"], "-120");
  // The dash has to stand in the file as its UTF-8 bytes and not as an escape. The parsed value
  // would be the same either way, so the text is searched.
  EXPECT_NE(slurp(book / "lore" / (lore["world"]["id"].get<std::string>() + ".json")).find("south \xE2\x80\x94 the"),
            std::string::npos);

  // Beat board: the cards stand in the manifest's columns.
  ASSERT_EQ(m["boardColumns"].size(), 3u);
  // The id is compared with itself because it is new in each build. What remains checked is the
  // title and that the column has no further keys.
  EXPECT_EQ(m["boardColumns"][1], (Json{{"id", m["boardColumns"][1]["id"]}, {"title", "Rising Tension"}}));
  std::map<std::string, int> perColumn;
  for (const auto& p : files_in(book / "beats")) {
    Json card = read_json(p);
    // A card without a chapter leaves the key out, unlike the null fields of the lore entries.
    EXPECT_FALSE(card.contains("chapterId"));
    EXPECT_EQ(card["createdAt"], m["createdAt"]);
    perColumn[card["columnId"]]++;
    if (card["title"] == "Leaving Aldenmoor") {
      // Two plain strings in braces make a JSON array. An object would result only if each element
      // were itself a pair that starts with a string.
      EXPECT_EQ(card["tags"], (Json{"Mira's Arc", "Tomas's Arc"}));
    }
  }
  // A column that received no card reads as 0 here, because the map adds missing keys, and so
  // fails the check.
  EXPECT_EQ(perColumn[m["boardColumns"][0]["id"]], 1);
  EXPECT_EQ(perColumn[m["boardColumns"][1]["id"]], 2);
  EXPECT_EQ(perColumn[m["boardColumns"][2]["id"]], 1);

  // Story map.
  const std::string mapText = slurp(book / "freeform.json");
  EXPECT_EQ(top_keys(mapText), (std::vector<std::string>{"canvases", "schemaVersion", "tags"}));
  EXPECT_NE(mapText.find("\"y\": -50"), std::string::npos);
  EXPECT_NE(mapText.find("\"zoom\": 0.9"), std::string::npos);
  // 0.9 is the only number with a fraction.
  const std::regex fraction(": -?[0-9]+\\.[0-9]");
  // A coordinate held as a floating-point number would print as -50.0 and be counted too. One
  // match therefore shows that the other numbers were written whole.
  EXPECT_EQ(std::distance(std::sregex_iterator(mapText.begin(), mapText.end(), fraction), std::sregex_iterator()), 1);
  Json map = read_json(book / "freeform.json");
  const Json& canvas = map["canvases"][0];
  // True for a null value as well, so just the presence of the key is checked.
  EXPECT_TRUE(canvas.contains("colour"));
  EXPECT_EQ(canvas["cards"].size(), 5u);
  EXPECT_EQ(canvas["cards"][4]["tagIds"], (Json{map["tags"][0]["id"], map["tags"][1]["id"]}));
  // A link without a label leaves the key out, while the next link shows the key in use.
  EXPECT_FALSE(canvas["links"][1].contains("label"));
  EXPECT_EQ(canvas["links"][2]["label"], "so they");
  EXPECT_EQ(canvas["links"][2]["to"], canvas["cards"][4]["id"]);

  // A second call changes nothing.
  const auto before = snapshot(book);
  EXPECT_EQ(h.ok("ensure_sample_project"), kTutorial);
  EXPECT_EQ(snapshot(book), before);
}

TEST(SampleTutorial, PresentSampleIsNotRestored) {
  Harness h;
  h.ok("ensure_sample_project");
  const fs::path book = h.app().library() / kTutorial;
  // Removes the scene files and keeps the manifest. The manifest alone marks the tutorial as
  // present, so the next call leaves the gap as it is.
  for (const auto& p : files_in(book / "scenes")) fs::remove(p);
  EXPECT_EQ(h.ok("ensure_sample_project"), kTutorial);
  EXPECT_TRUE(files_in(book / "scenes").empty());
}

TEST(SampleTutorial, UnfinishedFolderIsBuiltInto) {
  Harness h;
  const fs::path book = h.app().library() / kTutorial;
  // A folder without a manifest counts as unfinished. The build goes ahead and does not clear the
  // folder first.
  fs::create_directories(book / "scenes");
  spit(book / "scenes" / "left-over.json", "{}");
  spit(book / "freeform.json", "old");
  EXPECT_EQ(h.ok("ensure_sample_project"), kTutorial);
  // Four new scenes and the left-over file. The old freeform.json, in contrast, has a fixed name
  // and is overwritten.
  EXPECT_EQ(files_in(book / "scenes").size(), 5u);
  EXPECT_NE(slurp(book / "freeform.json"), "old");
  EXPECT_TRUE(fs::exists(book / "manifest.json"));
}

TEST(SampleTutorial, FolderThatCannotBeMadeFailsAndWritesNothing) {
  Harness h;
  const fs::path book = h.app().library() / kTutorial;
  fs::create_directories(book);
  // A file stands where the scenes folder has to be made. Just the form of the error is checked,
  // not its number.
  spit(book / "scenes", "a file");
  const std::string err = h.err("ensure_sample_project");
  EXPECT_NE(err.find("(os error "), std::string::npos) << err;
  // The one entry is the file put there above. Folders are counted too, so the failed call did not
  // make even one of the others.
  EXPECT_EQ(files_in(book).size(), 1u);
}

TEST(SampleTutorial, ManifestOfAnyKindCountsAsPresent) {
  Harness h;
  const fs::path book = h.app().library() / kTutorial;
  // A folder in place of the manifest still counts as present: for the tutorial it is enough that
  // something of that name exists.
  fs::create_directories(book / "manifest.json");
  EXPECT_EQ(h.ok("ensure_sample_project"), kTutorial);
  EXPECT_EQ(files_in(book).size(), 1u);
}

// A failed write ends the build with the I/O text and no manifest; the next
// call builds again beside what the failed one left.
TEST(SampleTutorial, FailedBuildIsBuiltAgain) {
  Harness h;
  const fs::path book = h.app().library() / kTutorial;
  // A folder under the name of the story map makes exactly that write fail, part of the way
  // through the build.
  fs::create_directories(book / "freeform.json");
  EXPECT_EQ(h.err("ensure_sample_project"), "Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(book / "manifest.json"));
  // Scenes and beats are complete before the story map is written, and the manifest is still
  // missing. Since the manifest marks a book as present, it must not be written before the rest is
  // done.
  EXPECT_EQ(files_in(book / "scenes").size(), 4u);
  EXPECT_EQ(files_in(book / "beats").size(), 4u);
  fs::remove(book / "freeform.json");
  EXPECT_EQ(h.ok("ensure_sample_project"), kTutorial);
  // Four scenes from the failed build and four from the new one, which has new ids and so does not
  // overwrite the old files. The lore folder doubles in the same way, from two to four.
  EXPECT_EQ(files_in(book / "scenes").size(), 8u);
  EXPECT_EQ(files_in(book / "lore").size(), 4u);
  Json m = read_json(book / "manifest.json");
  // The left-over files are not told apart by name, so this follows the ids in the manifest and
  // checks that each scene it lists has a file.
  for (const auto& ch : m["structure"])
    for (const auto& sc : ch["scenes"]) EXPECT_TRUE(fs::exists(book / "scenes" / (sc["id"].get<std::string>() + ".json")));
}

TEST(SampleTutorial, RebuildGivesSameTextsAndNewIds) {
  Harness h;
  h.ok("ensure_sample_project");
  const fs::path book = h.app().library() / kTutorial;
  Json first = read_json(book / "manifest.json");
  Json firstMap = read_json(book / "freeform.json");
  // Removing the whole folder makes the second build start from nothing, so equal titles come from
  // the built-in content and not from files left behind.
  fs::remove_all(book);
  h.ok("ensure_sample_project");
  Json second = read_json(book / "manifest.json");
  EXPECT_NE(first["id"], second["id"]);
  EXPECT_EQ(first["structure"][1]["scenes"][0]["title"], second["structure"][1]["scenes"][0]["title"]);
  EXPECT_NE(firstMap["canvases"][0]["id"], read_json(book / "freeform.json")["canvases"][0]["id"]);
  EXPECT_TRUE(is_uuid_v4(second["id"]));
}

// ---- the map sample -----------------------------------------------------------

TEST(SampleMap, CreatedOnceWithItsContent) {
  Harness h;
  EXPECT_EQ(h.ok("ensure_map_sample_project"), kMap);
  const fs::path book = h.app().library() / kMap;
  Json m = read_json(book / "manifest.json");
  EXPECT_EQ(m["title"], "Aldenmoor Maps");
  EXPECT_EQ(m["isSample"], true);
  EXPECT_EQ(m["bookType"], "fiction");
  EXPECT_EQ(m["boardColumns"], Json::array());
  EXPECT_EQ(m["structure"][0]["title"], "Chapter 1");
  EXPECT_EQ(m["structure"][0]["scenes"][0]["title"], "Scene 1");
  EXPECT_TRUE(files_in(book / "characters").empty());
  const std::string sceneId = m["lastEditPosition"]["sceneId"];
  EXPECT_EQ(sceneId, m["structure"][0]["scenes"][0]["id"]);
  Json scene = read_json(book / "scenes" / (sceneId + ".json"));
  EXPECT_EQ(scene["wordCount"], 0);
  // This paragraph has no content key at all. It differs from what scene_doc makes of an empty
  // string, which is a paragraph with an empty text node.
  EXPECT_EQ(json::write_compact(scene["doc"]), R"({"content":[{"type":"paragraph"}],"type":"doc"})");
  // The map entry has a fixed id, unlike the random ones of the tutorial, so its path can be
  // written out here.
  EXPECT_EQ(files_in(book / "lore"), std::vector<fs::path>{book / "lore" / "tutorial-map.json"});
  Json entry = read_json(book / "lore" / "tutorial-map.json");
  EXPECT_EQ(entry["mapKind"], "painted");
  EXPECT_EQ(entry["category"], "map");
  EXPECT_EQ(entry["title"], "The Realm of Aldenmoor");
  EXPECT_FALSE(entry.contains("body") || entry.contains("order") || entry.contains("pinned"));

  const auto before = snapshot(book);
  fs::remove(book / "lore" / "tutorial-map.json");
  EXPECT_EQ(h.ok("ensure_map_sample_project"), kMap);
  EXPECT_FALSE(fs::exists(book / "lore" / "tutorial-map.json"));
  EXPECT_EQ(read_json(book / "manifest.json"), m);
  // One path fewer than before: the call neither restored the removed entry nor added anything
  // else.
  EXPECT_EQ(before.size(), snapshot(book).size() + 1);
}

// ---- the picture-book sample ---------------------------------------------------

TEST(SamplePictureBook, CreatedOnceWithItsContent) {
  Harness h;
  EXPECT_EQ(h.ok("ensure_children_sample_project"), kPictures);
  const fs::path book = h.app().library() / kPictures;
  // Compares the bytes on disk, so the CR LF line ends must survive the writing.
  EXPECT_EQ(slurp(book / "picturebook.json"), expected_picturebook());
  for (int p = 1; p <= 3; ++p)
    EXPECT_EQ(slurp(book / "manuscript" / ("lucy-" + std::to_string(p) + ".jpg")), content::lucy_jpeg(p));
  EXPECT_EQ(files_in(book / "manuscript").size(), 3u);
  EXPECT_TRUE(files_in(book / "characters").empty());
  ASSERT_EQ(files_in(book / "scenes").size(), 1u);
  const std::string text = slurp(book / "manifest.json");
  // As many keys as in the tutorial's manifest, whose names are listed there.
  EXPECT_EQ(top_keys(text).size(), 17u);
  Json m = read_json(book / "manifest.json");
  EXPECT_EQ(m["title"], "Lucy and the Bugs");
  EXPECT_EQ(m["bookType"], "children");
  EXPECT_EQ(m["lore"]["hasContent"], false);
  EXPECT_EQ(m["createdAt"], m["updatedAt"]);
  // The scene's file name without its extension is the id under which the manifest refers to it.
  EXPECT_EQ(files_in(book / "scenes")[0].stem().string(), m["lastEditPosition"]["sceneId"].get<std::string>());

  const auto before = snapshot(book);
  EXPECT_EQ(h.ok("ensure_children_sample_project"), kPictures);
  EXPECT_EQ(snapshot(book), before);
}

TEST(SamplePictureBook, MissingDocumentRebuilds) {
  Harness h;
  h.ok("ensure_children_sample_project");
  const fs::path book = h.app().library() / kPictures;
  Json first = read_json(book / "manifest.json");
  // Unlike the tutorial, this sample needs its document as well as its manifest to count as
  // present. Removing either one starts a new build.
  fs::remove(book / "picturebook.json");
  EXPECT_EQ(h.ok("ensure_children_sample_project"), kPictures);
  EXPECT_EQ(slurp(book / "picturebook.json"), content::picturebook_json());
  EXPECT_NE(read_json(book / "manifest.json")["id"], first["id"]);
  // The scene of the first build stays beside the new one, which has a new id. The third build
  // below, caused by the missing manifest, adds another.
  EXPECT_EQ(files_in(book / "scenes").size(), 2u);

  fs::remove(book / "manifest.json");
  EXPECT_EQ(h.ok("ensure_children_sample_project"), kPictures);
  EXPECT_EQ(files_in(book / "scenes").size(), 3u);
}

TEST(SamplePictureBook, FailedPictureStopsTheBuild) {
  Harness h;
  const fs::path book = h.app().library() / kPictures;
  // A folder under the second picture's name makes that write fail after the first picture is
  // done. The checks below show that the document, the scene and the manifest come after the
  // pictures.
  fs::create_directories(book / "manuscript" / "lucy-2.jpg");
  EXPECT_EQ(h.err("ensure_children_sample_project"), "Is a directory (os error 21)");
  EXPECT_EQ(slurp(book / "manuscript" / "lucy-1.jpg"), content::lucy_jpeg(1));
  EXPECT_FALSE(fs::exists(book / "picturebook.json"));
  EXPECT_FALSE(fs::exists(book / "manifest.json"));
  EXPECT_TRUE(files_in(book / "scenes").empty());
}

// A folder of a sample's name that holds some other book is never built into.
TEST(SamplePictureBook, OtherBookInTheFolderIsLeftAlone) {
  // Three ways of not being a sample: the mark is false, the mark is missing, or the manifest
  // cannot be read. Each must be refused, since a build would overwrite the manifest.
  const std::string manifests[] = {
      R"({"title":"My own book","isSample":false})",
      R"({"title":"My own book"})",
      "not json",
  };
  for (const std::string& manifest : manifests) {
    // Each case gets its own application and library, so one manifest cannot influence the next.
    Harness h;
    const fs::path book = h.app().library() / kPictures;
    fs::create_directories(book);
    spit(book / "manifest.json", manifest);
    const std::string err = h.err("ensure_children_sample_project");
    EXPECT_NE(err.find("not a sample book"), std::string::npos) << err;
    EXPECT_EQ(slurp(book / "manifest.json"), manifest);
    // Folders count too, so the refusal came before any folder of the sample was made.
    EXPECT_EQ(files_in(book).size(), 1u);
  }
}

TEST(SampleBooks, NotListedAsProjects) {
  Harness h;
  h.ok("ensure_sample_project");
  h.ok("ensure_map_sample_project");
  h.ok("ensure_children_sample_project");
  // All three books stand in the library with their manifests, yet the project list has to stay
  // empty.
  EXPECT_EQ(h.ok("list_projects"), Json::array());
}

}  // namespace

}  // namespace sample_project_test
