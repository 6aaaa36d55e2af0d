/*
 * Builds a .docx package in memory. Document::Impl holds a WordprocessingML tree whose body grows
 * as paragraphs, headings, bullets, pictures, page breaks and section ends are appended; it also
 * holds each picture's bytes in insertion order. The helpers turn point values into twips and EMUs
 * and write only the properties that differ from the defaults. save copies the tree, closes it
 * with a final section from last_setup_, writes the document relationships and zips them with
 * fixed content-type, package-relationship, style and numbering parts. Picture numbering ties
 * add_picture to save: the nth picture is media imageN and relationship rIdPicN in both.
 */
#include "services/ops/docx.h"

#include <pugixml.hpp>

#include <cmath>
#include <sstream>

#include "services/core/types.h"
#include "services/core/zip.h"

namespace vellora::docx {

namespace {

const char* W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// 1 pt is 20 twips, rounded to the nearest whole twip, so a 72 pt margin becomes 1440. For EMUs, 1
// pt is 12700, so 100 pt becomes 1270000.
long twips(double pt) { return std::lround(pt * 20); }
long emu(double pt) { return std::lround(pt * 12700); }

// XML 1.0 has no place for most control characters; PDF text sometimes carries them.
std::string xml_safe(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s)
    if (c >= 0x20 || c == '\t' || c == '\n') out += static_cast<char>(c);
  return out;
}

// Raw formatting adds no indentation or newlines, so the whitespace inside w:t elements reaches
// the file unchanged.
std::string xml_text(const pugi::xml_document& doc) {
  std::ostringstream s;
  doc.save(s, "", pugi::format_raw, pugi::encoding_utf8);
  return s.str();
}

// Writes one w:r: its properties first (removed when none were set), then the text split at
// newlines and tabs. For example "a\tb\nc" becomes t(a), tab, t(b), br, t(c).
void add_run(pugi::xml_node p, const Run& run) {
  pugi::xml_node r = p.append_child("w:r");
  const RunStyle& st = run.style;
  pugi::xml_node rpr = r.append_child("w:rPr");
  if (!st.font.empty()) {
    pugi::xml_node f = rpr.append_child("w:rFonts");
    // Setting all four slots makes the font apply whatever script the characters belong to.
    for (const char* slot : {"w:ascii", "w:hAnsi", "w:eastAsia", "w:cs"}) f.append_attribute(slot) = st.font.c_str();
  }
  if (st.bold) {
    rpr.append_child("w:b");
    // bCs and iCs give complex-script text the same bold and italic as the other text.
    rpr.append_child("w:bCs");
  }
  if (st.italic) {
    rpr.append_child("w:i");
    rpr.append_child("w:iCs");
  }
  if (!st.color.empty()) rpr.append_child("w:color").append_attribute("w:val") = st.color.c_str();
  if (st.size_pt > 0) {
    // w:sz is counted in half-points: 11 pt gives 22, and 10.25 pt gives lround(20.5), which is
    // 21.
    std::string half = std::to_string(std::lround(st.size_pt * 2));
    rpr.append_child("w:sz").append_attribute("w:val") = half.c_str();
    rpr.append_child("w:szCs").append_attribute("w:val") = half.c_str();
  }
  if (st.underline) rpr.append_child("w:u").append_attribute("w:val") = "single";
  if (!rpr.first_child()) r.remove_child(rpr);

  std::string text = xml_safe(run.text), piece;
  auto flush = [&] {
    if (piece.empty()) return;
    pugi::xml_node t = r.append_child("w:t");
    // xml:space="preserve" keeps leading and trailing spaces that readers would otherwise strip
    // from the piece.
    t.append_attribute("xml:space") = "preserve";
    t.text().set(piece.c_str());
    piece.clear();
  };
  // Splitting byte by byte cannot cut a UTF-8 character, because '\n' and '\t' never occur inside
  // a multi-byte sequence.
  for (char c : text) {
    if (c == '\n' || c == '\t') {
      flush();
      r.append_child(c == '\n' ? "w:br" : "w:tab");
    } else {
      piece += c;
    }
  }
  flush();
}

// Children are appended in the order the WordprocessingML schema fixes for w:pPr (pStyle,
// pageBreakBefore, spacing, ind, jc); readers that check the schema can reject the file if that
// order changes.
void add_paragraph_format(pugi::xml_node ppr, const ParagraphFormat& fmt) {
  if (!fmt.style.empty()) ppr.append_child("w:pStyle").append_attribute("w:val") = fmt.style.c_str();
  if (fmt.page_break_before) ppr.append_child("w:pageBreakBefore");
  // Both attributes are written when either value is nonzero, with the other written as 0.
  if (fmt.space_before_pt > 0 || fmt.space_after_pt > 0) {
    pugi::xml_node sp = ppr.append_child("w:spacing");
    sp.append_attribute("w:before") = twips(fmt.space_before_pt);
    sp.append_attribute("w:after") = twips(fmt.space_after_pt);
  }
  if (fmt.indent_left_pt != 0 || fmt.first_line_pt != 0) {
    pugi::xml_node ind = ppr.append_child("w:ind");
    ind.append_attribute("w:left") = twips(fmt.indent_left_pt);
    // A positive first-line value gives firstLine and a negative one gives hanging with its
    // magnitude, so -18 pt becomes hanging 360.
    if (fmt.first_line_pt > 0) ind.append_attribute("w:firstLine") = twips(fmt.first_line_pt);
    if (fmt.first_line_pt < 0) ind.append_attribute("w:hanging") = twips(-fmt.first_line_pt);
  }
  // Indexed by Align's underlying value, so this array must follow the enum's order; justify is
  // written as "both".
  static const char* jc[] = {"left", "center", "right", "both"};
  // Left alignment is the default and is not written.
  if (fmt.align != Align::left) ppr.append_child("w:jc").append_attribute("w:val") = jc[static_cast<int>(fmt.align)];
}

// A page wider than it is tall is marked landscape, and the header, footer and gutter distances
// are 0. The default PageSetup gives 11906 by 16838 twips.
void add_section(pugi::xml_node parent, const PageSetup& s) {
  pugi::xml_node sect = parent.append_child("w:sectPr");
  pugi::xml_node sz = sect.append_child("w:pgSz");
  sz.append_attribute("w:w") = twips(s.width_pt);
  sz.append_attribute("w:h") = twips(s.height_pt);
  if (s.width_pt > s.height_pt) sz.append_attribute("w:orient") = "landscape";
  pugi::xml_node mar = sect.append_child("w:pgMar");
  mar.append_attribute("w:top") = twips(s.margin_top_pt);
  mar.append_attribute("w:right") = twips(s.margin_right_pt);
  mar.append_attribute("w:bottom") = twips(s.margin_bottom_pt);
  mar.append_attribute("w:left") = twips(s.margin_left_pt);
  mar.append_attribute("w:header") = 0;
  mar.append_attribute("w:footer") = 0;
  mar.append_attribute("w:gutter") = 0;
}

// Fixed style part. It sets document defaults (sz 22, meaning 11 pt, no space after, single line
// spacing) and defines the style ids ParagraphFormat::style can name. ListBullet refers to numId 1
// in NUMBERING, so the two parts must stay in step.
const char* STYLES = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="Times New Roman" w:cs="Times New Roman"/><w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-GB"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>
<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:after="240"/><w:jc w:val="center"/></w:pPr><w:rPr><w:b/><w:sz w:val="36"/><w:szCs w:val="36"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="240" w:after="120"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/><w:szCs w:val="32"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="200" w:after="100"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:sz w:val="28"/><w:szCs w:val="28"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="160" w:after="80"/><w:outlineLvl w:val="2"/></w:pPr><w:rPr><w:b/><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="ListBullet"><w:name w:val="List Bullet"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr><w:spacing w:after="80"/><w:ind w:left="360" w:hanging="360"/></w:pPr></w:style>
</w:styles>)";

