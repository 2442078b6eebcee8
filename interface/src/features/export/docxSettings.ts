// Settings of a Word document that the docx library does not write, put into word/settings.xml
// in their place in the schema's order.
import JSZip from "jszip";

// The settings that follow the document's footnote properties, in order.
const AFTER_FOOTNOTES = ["w:endnotePr", "w:compat", "w:docVars", "w:rsids", "m:mathPr", "w:attachedSchema", "w:themeFontLang", "w:clrSchemeMapping", "w:doNotIncludeSubdocsInStats", "w:doNotAutoCompressPictures", "w:forceUpgrade", "w:captions", "w:readModeInkLockDown", "w:smartTagType", "sl:schemaLibrary", "w:shapeDefaults", "w:doNotEmbedSmartTags", "w:decimalSymbol", "w:listSeparator"];

/**
 * Numbers the footnotes from 1 again in every section, for the whole document: each chapter's
 * sections say so too, but LibreOffice reads only the document's own setting (its "per chapter"
 * counting, chapters being the Heading 1 paragraphs).
 */
export function restartNotesEachSection(xml: string): string {
  if (/<w:footnotePr[\s>]/.test(xml)) return xml;
  const at = AFTER_FOOTNOTES.map((tag) => xml.search(new RegExp(`<${tag}[\\s/>]`))).filter((i) => i >= 0);
  const close = xml.lastIndexOf("</w:settings>");
  if (close < 0) return xml;
  const pos = at.length ? Math.min(...at) : close;
  return xml.slice(0, pos) + '<w:footnotePr><w:numRestart w:val="eachSect"/></w:footnotePr>' + xml.slice(pos);
}

/** The document with its settings part passed through `edit`. */
export async function editSettings(bytes: Uint8Array, edit: (xml: string) => string): Promise<Uint8Array> {
  const zip = await JSZip.loadAsync(bytes);
  const file = zip.file("word/settings.xml");
  if (!file) return bytes;
  const xml = await file.async("string");
  const next = edit(xml);
  if (next === xml) return bytes;
  zip.file("word/settings.xml", next);
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE", compressionOptions: { level: 6 } });
}
