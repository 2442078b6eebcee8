/*
 * Loads and saves a book's outline, a rich-text tree held as JSON, and builds the template handed
 * out while the book has no outline file. The node builders nest: text goes into paragraphs,
 * paragraphs into list items, and default_doc lines the results up under one "doc" node. Reading
 * returns either the parsed file or the template, and the template reaches the disk only if a
 * caller sends it back through the write command. Both commands find the book's directory through
 * BookFolder first and give up if that fails.
 */
#include "commands/nonfiction_outline.hpp"

#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

using json::Json;

// Built once, on the first call, and shared from then on. The quoted names are the JSON keys used
// for both reading and writing, so renaming one would no longer match outlines already saved.
const json::RecordDef<OutlineDocument>& OutlineDocument::record_def() {
  static const json::RecordDef<OutlineDocument> def{
      "OutlineDocument",
      {json::field("schemaVersion", &OutlineDocument::schemaVersion), json::field("doc", &OutlineDocument::doc)}};
  return def;
}

namespace {

// Copies the text into the node, so a view of a temporary string, such as the joined label in
// prompt_paragraph, is fine here.
Json text_node(std::string_view text, bool bold = false) {
  Json n = {{"type", "text"}, {"text", std::string(text)}};
  // Plain text gets no "marks" key at all, not an empty array.
  if (bold) n["marks"] = Json::array({Json{{"type", "bold"}}});
  return n;
}

// The content must already be an array of inline nodes, even for a single one; it is moved into
// the paragraph.
Json paragraph(Json content) { return Json{{"type", "paragraph"}, {"content", std::move(content)}}; }

}  // namespace

// The level is fixed at 1, so all sections of the template rank equally.
Json heading(std::string_view text) {
  return Json{{"type", "heading"}, {"attrs", {{"level", 1}}}, {"content", Json::array({text_node(text)})}};
}

// Used as a caption above a bullet list. The list follows as a sibling node and isn't nested under
// the label.
Json label_paragraph(std::string_view text) { return paragraph(Json::array({text_node(text, true)})); }

// The colon and space are added here, inside the bold run, so labels are passed without them:
// "Subtitle" with "[SUBTITLE]" gives a bold "Subtitle: " followed by a plain "[SUBTITLE]".
Json prompt_paragraph(std::string_view label, std::string_view prompt) {
  return paragraph(Json::array({text_node(std::string(label) + ": ", true), text_node(prompt)}));
}

// Each string becomes a listItem holding one paragraph with one text node. An empty vector gives a
// bulletList whose content is an empty array.
Json bullet_list(const std::vector<std::string>& items) {
  Json content = Json::array();
  for (const auto& item : items)
    content.push_back(Json{{"type", "listItem"}, {"content", Json::array({paragraph(Json::array({text_node(item)}))})}});
  return Json{{"type", "bulletList"}, {"content", std::move(content)}};
}