// A single-level bullet list: numId 1 points to abstractNum 0, and its indent matches
// ListBullet's.
const char* NUMBERING = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:abstractNum w:abstractNumId="0"><w:multiLevelType w:val="singleLevel"/><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="&#8226;"/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="360" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum>
<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>
</w:numbering>)";

const char* PACKAGE_RELS = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";

// The png and jpeg defaults match the extensions picture_kind yields, so media parts named
// imageN.png or imageN.jpeg need no per-part override.
const char* CONTENT_TYPES = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/><Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/></Types>)";

}  // namespace

// The root declares the w, r, wp, a and pic prefixes that add_picture's elements use. body is kept
// so that appends do not search the tree.
struct Document::Impl {
  pugi::xml_document xml;
  pugi::xml_node body;
  std::vector<std::pair<std::string, Bytes>> pictures;  // media name, bytes

  Impl() {
    pugi::xml_node decl = xml.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    pugi::xml_node root = xml.append_child("w:document");
    root.append_attribute("xmlns:w") = W_NS;
    root.append_attribute("xmlns:r") = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    root.append_attribute("xmlns:wp") = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
    root.append_attribute("xmlns:a") = "http://schemas.openxmlformats.org/drawingml/2006/main";
    root.append_attribute("xmlns:pic") = "http://schemas.openxmlformats.org/drawingml/2006/picture";
    body = root.append_child("w:body");
  }
};

