// The three sample-book builders and their commands. Every builder follows
// one frame: find the book folder, leave a present sample alone, make the
// folders, take one time stamp, write the records in a fixed order and
// manifest.json last, so a build that stops part-way leaves the sample absent
// and the next call simply builds again into the same folder.
#include "commands/sample_project.hpp"

#include <array>
#include <filesystem>
#include <initializer_list>

#include "commands/beats.hpp"
#include "commands/covers.hpp"
#include "commands/manifest.hpp"
#include "commands/sample_project_content.hpp"
#include "commands/sample_project_writers.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/utf8.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

namespace fs = std::filesystem;
using json::Json;
namespace content = sample_content;

// ---- scene documents and word counts --------------------------------------

Json scene_doc(const std::vector<std::string>& paragraphs) {
  // One string gives one paragraph node holding one text node, so two strings give two paragraphs.
  // An empty list gives an empty content array, unlike empty_doc(), which holds one bare
  // paragraph.
  Json content_list = Json::array();
  for (const std::string& p : paragraphs) {
    Json text = Json::object();
    text["type"] = "text";
    text["text"] = p;
    Json para = Json::object();
    para["type"] = "paragraph";
    para["content"] = Json::array({std::move(text)});
    content_list.push_back(std::move(para));
  }
  Json doc = Json::object();
  doc["type"] = "doc";
  doc["content"] = std::move(content_list);
  return doc;
}

// Adds up the counts of the single paragraphs: 12 words and 30 words give 42. An empty list gives
// 0.
std::uint32_t word_count(const std::vector<std::string>& paragraphs) {
  std::uint32_t total = 0;
  // The qualified name is needed: inside this namespace a plain word_count finds the overload for
  // lists, which hides the one for a single text.
  for (const std::string& p : paragraphs) total += vernaco::word_count(p);
  return total;
}

// ---- story map -------------------------------------------------------------

Json freeform_card(const std::vector<std::string>& cardIds, std::size_t position, std::string_view text,
                   std::uint32_t x, std::uint32_t y, std::optional<std::string_view> kind,
                   const std::vector<std::string>& tagIds) {
  Json card = Json::object();
  // at() throws std::out_of_range for a position without an id, where [] would read past the end.
  card["id"] = cardIds.at(position);
  card["text"] = std::string(text);
  card["x"] = x;
  card["y"] = y;
  card["tagIds"] = tagIds;
  // Without a kind the key is left out, not written as null.
  if (kind) card["kind"] = std::string(*kind);
  return card;
}

Json freeform_link(const std::vector<std::string>& cardIds, std::size_t from, std::size_t to,
                   std::optional<std::string_view> label) {
  // The ends are positions in cardIds, not ids: from 0 and to 2 link the first card to the third.
  // The link draws its own id, so two calls with the same ends give two distinct links.
  Json link = Json::object();
  link["id"] = uuid_v4();
  link["from"] = cardIds.at(from);
  link["to"] = cardIds.at(to);
  link["direction"] = "forward";
  if (label) link["label"] = std::string(*label);
  return link;
}