Json default_doc() {
  // Shared endings that bring their own colon, so "Objective 1" + objective reads "Objective 1:
  // state the manuscript objective...".
  const std::string objective = ": state the manuscript objective and the specific outcome it should achieve.";
  const std::string audience = ": describe this audience, what they need, and what they value.";
  // Array order is the order on the page; a section is just a heading and the nodes up to the next
  // heading.
  Json c = Json::array({
      heading("Book Explanation"),
      prompt_paragraph("What This Book Does",
                       "Describe the book's primary function, framework, method, or reader journey."),
      label_paragraph("What Makes This Book Different"),
      bullet_list({"Differentiator / unique selling point 1.", "Differentiator / unique selling point 2.",
                   "Differentiator / unique selling point 3."}),
      label_paragraph("Who This Book Is For"),
      bullet_list({"Primary audience 1.", "Primary audience 2.", "Primary audience 3."}),
      heading("Book Background"),
      prompt_paragraph("Subtitle", "[SUBTITLE]"),
      prompt_paragraph("Niches / Category / Topic", "[NICHE 1; NICHE 2; ETC.]"),
      prompt_paragraph("Size", "[NUMBER OF CHAPTERS / APPROXIMATE WORD COUNT]"),
      label_paragraph("Objectives of the Manuscript"),
      bullet_list({"Objective 1" + objective, "Objective 2" + objective, "Objective 3" + objective}),
      prompt_paragraph("What Is the Manuscript About",
                       "Concise description of the manuscript's subject, approach, and central promise."),
      label_paragraph("Key Reader Takeaways"),
      bullet_list({"Key reader takeaway.", "Key reader takeaway.", "Key reader takeaway."}),
      label_paragraph("Reader Questions This Manuscript Should Answer"),
      bullet_list({"Reader question.", "Reader question.", "Reader question."}),
      heading("Target Audience"),
      bullet_list({"Audience 1" + audience, "Audience 2" + audience}),
      prompt_paragraph("Why the Audience Will Read the Book",
                       "Explain the problem, desire, promise, or value proposition that will motivate the target "
                       "audience to read."),
      prompt_paragraph("Style / Tone",
                       "Describe the desired voice, tone, level of formality, accessibility, and overall reading "
                       "experience."),
      heading("Competition Analysis"),
      prompt_paragraph("Unique Selling Points of Successful Competing Books",
                       "Identify relevant strengths of competing books."),
      prompt_paragraph("Genre Readership Demographics", "Describe the typical readership and relevant characteristics."),
      prompt_paragraph("Your Differentiation", "State the manuscript's differentiation and competitive advantage."),
      heading("Introduction"),
      bullet_list({"Hook readers with the central promise.", "Clearly define the book's purpose and tangible benefits.",
                   "Acknowledge readers' common challenges and establish empathy.",
                   "Establish your credibility with strategic authority.",
                   "Provide a simple, logical overview of the book's structure.",
                   "Frame each chapter as a crucial milestone toward the ultimate goal.",
                   "Invite readers to engage with a clear call to action."}),
      heading("Chapters"),
      paragraph(Json::array({text_node("Click \"Insert Chapter\" above to add your first chapter here.")})),
      heading("Conclusion"),
      bullet_list({"Reaffirm the mission.", "Synthesize core concepts into an integrated approach.",
                   "Highlight breakthrough insights.", "Celebrate readers and their progress.",
                   "Encourage ongoing practice and exploration.", "Offer a forward-looking challenge."}),
  });
  return Json{{"type", "doc"}, {"content", std::move(c)}};
}

// A missing file is a normal state and yields the template, while a file that exists but can't be
// read or parsed is an error. Falling back to the template there would hide the damaged outline
// and invite the next save to replace it.
Result<OutlineDocument> read_outline_document(AppHandle& app, const BookFolder& folderName) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  auto path = dir / kOutlineFile;
  // The version is given explicitly because the struct's own default is 0.
  if (!path_exists(path)) return OutlineDocument{1, default_doc()};
  VTRY_ASSIGN(auto bytes, read_file(path));
  auto doc = json::from_text<OutlineDocument>(bytes);
  if (!doc) return fail("The outline file can't be read: " + doc.error());
  return doc;
}

// Replaces the whole file with the document as passed in; schemaVersion is stored as the caller
// sent it.
Status write_outline_document(AppHandle& app, const BookFolder& folderName, const OutlineDocument& document) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  return atomic_write_text(dir / kOutlineFile, json::to_pretty(document));
}

namespace {

const ipc::ModuleRegistrar nonfiction_outline_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  // The bindings follow the function's parameter order: App{} stands for the AppHandle, then one
  // named Arg for each remaining parameter. A changed signature needs the same change here.
  t.push_back(command("read_outline_document", Mode::Blocking, &read_outline_document, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("write_outline_document", Mode::Blocking, &write_outline_document, App{}, Arg<BookFolder>("folderName"),
                      Arg<OutlineDocument>("document")));
});

}  // namespace
}  // namespace vernaco::commands