// The destructor and moves are defaulted here, where Impl is complete. A moved-from Document has
// no Impl and may only be assigned to or destroyed.
Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

// pPr is created first because it must be the paragraph's first child, and it is removed again
// when add_paragraph_format wrote nothing.
void Document::add_paragraph(std::vector<Run> runs, const ParagraphFormat& fmt) {
  pugi::xml_node p = impl_->body.append_child("w:p");
  pugi::xml_node ppr = p.append_child("w:pPr");
  add_paragraph_format(ppr, fmt);
  if (!ppr.first_child()) p.remove_child(ppr);
  for (const auto& r : runs) add_run(p, r);
}

void Document::add_paragraph(const std::string& text, const RunStyle& style, const ParagraphFormat& fmt) {
  add_paragraph(std::vector<Run>{{text, style}}, fmt);
}

// A level of 0 or below gives Title, and levels above 3 are clamped, so 5 gives Heading3.
void Document::add_heading(const std::string& text, int level) {
  ParagraphFormat fmt;
  fmt.style = level <= 0 ? "Title" : "Heading" + std::to_string(std::min(level, 3));
  add_paragraph(text, {}, fmt);
}

void Document::add_bullet(const std::string& text, const RunStyle& style) {
  ParagraphFormat fmt;
  fmt.style = "ListBullet";
  add_paragraph(text, style, fmt);
}