namespace {

// Turns the content tables, which refer to tags and cards by position, into a document that refers
// to them by id. The ids are new on each call, so nothing outside this document can rely on them.
Json story_map() {
  std::vector<std::string> tagIds, cardIds;
  // All tag and card ids are drawn before any node is built, because cards name their tags and
  // links name their cards by looking up these lists.
  for (std::size_t i = 0; i < content::kMapTags.size(); ++i) tagIds.push_back(uuid_v4());
  for (std::size_t i = 0; i < content::kMapCards.size(); ++i) cardIds.push_back(uuid_v4());

  Json doc = Json::object();
  doc["schemaVersion"] = 1;
  Json tags = Json::array();
  for (std::size_t i = 0; i < content::kMapTags.size(); ++i) {
    const auto& t = content::kMapTags[i];
    tags.push_back(Json{{"id", tagIds[i]},
                        {"name", std::string(t.name)},
                        {"kind", std::string(t.kind)},
                        {"color", std::string(t.color)}});
  }
  doc["tags"] = std::move(tags);

  Json canvas = Json::object();
  canvas["id"] = uuid_v4();
  canvas["name"] = std::string(content::kMapCanvasName);
  canvas["colour"] = std::string(content::kMapCanvasColour);
  Json cards = Json::array();
  for (std::size_t i = 0; i < content::kMapCards.size(); ++i) {
    const auto& c = content::kMapCards[i];
    std::vector<std::string> cardTags;
    // The first tagCount items of c.tags are positions in kMapTags: a count of 2 with positions 0
    // and 3 gives tagIds[0] and tagIds[3]. The lookup is unchecked, so a position must stay below
    // kMapTags.size().
    for (std::size_t k = 0; k < c.tagCount; ++k) cardTags.push_back(tagIds[c.tags[k]]);
    cards.push_back(freeform_card(cardIds, i, c.text, c.x, c.y, c.kind, cardTags));
  }
  canvas["cards"] = std::move(cards);
  Json links = Json::array();
  for (const auto& l : content::kMapLinks) {
    // The table marks a link without a label by an empty text; it is passed on as none so that
    // freeform_link leaves the key out.
    std::optional<std::string_view> label;
    if (!l.label.empty()) label = l.label;
    links.push_back(freeform_link(cardIds, l.from, l.to, label));
  }
  canvas["links"] = std::move(links);
  Json frame = Json::object();
  frame["id"] = uuid_v4();
  frame["title"] = std::string(content::kMapFrameTitle);
  // The frame and the viewport are fixed numbers here while the card positions come from
  // kMapCards, so moving cards in the table may call for new values here.
  frame["x"] = 300;
  frame["y"] = -50;
  frame["width"] = 280;
  frame["height"] = 340;
  canvas["frames"] = Json::array({std::move(frame)});
  canvas["viewport"] = Json{{"x", 60}, {"y", 90}, {"zoom", 0.9}};
  doc["canvases"] = Json::array({std::move(canvas)});
  return doc;
}

// ---- the frame ---------------------------------------------------------------

// What the frame found: a present sample needs nothing more.
struct Frame {
  fs::path book;
  bool present = false;
};

std::string not_a_sample_message(std::string_view folder) {
  return "The folder \"" + std::string(folder) +
         "\" in your library holds a book that is not a sample book, so it was left as it is. Rename or move "
         "that folder to get the sample.";
}

// A sample is only ever built into a folder that holds no book or its own
// earlier sample: an existing manifest.json that is unreadable or not marked
// as a sample belongs to some other book, which a rebuild would overwrite.
Status refuse_other_book(const fs::path& book, std::string_view folder) {
  // Looks at the entry itself and not at a link's target, so a manifest.json link that leads
  // nowhere still counts as something there and is refused below when it cannot be read.
  std::error_code ec;
  (void)fs::symlink_status(manifest_file(book), ec);
  if (ec) return {};  // nothing there at all
  auto value = read_manifest_value(book);
  if (!value || !value->is_object()) return fail(not_a_sample_message(folder));
  auto it = value->find("isSample");
  // The order of the tests matters: end() must not be dereferenced, and get<bool>() throws on a
  // value that is not a boolean. A text "true" or the number 1 is therefore refused like a missing
  // key.
  if (it == value->end() || !it->is_boolean() || !it->get<bool>()) return fail(not_a_sample_message(folder));
  return {};
}

// A sample is present when its manifest and each of `marks` are there.
Result<Frame> open_frame(AppHandle& app, std::string_view folder, std::initializer_list<std::string_view> marks,
                         std::initializer_list<std::string_view> dirs) {
  VTRY_ASSIGN(fs::path root, tamsu_root_dir(app));
  Frame f;
  f.book = root / std::string(folder);
  f.present = has_manifest(f.book);
  // The marks can only turn `present` off. A picture-book folder with its manifest but without
  // kPictureBookFile ends as not present, and the sample is built again if refuse_other_book lets
  // it pass.
  for (std::string_view m : marks) f.present = f.present && path_exists(f.book / std::string(m));
  if (f.present) return f;
  // Runs before any folder is made, so a refusal leaves the other book's folder as it was.
  VTRY(refuse_other_book(f.book, folder));
  // Builders write some files straight into these folders with atomic_write_text, which makes no
  // folder itself, so a folder they need has to be in `dirs`.
  for (std::string_view d : dirs) VTRY(create_dirs(f.book / std::string(d)));
  return f;
}

// One paragraph without a content key, the body of an empty scene; it is saved with a word count
// of 0.
Json empty_doc() {
  return Json{{"type", "doc"}, {"content", Json::array({Json{{"type", "paragraph"}}})}};
}

// `structure` must hold at least one chapter, and its first chapter at least one scene, because
// front() on an empty vector is undefined. The structure and the columns are moved in, so callers
// must be done with them.
BookManifest sample_manifest(std::string_view title, std::string_view synopsis, const std::string& stamp,
                             std::vector<ChapterNode> structure, bool loreHasContent,
                             std::vector<BoardColumn> columns, std::string_view bookType) {
  BookManifest m;
  m.schemaVersion = 1;
  m.id = uuid_v4();
  m.title = std::string(title);
  m.subtitle = std::string(content::kSampleSubtitle);
  m.revaro = std::string(content::kSampleAuthor);
  m.synopsis = std::string(synopsis);
  m.coverImage.kind = "generated";
  m.coverImage.path = std::nullopt;
  m.coverImage.generatedSeed = random_gradient_seed();
  m.createdAt = stamp;
  m.updatedAt = stamp;
  // Both ids are read before `structure` is moved into the manifest below; after the move front()
  // could no longer be used.
  m.lastEditPosition.chapterId = structure.front().id;
  m.lastEditPosition.sceneId = structure.front().scenes.front().id;
  m.structure = std::move(structure);
  m.lore.hasContent = loreHasContent;
  // refuse_other_book looks for this flag. Without it, a sample that lost one of its marks would
  // be taken for another book and never rebuilt.
  m.isSample = true;
  m.boardColumns = std::move(columns);
  m.bookType = std::string(bookType);
  return m;
}

// One chapter holding one empty scene: the map and picture-book samples.
Result<std::vector<ChapterNode>> write_single_empty_scene(AppHandle& app, const std::string& folder,
                                                          const std::string& stamp) {
  ChapterNode chapter{uuid_v4(), "Chapter 1", {}};
  SceneNode scene{uuid_v4(), "Scene 1"};
  // The scene is saved before its node joins the structure, and scene.id is used before the node
  // is moved away. A failure returns here, so the caller stops before it writes a manifest.
  VTRY(sample_writers::scene(app, folder, scene.id, 0, stamp, empty_doc()));
  chapter.scenes.push_back(std::move(scene));
  return std::vector<ChapterNode>{std::move(chapter)};
}

// Sets the members the samples need and leaves the others at BeatCard's defaults. `columnId` has
// to be the id of a column that goes into the same book's manifest.
BeatCard blank_beat(std::string_view title, std::string_view summary, const std::string& columnId,
                    std::int32_t boardOrder, std::int32_t timelineOrder, std::vector<std::string> tags,
                    const std::string& stamp) {
  BeatCard c;
  c.schemaVersion = 1;
  c.id = uuid_v4();
  c.title = std::string(title);
  c.summary = std::string(summary);
  c.tags = std::move(tags);
  c.columnId = columnId;
  c.boardOrder = boardOrder;
  c.timelineOrder = timelineOrder;
  c.createdAt = stamp;
  c.updatedAt = stamp;
  return c;
}

}  // namespace

