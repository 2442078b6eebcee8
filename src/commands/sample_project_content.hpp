/*
 * Keeps the sample books' content as compile-time tables that refer to one another by position: a
 * scene names a run of paragraphs, a beat its column, a card its tags, a link its two cards. These
 * positions are plain numbers, so inserting, removing or reordering a row means renumbering the
 * rows that point at it. The texts are views of string literals, valid for the whole run, and the
 * writers copy them into the records they fill. The larger pictures and the picture-book document
 * are reached through functions, since their bytes are linked in rather than written as literals.
 */
#pragma once
// The fixed texts of the built-in sample books, and the pictures and the
// picture-book document the program carries as constant data.
#include <array>
#include <cstdint>
#include <string_view>

namespace vernaco::commands::sample_content {

// ---- tutorial: manuscript -------------------------------------------------

inline constexpr std::array<std::string_view, 13> kParagraphs = {
    "Mira felt something was very wrong the moment she saw the gates of Aldenmoor standing open on a dark and stormy night. She heard footsteps behind her, and her heart raced.",
    "Slowly, she turned around, her hands shaking nervously. \"You shouldn't be here,\" a voice said softly. It was spoken by a stranger cloaked in shadow.",
    "She knew, somehow, that this was not a good sign. But she just stood there, frozen, a strange pit in her stomach. So much had been left unsaid between them.",
    "And then, quietly, he stepped closer. She noticed his hands were empty, but that didn't really make her feel any better. Something about the way he moved made her nervous.",
    "\"I've been sent to find you,\" he said. \"Things have gotten really complicated back home.\" Mira let out a small sigh of relief, though she wasn't sure why.",
    "She realized, suddenly, that she recognized his voice. It was Tomas — the boy who had once walked across the fields with her, laughing, before everything had changed.",
    "\"Tomas,\" she said quietly. \"Is that really you?\" He nodded his head slowly, and for a moment neither of them said anything at all.",
    "The debt had been owed for a long time, and it was finally going to be collected. Baron Aldric leaned back in his chair, a thin smile crossing his face.",
    "\"You knew this day would come,\" he said. \"You always do.\" His voice was calm, but there was something cold underneath it — a warning, quietly delivered.",
    "Mira's jaw tightened. She had heard every excuse he'd ever given, and she wasn't about to listen to another one now. \"Then let's get it over with,\" she said.",
    "They left before dawn, while the town was still asleep. Tomas carried the map; Mira carried everything else — the fear, the guilt, the small hope that this time would be different.",
    "The road ahead was long, and neither of them spoke of what waited at the end of it. For now, it was enough to simply keep walking.",
    "Behind them, Aldenmoor grew smaller and smaller, until it was nothing more than a shape on the horizon, and then nothing at all.",
};

// One scene as a run of `count` paragraphs starting at `first`; first + count must not exceed the
// 13 paragraphs. "A Reckoning" with 7 and 3 takes paragraphs 7, 8 and 9, and "Departure" continues
// at 10. The four runs follow each other without gap or overlap, so moving one boundary means
// changing both neighbours.
struct SceneText {
  std::string_view chapter;
  // The chapter is repeated as text in each of its scenes; the two rows of a chapter must spell it
  // identically to name the same one.
  std::string_view title;
  std::size_t first;  // index into kParagraphs
  std::size_t count;
};

// Two chapters of two scenes each, in reading order.
inline constexpr std::array<SceneText, 4> kTutorialScenes = {{
    {"Chapter 1: The Long Road", "Arrival", 0, 4},
    {"Chapter 1: The Long Road", "The Stranger", 4, 3},
    {"Chapter 2: Old Debts", "A Reckoning", 7, 3},
    {"Chapter 2: Old Debts", "Departure", 10, 3},
}};

inline constexpr std::string_view kTutorialTitle = "The Long Road";
inline constexpr std::string_view kSampleSubtitle = "A Vernaco tutorial book";
inline constexpr std::string_view kSampleAuthor = "Vernaco";
inline constexpr std::string_view kTutorialSynopsis =
    "A short example manuscript bundled with Vernaco so the tutorial has something real to walk through.";

// ---- tutorial: character --------------------------------------------------

inline constexpr std::string_view kCharacterName = "Mira Voss";
struct FieldText {
  std::string_view key, label, value;
};
// The character writer copies these rows in this order, so the order here is the order of the
// stored fields.
inline constexpr std::array<FieldText, 3> kCharacterFields = {{
    {"role", "Role", "Protagonist"},
    {"age", "Age", "24"},
    {"description", "Appearance", "Sharp-eyed, dark-haired, rarely without a travel cloak."},
}};

// ---- tutorial: lore -------------------------------------------------------

inline constexpr std::string_view kWorldTitle = "The Kingdom of Aldenmoor";
// Adjacent literals are joined with nothing between them, so the space that ends the first piece
// is what separates "the" from "edge".
inline constexpr std::string_view kWorldNotes =
    "A border kingdom built on old debts and older grudges. Its capital, also called Aldenmoor, sits at the "
    "edge of a long road leading south — the same road Mira and Tomas now find themselves walking.";
inline constexpr std::string_view kHistoryTitle = "The Fall of the Old Kingdom";
inline constexpr std::string_view kHistoryNotes =
    "Three generations ago, the kingdom that once stood where Aldenmoor now rules collapsed under the weight "
    "of its own debts — the same kind of debt Baron Aldric now calls due.";
inline constexpr std::string_view kHistoryDisplayDate = "120 years ago";
// The same moment as the display date, written as a signed number in text form: 120 years ago
// becomes -120. Change the two together.
inline constexpr std::string_view kHistorySortKey = "-120";
inline constexpr std::string_view kHistoryTrack = "Kingdom History";
// This and the next text are two versions of one event, stored separately as the entry's claimed
// and actual accounts.
inline constexpr std::string_view kHistoryClaimed =
    "Official chronicles blame a harsh winter and a failed harvest.";
inline constexpr std::string_view kHistoryActual =
    "The treasury had been empty for a decade — the harvest was only ever the excuse.";

// ---- tutorial: beat board -------------------------------------------------

inline constexpr std::array<std::string_view, 3> kBoardColumns = {"Setup", "Rising Tension", "Resolution"};

struct BeatText {
  std::string_view title, summary;
  std::size_t column;  // index into kBoardColumns
  // boardOrder restarts at 0 in each column, while timelineOrder runs through the whole story. The
  // Baron's Ultimatum is second in "Rising Tension" (1) but third in time (2); Leaving Aldenmoor
  // is first in its column (0) and last in time (3).
  std::int32_t boardOrder, timelineOrder;
  std::array<std::string_view, 2> tags;
  // How many slots of `tags` are filled, counted from the front. The array always has two, so a
  // beat with one tag carries an empty text in the second, which is padding and not a tag.
  std::size_t tagCount;
};
// Tags are given here by name, unlike the story map's cards, which point into a tag table.
inline constexpr std::array<BeatText, 4> kBeats = {{
    {"Arrival at Aldenmoor", "Mira returns to a town she left long ago.", 0, 0, 0, {"Mira's Arc", ""}, 1},
    {"Tomas's Warning", "An old friend returns with unwelcome news.", 1, 0, 1, {"Tomas's Arc", ""}, 1},
    {"The Baron's Ultimatum", "Old debts come due.", 1, 1, 2, {"Political", ""}, 1},
    {"Leaving Aldenmoor", "Mira and Tomas set out together.", 2, 0, 3, {"Mira's Arc", "Tomas's Arc"}, 2},
}};

// ---- tutorial: story map --------------------------------------------------

struct TagText {
  std::string_view name, kind, color;
};
// Cards name these rows by position, so a new tag belongs at the end; placed first, it would shift
// every card to the wrong tag.
inline constexpr std::array<TagText, 3> kMapTags = {{
    {"Mira", "character", "#a78bfa"},
    {"Tomas", "character", "#38bdf8"},
    {"Politics", "other", "#f59e0b"},
}};

struct CardText {
  std::string_view text, kind;
  std::uint32_t x, y;
  // An unused slot holds 0, which is also the valid index of "Mira", so only tagCount tells the
  // two apart. {2, 0} with count 1 means Politics alone; {0, 1} with count 2 means Mira and Tomas.
  std::array<std::size_t, 2> tags;  // indices into kMapTags
  std::size_t tagCount;
};
// The cards stand in three columns at x 0, 330 and 660, and those sharing a column differ in y by
// 150.
inline constexpr std::array<CardText, 5> kMapCards = {{
    {"Mira returns to Aldenmoor", "character", 0, 90, {0, 0}, 1},
    {"Tomas arrives with a warning", "event", 330, 20, {1, 0}, 1},
    {"The Baron calls in old debts", "event", 330, 170, {2, 0}, 1},
    {"Why did the treasury run dry?", "question", 660, 170, {2, 0}, 1},
    {"Mira and Tomas leave together", "event", 660, 20, {0, 1}, 2},
}};

struct LinkText {
  std::size_t from, to;      // indices into kMapCards
  std::string_view label;    // empty: the link has no label
};
// Each link leads from a card to one further right. {1, 4, "so they"} joins Tomas's warning (x
// 330) to the departure (x 660).
inline constexpr std::array<LinkText, 5> kMapLinks = {{
    {0, 1, "brings"},
    {0, 2, ""},
    {1, 4, "so they"},
    {2, 4, "forces"},
    {2, 3, ""},
}};

inline constexpr std::string_view kMapCanvasName = "Story map";
inline constexpr std::string_view kMapCanvasColour = "#a78bfa";
inline constexpr std::string_view kMapFrameTitle = "Rising tension";

// ---- map sample -----------------------------------------------------------

inline constexpr std::string_view kMapSampleTitle = "Aldenmoor Maps";
inline constexpr std::string_view kMapSampleSynopsis =
    "A small book bundled with Vernaco so the painted-map tutorial has a map to walk through.";
// A fixed id, where the other lore entries get theirs from the caller; the map writer stores its
// entry under exactly this text.
inline constexpr std::string_view kMapEntryId = "tutorial-map";
inline constexpr std::string_view kMapEntryTitle = "The Realm of Aldenmoor";

// ---- picture-book sample --------------------------------------------------

inline constexpr std::string_view kPictureBookTitle = "Lucy and the Bugs";
inline constexpr std::string_view kPictureBookSynopsis =
    "A short picture book bundled with Vernaco so the tutorial has something real to walk through.";

// ---- embedded files (sample_project_data.cpp) ----------------------------

// The portrait of the tutorial's character (JPEG, 709x709).
std::string_view portrait_jpeg();
// Page pictures 1 to 3 of the picture book (JPEG, 1024x1024).
std::string_view lucy_jpeg(int page);
// picturebook.json exactly as stored (CR LF line ends, one-space indent).
std::string_view picturebook_json();

}  // namespace vernaco::commands::sample_content