std::string picture_kind(const Bytes& data) {
  if (data.size() >= 8 && data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "png";
  if (data.size() >= 3 && data.compare(0, 3, "\xFF\xD8\xFF") == 0) return "jpeg";
  return "";
}

// The picture's kind is checked before anything is added, so a rejected picture leaves the
// document unchanged. n is the 1-based picture count and names the media part, the relationship id
// and both drawing ids; save rebuilds rIdPicN from the same order.
void Document::add_picture(const Bytes& data, double width_pt, double height_pt, const ParagraphFormat& fmt) {
  std::string kind = picture_kind(data);
  if (kind.empty()) throw std::invalid_argument("picture is neither PNG nor JPEG");
  size_t n = impl_->pictures.size() + 1;
  std::string media = "image" + std::to_string(n) + "." + kind;
  std::string rid = "rIdPic" + std::to_string(n);
  impl_->pictures.emplace_back(media, data);

  pugi::xml_node p = impl_->body.append_child("w:p");
  pugi::xml_node ppr = p.append_child("w:pPr");
  add_paragraph_format(ppr, fmt);
  if (!ppr.first_child()) p.remove_child(ppr);
  pugi::xml_node inl = p.append_child("w:r").append_child("w:drawing").append_child("wp:inline");
  // Zero wrap distances, since the picture is inline and has no text flowing around it.
  for (const char* d : {"distT", "distB", "distL", "distR"}) inl.append_attribute(d) = 0;
  pugi::xml_node ext = inl.append_child("wp:extent");
  ext.append_attribute("cx") = emu(width_pt);
  ext.append_attribute("cy") = emu(height_pt);
  pugi::xml_node pr = inl.append_child("wp:docPr");
  pr.append_attribute("id") = n;
  pr.append_attribute("name") = ("Picture " + std::to_string(n)).c_str();
  pugi::xml_node gd = inl.append_child("a:graphic").append_child("a:graphicData");
  gd.append_attribute("uri") = "http://schemas.openxmlformats.org/drawingml/2006/picture";
  pugi::xml_node pic = gd.append_child("pic:pic");
  pugi::xml_node nv = pic.append_child("pic:nvPicPr");
  pugi::xml_node cnv = nv.append_child("pic:cNvPr");
  cnv.append_attribute("id") = n;
  cnv.append_attribute("name") = media.c_str();
  nv.append_child("pic:cNvPicPr");
  pugi::xml_node fill = pic.append_child("pic:blipFill");
  // r:embed refers to the image relationship that save writes under this rid.
  fill.append_child("a:blip").append_attribute("r:embed") = rid.c_str();
  fill.append_child("a:stretch").append_child("a:fillRect");
  pugi::xml_node sp = pic.append_child("pic:spPr");
  pugi::xml_node xfrm = sp.append_child("a:xfrm");
  pugi::xml_node off = xfrm.append_child("a:off");
  off.append_attribute("x") = 0;
  off.append_attribute("y") = 0;
  pugi::xml_node aext = xfrm.append_child("a:ext");
  aext.append_attribute("cx") = emu(width_pt);
  aext.append_attribute("cy") = emu(height_pt);
  pugi::xml_node geom = sp.append_child("a:prstGeom");
  geom.append_attribute("prst") = "rect";
  geom.append_child("a:avLst");
}

// A paragraph holding only a page-type break, so the following content starts on a new page.
void Document::add_page_break() {
  impl_->body.append_child("w:p").append_child("w:r").append_child("w:br").append_attribute("w:type") = "page";
}

// A sectPr inside a paragraph's pPr ends the section at that paragraph; the final section's sectPr
// goes directly in the body instead, in save.
void Document::end_section(const PageSetup& setup) {
  pugi::xml_node ppr = impl_->body.append_child("w:p").append_child("w:pPr");
  add_section(ppr, setup);
}

Bytes Document::save() const {
  pugi::xml_document doc;
  // Works on a copy, so save stays const and can be called again without piling up final sectPr
  // elements.
  doc.reset(impl_->xml);
  // The body-level sectPr, appended last, describes the last section using last_setup_.
  add_section(doc.child("w:document").child("w:body"), last_setup_);

  pugi::xml_document rels;
  pugi::xml_node decl = rels.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = rels.append_child("Relationships");
  root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/relationships";
  auto rel = [&](const std::string& id, const std::string& type, const std::string& target) {
    pugi::xml_node r = root.append_child("Relationship");
    r.append_attribute("Id") = id.c_str();
    r.append_attribute("Type") = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type).c_str();
    r.append_attribute("Target") = target.c_str();
  };
  rel("rIdStyles", "styles", "styles.xml");
  rel("rIdNumbering", "numbering", "numbering.xml");
  // The i-th picture gets rIdPic(i+1), matching the id add_picture put into its a:blip.
  for (size_t i = 0; i < impl_->pictures.size(); ++i)
    rel("rIdPic" + std::to_string(i + 1), "image", "media/" + impl_->pictures[i].first);

  FileMap files;
  files.put("[Content_Types].xml", CONTENT_TYPES);
  files.put("_rels/.rels", PACKAGE_RELS);
  files.put("word/document.xml", xml_text(doc));
  files.put("word/_rels/document.xml.rels", xml_text(rels));
  files.put("word/styles.xml", STYLES);
  files.put("word/numbering.xml", NUMBERING);
  for (const auto& [name, data] : impl_->pictures) files.put("word/media/" + name, data);
  return write_zip(files);
}

}  // namespace vellora::docx