// ---- the tutorial ----------------------------------------------------------------

Result<std::string> ensure_sample_project(AppHandle& app) {
  // This name is the reply whether the sample was found or has just been built, so the caller
  // cannot tell the two cases apart.
  const std::string folder(kTutorialSampleFolder);
  // No marks are given: the manifest, written last, stands for the whole sample.
  VTRY_ASSIGN(Frame f, open_frame(app, folder, {}, {kScenesFolder, kCharactersFolder}));
  if (f.present) return folder;
  const std::string stamp = now_rfc3339();

  // Manuscript: two chapters of two scenes.
  std::vector<ChapterNode> structure;
  // Titles start empty and are filled in from the scene table below.
  for (int c = 0; c < 2; ++c) structure.push_back(ChapterNode{uuid_v4(), "", {}});
  // Four ids and two chapters fit four rows of kTutorialScenes. A fifth row (s = 4) would index
  // past the end of both sceneIds and structure, so these sizes have to grow with the table.
  std::array<std::string, 4> sceneIds;
  for (auto& id : sceneIds) id = uuid_v4();
  for (std::size_t s = 0; s < content::kTutorialScenes.size(); ++s) {
    const auto& text = content::kTutorialScenes[s];
    // `first` is a start position in kParagraphs and `count` a length: first 3 with count 2 takes
    // paragraphs 3 and 4. Their sum must not exceed kParagraphs.size().
    std::vector<std::string> paragraphs(content::kParagraphs.begin() + text.first,
                                        content::kParagraphs.begin() + text.first + text.count);
    VTRY(sample_writers::scene(app, folder, sceneIds[s], word_count(paragraphs), stamp, scene_doc(paragraphs)));
    // Two rows share a chapter: s = 0 and 1 go to chapter 0, s = 2 and 3 to chapter 1. The title
    // is set by both rows, so the later row's text is the one that stays.
    ChapterNode& chapter = structure[s / 2];
    chapter.title = std::string(text.chapter);
    chapter.scenes.push_back(SceneNode{sceneIds[s], std::string(text.title)});
  }

  // The character and her portrait, beside her record.
  const std::string characterId = uuid_v4();
  // Relative to the book folder. The same text gives the file's place below and goes to the
  // character writer, so the two cannot drift apart.
  const std::string portraitRel = "characters/" + characterId + "-portrait.jpg";
  const fs::path portrait = f.book / portraitRel;
  // "characters/" is spelled out above and not taken from kCharactersFolder, so the portrait's own
  // parent folder is made here.
  VTRY(create_dirs(portrait.parent_path()));
  // The picture goes first: a stop after this line leaves a picture without a record, not a record
  // naming a picture that is missing.
  VTRY(atomic_write_text(portrait, content::portrait_jpeg()));
  VTRY(sample_writers::character(app, folder, characterId, portraitRel));

  // Lore: a place and its history.
  VTRY(sample_writers::world_entry(app, folder, uuid_v4(), stamp));
  VTRY(sample_writers::history_entry(app, folder, uuid_v4(), stamp));

  // Beat board: three columns, four cards.
  std::vector<BoardColumn> columns;
  // The columns get their ids before the cards are written, since a card stores the id of its
  // column.
  for (std::string_view title : content::kBoardColumns) {
    BoardColumn col;
    col.id = uuid_v4();
    col.title = std::string(title);
    columns.push_back(std::move(col));
  }
  for (const auto& b : content::kBeats) {
    // `tags` has a fixed size, of which the first tagCount items are used; the rest must not reach
    // the card.
    std::vector<std::string> tags(b.tags.begin(), b.tags.begin() + b.tagCount);
    // b.column is an unchecked position in kBoardColumns. The cards have to be written while
    // `columns` is still filled, as the manifest below takes it over.
    VTRY(write_beat(app, folder,
                    blank_beat(b.title, b.summary, columns[b.column].id, b.boardOrder, b.timelineOrder,
                               std::move(tags), stamp)));
  }

  BookManifest manifest = sample_manifest(content::kTutorialTitle, content::kTutorialSynopsis, stamp,
                                          std::move(structure), true, std::move(columns), "fiction");
  // Has to come before the manifest: once the manifest is there, later calls return early and
  // would not add a missing map.
  VTRY(atomic_write_text(f.book / kFreeformFile, json::write_pretty(story_map())));
  VTRY(write_manifest_file(f.book, manifest, Stamp::Keep));
  return folder;
}

// ---- the map sample ----------------------------------------------------------------

Result<std::string> ensure_map_sample_project(AppHandle& app) {
  const std::string folder(kMapSampleFolder);
  VTRY_ASSIGN(Frame f, open_frame(app, folder, {}, {kScenesFolder, kCharactersFolder}));
  if (f.present) return folder;
  const std::string stamp = now_rfc3339();
  VTRY_ASSIGN(std::vector<ChapterNode> structure, write_single_empty_scene(app, folder, stamp));
  VTRY(sample_writers::map_entry(app, folder, stamp));
  // The empty braces give the manifest no board columns, as this sample writes no beat cards.
  BookManifest manifest = sample_manifest(content::kMapSampleTitle, content::kMapSampleSynopsis, stamp,
                                          std::move(structure), true, {}, "fiction");
  VTRY(write_manifest_file(f.book, manifest, Stamp::Keep));
  return folder;
}

// ---- the picture-book sample ---------------------------------------------------------

Result<std::string> ensure_children_sample_project(AppHandle& app) {
  const std::string folder(kPictureBookSampleFolder);
  // The picture-book file is a mark, so a sample that lost it is not taken as present. The
  // manuscript folder is asked for because the pictures are written straight into it.
  VTRY_ASSIGN(Frame f, open_frame(app, folder, {kPictureBookFile},
                                  {kScenesFolder, kCharactersFolder, kManuscriptFolder}));
  if (f.present) return folder;
  // Pages count from 1, giving lucy-1.jpg to lucy-3.jpg. The names are fixed, so a second build
  // replaces the pictures instead of adding more.
  for (int page = 1; page <= 3; ++page) {
    const std::string name = "lucy-" + std::to_string(page) + ".jpg";
    VTRY(atomic_write_text(f.book / kManuscriptFolder / name, content::lucy_jpeg(page)));
  }
  // Saved after the pictures, so a build that fails on a picture does not get as far as writing
  // the mark.
  VTRY(atomic_write_text(f.book / kPictureBookFile, content::picturebook_json()));
  const std::string stamp = now_rfc3339();
  VTRY_ASSIGN(std::vector<ChapterNode> structure, write_single_empty_scene(app, folder, stamp));
  // This builder writes no lore and no board, hence false and the empty column list.
  BookManifest manifest = sample_manifest(content::kPictureBookTitle, content::kPictureBookSynopsis, stamp,
                                          std::move(structure), false, {}, "children");
  VTRY(write_manifest_file(f.book, manifest, Stamp::Keep));
  return folder;
}

namespace {
// These commands take nothing but the app handle; the reply is the folder name, or the error text
// when a step failed.
const ipc::ModuleRegistrar sample_project_registrar([](std::vector<ipc::Command>& t) {
  using namespace ipc;
  t.push_back(command("ensure_sample_project", Mode::Blocking, &ensure_sample_project, App{}));
  t.push_back(command("ensure_map_sample_project", Mode::Blocking, &ensure_map_sample_project, App{}));
  t.push_back(command("ensure_children_sample_project", Mode::Blocking, &ensure_children_sample_project, App{}));
});
}  // namespace

}  // namespace vernaco::commands
